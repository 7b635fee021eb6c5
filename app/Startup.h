#pragma once
// touchhub's program entry: start-up in its fixed order, then the event loop.
// The fonts it chooses are in gui/PageGlobals.h.
#include "gui/PageGlobals.h"

// The process exit code: the event loop's result after a quit, 0 when another
// instance runs, -1 when the configuration cannot be set up or read, 2 for an
// unknown option (one usage line on stderr, before anything else happens).
int touchhub_main(int argc, char** argv);
// Start-up's reading of the settings: ReadCfgValue, the fatal-version box when
// it refuses, then the values applied (boardservices/SettingsApply.h). 0 or -1.
int Startup_LoadSettings();

// What the command line asks for. touchhub takes "--version", "--help" (or
// "-h") and the options of Qt's application object (-platform NAME,
// -display NAME, -style NAME, -reverse, ...); words that are no option are
// ignored as before. *pszBad receives an unknown option.
enum { TH_ARGS_RUN = 0, TH_ARGS_VERSION, TH_ARGS_HELP, TH_ARGS_BAD };
int Startup_ParseArgs(int argc, char** argv, const char** pszBad);
// The one usage line.
extern const char* const g_szTouchhubUsage;
// The point size a font of pointSize gets under a font scaling of ratio.
int ScaledFontPointSize(double pointSize, double ratio);
// Registers the compiled-in pictures (":/images/...").
void App_RegisterResources();
