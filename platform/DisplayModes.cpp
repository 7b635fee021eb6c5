/*
 * Lists the sizes of one output and switches its mode through XRandR. Both operations hold one
 * lock and open their own X connection, which the session's destructor closes on return. A switch
 * first picks a mode, then works out the desktop that the active CRTCs need and checks it against
 * the server's limits, and only then changes the screen. X errors land in a shared flag that is
 * read after the final sync.
 */
#include "platform/DisplayModes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_mtxX;  // one change at a time; the error handler is process-wide
int g_nXError = 0;
// Xlib's default handler ends the process on a protocol error; this one records it and lets the
// call fail instead.
int OnXError(Display*, XErrorEvent* e) {
    g_nXError = e->error_code ? e->error_code : 1;
    return 0;
}

// The X connection and the primary output's screen resources, released on every path.
struct RANDRSESSION {
    Display* dpy = nullptr;
    Window root = 0;
    XRRScreenResources* res = nullptr;
    XRROutputInfo* out = nullptr;
    RROutput output = 0;
    // The connection closes last, after the data obtained through it is freed. Null checks let a
    // half-finished Open() clean up too.
    ~RANDRSESSION() {
        if (out) XRRFreeOutputInfo(out);
        if (res) XRRFreeScreenResources(res);
        if (dpy) XCloseDisplay(dpy);
    }
    // 0 ready, -1 no display, no RandR or no usable output.
    int Open() {
        const char* name = getenv("DISPLAY");
        if (!name || !*name) return -1;
        dpy = XOpenDisplay(name);
        if (!dpy) return -1;
        int ev = 0, err = 0, major = 0, minor = 0;
        // The primary output and the "current" resources query below exist only from RandR 1.3 on.
        if (!XRRQueryExtension(dpy, &ev, &err) || !XRRQueryVersion(dpy, &major, &minor) ||
            (major == 1 && minor < 3))
            return -1;
        root = DefaultRootWindow(dpy);
        res = XRRGetScreenResourcesCurrent(dpy, root);
        if (!res) return -1;
        // the primary output, else the first connected one with a CRTC
        RROutput prim = XRRGetOutputPrimary(dpy, root);
        // Pass 0 accepts only the primary output; pass 1 runs when that one is missing,
        // disconnected or without a CRTC.
        for (int pass = 0; pass < 2 && !out; ++pass)
            for (int i = 0; i < res->noutput && !out; ++i) {
                const RROutput o = res->outputs[i];
                if (pass == 0 && o != prim) continue;
                XRROutputInfo* oi = XRRGetOutputInfo(dpy, res, o);
                if (oi && oi->connection == RR_Connected && oi->crtc) {
                    out = oi;
                    output = o;
                } else if (oi) {
                    XRRFreeOutputInfo(oi);
                }
            }
        return out ? 0 : -1;
    }
    // The pointer leads into res, so it is valid only as long as the session. Null for an id that
    // is not listed.
    const XRRModeInfo* Mode(RRMode id) const {
        for (int i = 0; i < res->nmode; ++i)
            if (res->modes[i].id == id) return &res->modes[i];
        return nullptr;
    }
};

class CXRandrModes : public IPlatDisplayModes {
public:
    std::vector<PLATDISPLAYMODE> Modes() override {
        std::lock_guard<std::mutex> g(g_mtxX);
        std::vector<PLATDISPLAYMODE> v;
        RANDRSESSION s;
        if (s.Open() != 0) return v;
        for (int i = 0; i < s.out->nmode; ++i) {
            const XRRModeInfo* m = s.Mode(s.out->modes[i]);
            if (!m) continue;
            const PLATDISPLAYMODE d{static_cast<int>(m->width), static_cast<int>(m->height)};
            // An output lists a size once per refresh rate, so 1920x1080 at 60 and at 50 Hz
            // becomes one entry.
            if (std::none_of(v.begin(), v.end(), [&d](const PLATDISPLAYMODE& e) {
                    return e.width == d.width && e.height == d.height;
                }))
                v.push_back(d);
        }
        std::sort(v.begin(), v.end(), [](const PLATDISPLAYMODE& a, const PLATDISPLAYMODE& b) {
            return a.width != b.width ? a.width > b.width : a.height > b.height;
        });
        return v;
    }

