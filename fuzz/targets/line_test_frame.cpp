// Line-test reports of a multi-IR frame into the draw-line window
// (CalResultWin::DataGeted: the report rules, the paths by contact id and
// state, the drawing). Input: reports, each a length byte (taken modulo 65)
// and that many bytes; the window starts empty for every input.
#include "fuzz/FuzzTarget.h"
#include "fuzz/FuzzSupport.h"
#include "diagnostics/CalResultWin.h"
#include "pipeline/Screens.h"

TOUCHHUB_FUZZ_TARGET(line_test_frame) {
    static CalResultWin* s_pWin = [] {
        Fuzz_Setup();
        // a small canvas keeps each drawing cheap (the screen size is put back
        // for the other targets of the replay test)
        const int oldX = g_nMainScreenX, oldY = g_nMainScreenY;
        g_nMainScreenX = 320;
        g_nMainScreenY = 240;
        // kept for the whole process, never destroyed: in the replay test the
        // application object ends before static objects would be
        auto* w = new CalResultWin;
        g_nMainScreenX = oldX;
        g_nMainScreenY = oldY;
        w->resize(320, 240);
        w->startPlay();
        w->hide();
        return w;
    }();
    g_nDebugLevel = 0;
    s_pWin->clearScreen();
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++] % 65;
        if (n > size - at) n = size - at;
        s_pWin->DataGeted(QByteArray(reinterpret_cast<const char*>(data + at), static_cast<int>(n)));
        at += n;
    }
    return 0;
}
