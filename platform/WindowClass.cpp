/*
 * Answers whether a window near the root carries a given WM_CLASS, through an installed query
 * function or else by a tree walk on a display connection opened and closed within the call.
 */
#include "platform/WindowClass.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atomic>
#include <cstring>

namespace {
std::atomic<PLATWINDOWCLASSFN> g_pfnQuery{nullptr};

bool HasClass(Display* d, Window w, const char* szClass) {
    XClassHint h{};
    if (!XGetClassHint(d, w, &h)) return false;
    // Either part may be null; the match is exact and case-sensitive.
    const bool hit = (h.res_name && strcmp(h.res_name, szClass) == 0) ||
                     (h.res_class && strcmp(h.res_class, szClass) == 0);
    if (h.res_name) XFree(h.res_name);
    if (h.res_class) XFree(h.res_class);
    return hit;
}

// A window manager puts each top-level window into a frame: the root's
// children and their children are looked at (two levels).
bool Search(Display* d, Window w, const char* szClass, int depth) {
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return false;
    bool hit = false;
    // From the root with depth 2, a child that does not match is searched with depth 1, where the
    // descent ends. A hit ends the loop, not the function, so kids is still freed.
    for (unsigned i = 0; i < n && !hit; ++i)
        hit = HasClass(d, kids[i], szClass) || (depth > 1 && Search(d, kids[i], szClass, depth - 1));
    if (kids) XFree(kids);
    return hit;
}
}  // namespace

void Plat_SetWindowClassQuery(PLATWINDOWCLASSFN fn) { g_pfnQuery = fn; }

int Plat_TopLevelWindowOfClass(const char* szClass) {
    // An installed query therefore never gets a null or empty name.
    if (!szClass || !*szClass) return 0;
    // Loaded once, so the pointer tested is the one called even if another thread changes it
    // meanwhile.
    if (PLATWINDOWCLASSFN fn = g_pfnQuery.load()) return fn(szClass);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return -1;
    const int r = Search(d, DefaultRootWindow(d), szClass, 2) ? 1 : 0;
    XCloseDisplay(d);
    return r;
}
