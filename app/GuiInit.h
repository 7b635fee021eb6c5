#pragma once
// Start-up steps of the GUI side and the four shared message boxes.
#include <QMessageBox>
#include <memory>

extern std::unique_ptr<QMessageBox> g_gui_updateMsgBox;
extern std::unique_ptr<QMessageBox> g_gui_aboutMsgBox;
extern std::unique_ptr<QMessageBox> g_gui_warningBox;
extern std::unique_ptr<QMessageBox> g_gui_versionMsgBox;

// Driver version into ClientUpdate.xml, language and log level, screens,
// removal of an executable an update left behind, the shared boxes.
void GuiInit();
// PubInit, then the reset of the device lists.
void PubInitAll();
