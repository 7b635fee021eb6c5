#pragma once
// What every page shares: the fonts start-up chose and the program's
// reusable message boxes (made by GuiInit, dropped when the main window ends).
#include <QFont>
#include <QMessageBox>
#include <memory>

extern QFont g_gui_fontSystem;
extern QFont g_gui_fontApp;
extern double g_gui_dFontScaleRatio;
extern double g_gui_dFontPointSize;

extern std::unique_ptr<QMessageBox> g_gui_updateMsgBox;
extern std::unique_ptr<QMessageBox> g_gui_aboutMsgBox;
extern std::unique_ptr<QMessageBox> g_gui_warningBox;
extern std::unique_ptr<QMessageBox> g_gui_versionMsgBox;
