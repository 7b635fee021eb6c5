// Leak reports from third-party libraries only, each one reviewed:
// - libqoffscreen.so: Qt's offscreen platform plugin never deletes its
//   QOffscreenScreen (and the QScreen and objects it owns) at application exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libqoffscreen.so\n";
}
