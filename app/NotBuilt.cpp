// State of GUI parts that are not built yet.
// The one-page-at-a-time flag of the tray pages (set by the page launchers).
int g_gui_bPageOpen = 0;
