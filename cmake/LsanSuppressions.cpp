// Leak reports from third-party libraries only, each one reviewed:
// - libqoffscreen.so: Qt's offscreen platform plugin never deletes its
//   QOffscreenScreen (and the QScreen and objects it owns) at application exit.
// - libdbus-1.so: on X, Qt's tray icon asks the session bus for a notifier
//   host; libdbus keeps the buffers of that connection attempt until exit.
// - libGLX_mesa.so: on X, the first native window loads Mesa's GLX driver,
//   which allocates its once-per-process state and never frees it. Its frames
//   are seen only with full unwinding (fast_unwind_on_malloc=0), which the
//   tests on a real X display set.
// - libfontconfig.so: the first message box or widget that lays out text
//   makes Qt load the fonts; fontconfig allocates its once-per-process
//   configuration state there and drops the last pointer to part of it (seen
//   by the fuzz targets, whose inputs make the data readers show their
//   error box: 288 bytes once per process).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libqoffscreen.so\nleak:libdbus-1.so\nleak:libGLX_mesa.so\nleak:libfontconfig.so\n";
}
