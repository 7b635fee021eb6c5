#pragma once
// aligner: the small program a desktop shortcut runs to ask the running board
// server for a calibration. It finds the server's window on the
// window-message bus (class "RiduDodizOvor", any title), asks it whether a
// board is connected and, when one is, tells it to calibrate:
//
//   message 1425, wParam 225, lParam 0   sent; reply non-zero = a board is connected
//   message 1425, wParam 400, lParam 0   posted (no reply); the server opens
//                                         its screen choice dialog
//
// The two boxes ("Driver not run yet!", "Board not connected yet!") are the
// only reports; a server that does not answer within 5 s gets a third one,
// "Driver not responding!", and no command. aligner shares nothing else with
// touchhub: no files, no settings, no code beyond the bus client.
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QPushButton;

#define ALIGNER_SERVER_CLASS "RiduDodizOvor"
#define ALIGNER_MSG 1425u                 // the board server's command message
#define ALIGNER_QUERY_BOARD 225           // wParam: is a board connected?
#define ALIGNER_START_CALIBRATION 400     // wParam: open the screen choice dialog
#define ALIGNER_REPLY_TIMEOUT_MS 5000
#define ALIGNER_ABOUT_COMMAND 0x10        // the About entry's command id
#define ALIGNER_CLOSE_COMMAND 0xF060      // the standard close command

// What the request to the server ended in (which box, if any, was shown).
enum {
    ALIGNER_CALIBRATION_ASKED = 0,  // 225 answered non-zero, 400 posted
    ALIGNER_NO_SERVER = 1,          // "Driver not run yet!"
    ALIGNER_NO_BOARD = 2,           // "Board not connected yet!"
    ALIGNER_NO_REPLY = 3            // "Driver not responding!"
};

// The text of a box in the given language (0 English, 1 Chinese).
QString Aligner_BoxText(int nResult, int nLanguage);
// Icon 128: our own 47 x 45 picture (24-bit colour), a board with a
// calibration cross.
QPixmap Aligner_IconPixmap();
QIcon Aligner_Icon();
// The dialogs' font: "宋体" at 9 points, falling back to the CJK font the
// system installs.
QFont Aligner_DialogFont();
// Dialog units to pixels with the font's average character width and height.
QRect Aligner_DluRect(const QFont& font, int x, int y, int w, int h);

// The About dialog (caption "关于 aligner"), made on the stack each time.
class AlignerAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AlignerAboutDialog(QWidget* pParent = nullptr);
};

// The main dialog: an OK and a Cancel button and a placeholder text. Its
// initialisation makes the request to the server before it shows.
class AlignerDialog : public QDialog {
    Q_OBJECT
public:
    explicit AlignerDialog(QWidget* pParent = nullptr);
    ~AlignerDialog() override;
    // The request to the server, once per start; the boxes show here, before
    // the dialog. Returns one of the ALIGNER_ results.
    int OnInitDialog();
    // The commands of the dialog's context menu (the system menu of other
    // desktops): the About entry (ALIGNER_ABOUT_COMMAND with any low bits)
    // opens the About dialog, the close command closes.
    void OnSysCommand(int nID);
    // The context menu: close, a separator, the About entry (string 101).
    std::unique_ptr<QMenu> BuildContextMenu();
    // Initialisation then the dialog, modally; headless the dialog is
    // answered with OK at once. The dialog's result.
    int DoModal();

    // The language of the boxes; nothing sets it, so the English texts show.
    int m_nLanguage = 0;
    int m_nReplyTimeoutMs = ALIGNER_REPLY_TIMEOUT_MS;
    // Runs the About dialog modally (tests replace it).
    std::function<void(AlignerAboutDialog&)> m_fnRunAbout;

protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    int ShowBox(int nResult);
    QIcon m_hIcon;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
    QLabel* m_pText = nullptr;
};

// The application object: builds and runs the dialog, then flushes the
// posted command so that a quick OK never drops it.
class AlignerApp {
public:
    // Runs the dialog; false, so the program ends without a loop of its own.
    bool InitInstance();
};
