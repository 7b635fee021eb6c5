#pragma once
// touchhub's program entry: start-up in its fixed order, then the event loop.
#include <QFont>

extern QFont g_gui_fontSystem;
extern QFont g_gui_fontApp;
extern double g_gui_dFontScaleRatio;
extern double g_gui_dFontPointSize;

// The process exit code: the event loop's result after a quit, 0 when another
// instance runs, -1 when the configuration cannot be set up or read.
int touchhub_main(int argc, char** argv);
// The point size a font of pointSize gets under a font scaling of ratio.
int ScaledFontPointSize(double pointSize, double ratio);
// Registers the compiled-in pictures (":/images/...").
void App_RegisterResources();
