/*
 * Keeps one X connection for the object's lifetime and asks the server for the pointer on each
 * query.
 */
#include "platform/PointerQuery.h"

#include <X11/Xlib.h>

CPointerQuery::CPointerQuery(const char* szDisplay) : m_pDpy(XOpenDisplay(szDisplay)) {}

CPointerQuery::~CPointerQuery() {
    if (m_pDpy) XCloseDisplay(static_cast<Display*>(m_pDpy));
}

bool CPointerQuery::Query(int* pX, int* pY, bool* pLeftDown) {
    if (!m_pDpy || !pX || !pY || !pLeftDown) return false;
    Display* d = static_cast<Display*>(m_pDpy);
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // XQueryPointer also returns False when the pointer is on another screen than this root; the
    // outputs then stay untouched.
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    *pX = rx;
    *pY = ry;
    *pLeftDown = (mask & Button1Mask) != 0;
    return true;
}
