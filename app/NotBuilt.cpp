// Values of the GUI shell that are not built yet.
#include "app/NotBuilt.h"

// The one-page-at-a-time flag of the tray pages (set by the page launchers).
int g_gui_bPageOpen = 0;
