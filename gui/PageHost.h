#pragma once
// The main window as the pages see it: the pages it holds, by their pointer
// names ("setScreen", "calibrate", "guiBurnsBoardInfo", ...). The shell
// installs the host at start-up (Gui_InstallPageHost); a page finds a sibling
// page here and hands over the pages it makes, without knowing the shell.
class QWidget;

class IPageHost {
public:
    virtual ~IPageHost() = default;
    // False while there is no main window.
    virtual bool HasMainWindow() = 0;
    // The page held under the name, null when none (or the name is unknown).
    virtual QWidget* Page(const char* szPointer) = 0;
    // Makes pPage the page held under the name (the old one is not deleted);
    // false when there is no main window or the name is unknown.
    virtual bool SetPage(const char* szPointer, QWidget* pPage) = 0;
    // The tray shows the boards' connected state again (after a page changed
    // the boards or the settings).
    virtual void UpdateMenu() = 0;
};

IPageHost* Gui_PageHost();
void Gui_SetPageHost(IPageHost* pHost);

// The same through the installed host; without a host there is no main window.
bool Gui_HasMainWindow();
QWidget* Gui_HostPage(const char* szPointer);
bool Gui_HostSetPage(const char* szPointer, QWidget* pPage);
void Gui_HostUpdateMenu();