    int SetPrimaryMode(int width, int height) override {
        if (width < 1 || height < 1) return DISP_CHANGE_BADPARAM;
        std::lock_guard<std::mutex> g(g_mtxX);
        RANDRSESSION s;
        if (s.Open() != 0) return DISP_CHANGE_FAILED;
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(s.dpy, s.res, s.out->crtc);
        if (!crtc) return DISP_CHANGE_FAILED;
        const XRRModeInfo* cur = s.Mode(crtc->mode);
        // Refresh rate is pixel clock over total pixels per frame: 148500000 / (2200 * 1125) = 60
        // Hz. It stays 0 when the timings are unknown.
        const double curRate = cur && cur->hTotal && cur->vTotal
                                   ? static_cast<double>(cur->dotClock) / (cur->hTotal * static_cast<double>(cur->vTotal))
                                   : 0.0;
        // among the output's modes of that size, the one nearest the current refresh rate
        RRMode best = 0;
        double bestDiff = 1e18;
        for (int i = 0; i < s.out->nmode; ++i) {
            const XRRModeInfo* m = s.Mode(s.out->modes[i]);
            if (!m || static_cast<int>(m->width) != width || static_cast<int>(m->height) != height) continue;
            const double rate = m->hTotal && m->vTotal ? static_cast<double>(m->dotClock) / (m->hTotal * static_cast<double>(m->vTotal)) : 0.0;
            const double diff = rate > curRate ? rate - curRate : curRate - rate;
            // Strictly less, so of two equally near rates the one listed first wins.
            if (diff < bestDiff) {
                bestDiff = diff;
                best = m->id;
            }
        }
        if (!best) {
            XRRFreeCrtcInfo(crtc);
            return DISP_CHANGE_BADMODE;
        }
        // The mode is already set, so the screen is left untouched.
        if (best == crtc->mode) {
            XRRFreeCrtcInfo(crtc);
            return DISP_CHANGE_SUCCESSFUL;
        }
        // the rotated size decides the screen area the output covers
        const bool swap = (crtc->rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
        // A 1920x1080 mode rotated by 90 degrees covers 1080x1920 of the desktop.
        const int w = swap ? height : width, h = swap ? width : height;
        // the new desktop: every other active CRTC as it is, this one resized
        int right = crtc->x + w, bottom = crtc->y + h;
        for (int i = 0; i < s.res->ncrtc; ++i) {
            if (s.res->crtcs[i] == s.out->crtc) continue;
            XRRCrtcInfo* o = XRRGetCrtcInfo(s.dpy, s.res, s.res->crtcs[i]);
            if (!o) continue;
            // A CRTC without a mode is switched off and takes no room.
            if (o->mode) {
                right = std::max(right, o->x + static_cast<int>(o->width));
                bottom = std::max(bottom, o->y + static_cast<int>(o->height));
            }
            XRRFreeCrtcInfo(o);
        }
        int minW = 0, minH = 0, maxW = 0, maxH = 0;
        XRRGetScreenSizeRange(s.dpy, s.root, &minW, &minH, &maxW, &maxH);
        // Checked before the first change, so a desktop that is too large leaves everything as it
        // was.
        if (right > maxW || bottom > maxH) {
            XRRFreeCrtcInfo(crtc);
            return DISP_CHANGE_BADMODE;
        }
        right = std::max(right, minW);
        bottom = std::max(bottom, minH);
        const int scr = DefaultScreen(s.dpy);
        const int curW = DisplayWidth(s.dpy, scr), curH = DisplayHeight(s.dpy, scr);
        // Scaling the millimetres along with the pixels keeps the reported DPI steady; the
        // constant avoids a division by zero.
        const double mmPerPxX = curW ? static_cast<double>(DisplayWidthMM(s.dpy, scr)) / curW : 0.2646;
        const double mmPerPxY = curH ? static_cast<double>(DisplayHeightMM(s.dpy, scr)) / curH : 0.2646;
        auto setSize = [&](int sw, int sh) {
            XRRSetScreenSize(s.dpy, s.root, sw, sh, static_cast<int>(sw * mmPerPxX + 0.5),
                             static_cast<int>(sh * mmPerPxY + 0.5));
        };
        g_nXError = 0;
        XErrorHandler old = XSetErrorHandler(OnXError);
        // Other clients' requests wait during the grab, so none acts on a half-changed layout.
        XGrabServer(s.dpy);
        // grow first so that the CRTC fits, shrink after
        if (right > curW || bottom > curH) setSize(std::max(right, curW), std::max(bottom, curH));
        const Status st = XRRSetCrtcConfig(s.dpy, s.res, s.out->crtc, CurrentTime, crtc->x, crtc->y, best,
                                           crtc->rotation, crtc->outputs, crtc->noutput);
        if (st == RRSetConfigSuccess && (right != curW || bottom != curH)) setSize(right, bottom);
        XUngrabServer(s.dpy);
        // Waits until the server has handled all requests, so that their errors reach OnXError
        // before the old handler returns.
        XSync(s.dpy, False);
        XSetErrorHandler(old);
        XRRFreeCrtcInfo(crtc);
        if (st != RRSetConfigSuccess || g_nXError != 0) return DISP_CHANGE_FAILED;
        return DISP_CHANGE_SUCCESSFUL;
    }
};

CXRandrModes g_cXRandrModes;
std::atomic<IPlatDisplayModes*> g_pModes{nullptr};
}  // namespace

IPlatDisplayModes& Plat_DisplayModes() {
    // Null stands for the XRandR implementation, so storing null brings it back.
    IPlatDisplayModes* p = g_pModes.load(std::memory_order_acquire);
    return p ? *p : g_cXRandrModes;
}

void Plat_SetDisplayModes(IPlatDisplayModes* p) { g_pModes.store(p, std::memory_order_release); }
