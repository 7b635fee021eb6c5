/*
 * Defines the shared fonts, the font scale values and the message box pointers, initially null.
 */
#include "gui/PageGlobals.h"

QFont g_gui_fontSystem;
QFont g_gui_fontApp;
double g_gui_dFontScaleRatio = 1.0;
double g_gui_dFontPointSize = 0.0;

std::unique_ptr<QMessageBox> g_gui_updateMsgBox;
std::unique_ptr<QMessageBox> g_gui_aboutMsgBox;
std::unique_ptr<QMessageBox> g_gui_warningBox;
std::unique_ptr<QMessageBox> g_gui_versionMsgBox;
