/*
 * Turns Windows-style mouse, key and touch calls into X events or uinput events. CXTestInput does
 * the X side over one display connection, opened on first need, with a mutex held through each
 * call that uses it. CRealInput sits on top: it chooses once whether the mouse path goes to XTest,
 * to the uinput mouse or nowhere, and sends touch calls to uinput. SetDesktop supplies the origin
 * that is added to positions and the root size that the uinput devices are created with.
 */
#include "platform/InputXTest.h"

#include "platform/Uinput.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <atomic>
#include <cstdio>
#include <linux/input-event-codes.h>
#include <mutex>

// Ranges are mapped by offset: 0x43 ('C') gives XK_c, 0x7B gives XK_F12 and 0x65 gives XK_KP_5.
// This relies on the keysyms of each range being consecutive.
unsigned long Plat_VkToKeysym(int vk) {
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= 0x70 && vk <= 0x7B) return XK_F1 + (vk - 0x70);
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
    switch (vk) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0D: return XK_Return;
    // The side-neutral codes for Shift, Control and Alt share the left key's keysym, so a press
    // with 0x10 and a release with 0xA0 act on the same key.
    case 0x10: case 0xA0: return XK_Shift_L;
    case 0xA1: return XK_Shift_R;
    case 0x11: case 0xA2: return XK_Control_L;
    case 0xA3: return XK_Control_R;
    case 0x12: case 0xA4: return XK_Alt_L;
    case 0xA5: return XK_Alt_R;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x5B: return XK_Super_L;
    case 0x5C: return XK_Super_R;
    case 0xAD: return XF86XK_AudioMute;
    case 0xAE: return XF86XK_AudioLowerVolume;
    case 0xAF: return XF86XK_AudioRaiseVolume;
    default: return 0;
    }
}

// Open and Button take no lock themselves: the caller must hold it, and Button also needs an Open
// that succeeded.
struct CXTestInput::Impl {
    std::mutex lock;
    std::string name;
    Display* dpy = nullptr;
    bool tried = false;
    bool ok = false;
    int originX = 0, originY = 0;

    // Opens the display once; false when there is none.
    bool Open() {
        // One attempt per object: after a failure each later call returns false at once, even if a
        // display has appeared since.
        if (tried) return ok;
        tried = true;
        dpy = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (!dpy) return false;
        int ev, err, major, minor;
        if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
            XCloseDisplay(dpy);
            // Reset so that the destructor and Sync, which test only this pointer, don't use the
            // closed connection.
            dpy = nullptr;
            return false;
        }
        ok = true;
        return true;
    }
    // The last argument of the XTest calls is a delay in milliseconds; CurrentTime is 0, so the
    // event is sent without delay.
    void Button(unsigned button, bool down) { XTestFakeButtonEvent(dpy, button, down ? True : False, CurrentTime); }
};

CXTestInput::CXTestInput(const std::string& displayName) : m_p(new Impl) { m_p->name = displayName; }

CXTestInput::~CXTestInput() {
    if (m_p->dpy) XCloseDisplay(m_p->dpy);
}

bool CXTestInput::Available() {
    std::lock_guard<std::mutex> g(m_p->lock);
    return m_p->Open();
}

void CXTestInput::SetOrigin(int x, int y) {
    std::lock_guard<std::mutex> g(m_p->lock);
    m_p->originX = x;
    m_p->originY = y;
}

// Gives 0,0 without a display, which TouchInit takes as "size unknown".
void CXTestInput::RootSize(int* pWidth, int* pHeight) {
    std::lock_guard<std::mutex> g(m_p->lock);
    *pWidth = *pHeight = 0;
    if (!m_p->Open()) return;
    const int s = DefaultScreen(m_p->dpy);
    *pWidth = DisplayWidth(m_p->dpy, s);
    *pHeight = DisplayHeight(m_p->dpy, s);
}

// Doesn't open the display: without a connection there are no sent events to wait for.
void CXTestInput::Sync() {
    std::lock_guard<std::mutex> g(m_p->lock);
    if (m_p->dpy) XSync(m_p->dpy, False);
}

void CXTestInput::SetCursorPos(int x, int y) {
    std::lock_guard<std::mutex> g(m_p->lock);
    if (!m_p->Open()) return;
    // Screen -1 means the screen the pointer is on. With the origin at (1920,0), position (10,20)
    // becomes root position (1930,20).
    XTestFakeMotionEvent(m_p->dpy, -1, x + m_p->originX, y + m_p->originY, CurrentTime);
    // Xlib buffers requests; without the flush the move could sit in the client until some later
    // call.
    XFlush(m_p->dpy);
}

void CXTestInput::MouseEvent(unsigned flags, int data) {
    std::lock_guard<std::mutex> g(m_p->lock);
    if (!m_p->Open()) return;
    // X numbers the buttons 1 left, 2 middle, 3 right. Each press is tested before its release, so
    // LEFTDOWN and LEFTUP in one call make a click. The MOVE bit has no effect here.
    if (flags & PLAT_MOUSE_LEFTDOWN) m_p->Button(1, true);
    if (flags & PLAT_MOUSE_LEFTUP) m_p->Button(1, false);
    if (flags & PLAT_MOUSE_RIGHTDOWN) m_p->Button(3, true);
    if (flags & PLAT_MOUSE_RIGHTUP) m_p->Button(3, false);
    if (flags & PLAT_MOUSE_MIDDLEDOWN) m_p->Button(2, true);
    if (flags & PLAT_MOUSE_MIDDLEUP) m_p->Button(2, false);
    // Only the sign counts: 120 and 360 both give one step up, and 0 gives none.
    if ((flags & PLAT_MOUSE_WHEEL) && data != 0) {
        // One step per call; a positive delta scrolls up (button 4).
        const unsigned b = data > 0 ? 4 : 5;
        m_p->Button(b, true);
        m_p->Button(b, false);
    }
    XFlush(m_p->dpy);
}

void CXTestInput::KeybdEvent(int vk, unsigned flags) {
    std::lock_guard<std::mutex> g(m_p->lock);
    if (!m_p->Open()) return;
    const unsigned long sym = Plat_VkToKeysym(vk);
    if (sym == 0) return;
    const KeyCode code = XKeysymToKeycode(m_p->dpy, sym);
    // Code 0 means that no key of the current X keyboard mapping carries the keysym; the event is
    // dropped.
    if (code == 0) return;
    XTestFakeKeyEvent(m_p->dpy, code, (flags & PLAT_KEY_UP) ? False : True, CurrentTime);
    XFlush(m_p->dpy);
}

// The number returned is the X keycode from the server's keyboard mapping, or 0 when the key is
// unknown or there is no display.
int CXTestInput::MapVirtualKey(int vk) {
    std::lock_guard<std::mutex> g(m_p->lock);
    if (!m_p->Open()) return 0;
    const unsigned long sym = Plat_VkToKeysym(vk);
    return sym ? XKeysymToKeycode(m_p->dpy, sym) : 0;
}

// ---------------------------------------------------------------- real backend

struct CRealInput::Impl {
    Impl(const std::string& name, IUinputIo* io, bool sessionFromEnv, PlatSession session)
        : xtest(name), touch(io), fromEnv(sessionFromEnv), session(session) {}
    CXTestInput xtest;
    CUinputTouch touch;
    // A width or height of 0 means that SetDesktop has not given a usable size; TouchInit then
    // asks the X server.
    std::atomic<int> rootW{0}, rootH{0};
    std::atomic<int> originX{0}, originY{0};
    bool fromEnv;
    PlatSession session;
    std::once_flag chosen;
    PlatPenBackend pen = PlatPenBackend::XTest;
};

// The session is read from the environment at first use; the X11 passed here is ignored because
// fromEnv is true.
CRealInput::CRealInput(const std::string& displayName)
    : m_p(new Impl(displayName, nullptr, true, PlatSession::X11)) {}
CRealInput::CRealInput(const std::string& displayName, IUinputIo* uinputIo, PlatSession session)
    : m_p(new Impl(displayName, uinputIo, false, session)) {}
CRealInput::~CRealInput() = default;

PlatPenBackend CRealInput::MainPenBackend() {
    // Runs once even when several threads arrive together; the others wait for its result. The
    // choice then stays for the life of the object, whatever happens to the session or to uinput.
    std::call_once(m_p->chosen, [this] {
        const PlatSession s = m_p->fromEnv ? Plat_CurrentSession() : m_p->session;
        // uinput is only probed where it would carry the pen
        m_p->pen = Plat_MainPenBackend(s, s == PlatSession::Wayland && m_p->touch.Probe() == 0);
    });
    return m_p->pen;
}

void CRealInput::Sync() { m_p->xtest.Sync(); }

void CRealInput::SetCursorPos(int x, int y) {
    switch (MainPenBackend()) {
    case PlatPenBackend::XTest: m_p->xtest.SetCursorPos(x, y); break;
    case PlatPenBackend::UinputMouse:
        // The origin is added here because the uinput device takes root coordinates; on the XTest
        // path CXTestInput adds it itself. TouchInit comes first so that the devices exist before
        // the move.
        if (TouchInit() > 0) m_p->touch.MoveTo(x + m_p->originX, y + m_p->originY);
        break;
    case PlatPenBackend::Unavailable: break;
    }
}

void CRealInput::MouseEvent(unsigned flags, int data) {
    switch (MainPenBackend()) {
    case PlatPenBackend::XTest: m_p->xtest.MouseEvent(flags, data); break;
    case PlatPenBackend::UinputMouse: {
        if (TouchInit() <= 0) break;
        // Uses the kernel's button codes, not X button numbers. Each press stands before its
        // release, so a call with both flags clicks here too.
        static const struct { unsigned flag; int code; bool down; } buttons[] = {
            {PLAT_MOUSE_LEFTDOWN, BTN_LEFT, true},     {PLAT_MOUSE_LEFTUP, BTN_LEFT, false},
            {PLAT_MOUSE_RIGHTDOWN, BTN_RIGHT, true},   {PLAT_MOUSE_RIGHTUP, BTN_RIGHT, false},
            {PLAT_MOUSE_MIDDLEDOWN, BTN_MIDDLE, true}, {PLAT_MOUSE_MIDDLEUP, BTN_MIDDLE, false}};
        for (const auto& b : buttons)
            if (flags & b.flag) m_p->touch.Button(b.code, b.down);
        // Unlike the XTest path, this hands on the whole delta and not just its sign.
        if ((flags & PLAT_MOUSE_WHEEL) && data != 0) m_p->touch.Wheel(data);
        break;
    }
    case PlatPenBackend::Unavailable: break;
    }
}

// The scan code is ignored, as the X keycode is worked out from vk alone.
void CRealInput::KeybdEvent(int vk, int, unsigned flags) { m_p->xtest.KeybdEvent(vk, flags); }
int CRealInput::MapVirtualKey(int vk) { return m_p->xtest.MapVirtualKey(vk); }
int CRealInput::TouchLoad() { return m_p->touch.Probe(); }

// Returns 0 without touching uinput when neither SetDesktop nor the X server gives a size, because
// the devices can't be given axes then.
int CRealInput::TouchInit() {
    int w = m_p->rootW, h = m_p->rootH;
    if (w <= 0 || h <= 0) m_p->xtest.RootSize(&w, &h);
    if (w <= 0 || h <= 0) return 0;
    return m_p->touch.Create(w, h);
}

int CRealInput::TouchDeviceCount() { return m_p->touch.Ready() ? 1 : 0; }
// Unlike the mouse path, the touch calls don't run TouchInit themselves. They act on the same
// CUinputTouch object as the uinput mouse path, so both share its button state.
void CRealInput::TouchLeftDown(int) { m_p->touch.Button(BTN_LEFT, true); }
void CRealInput::TouchLeftUp(int) { m_p->touch.Button(BTN_LEFT, false); }
void CRealInput::TouchRightDown(int) { m_p->touch.Button(BTN_RIGHT, true); }
void CRealInput::TouchRightUp(int) { m_p->touch.Button(BTN_RIGHT, false); }
void CRealInput::TouchMoveTo(int x, int y) { m_p->touch.MoveTo(x + m_p->originX, y + m_p->originY); }
// Only the position is shifted by the origin; pressure and contact size pass through unchanged.
void CRealInput::TouchContact(int id, int x, int y, int p, int w, int h) {
    m_p->touch.Contact(id, x + m_p->originX, y + m_p->originY, p, w, h);
}
void CRealInput::TouchLiftoff(int id) { m_p->touch.Liftoff(id); }
void CRealInput::TouchWheel(int delta) { m_p->touch.Wheel(delta); }

// The origin is kept twice, since the XTest and uinput paths each add their own copy. A size of 0
// is stored but rebuilds nothing; the next TouchInit then asks the X server.
void CRealInput::SetDesktop(int primaryX, int primaryY, int rootWidth, int rootHeight) {
    m_p->xtest.SetOrigin(primaryX, primaryY);
    m_p->originX = primaryX;
    m_p->originY = primaryY;
    m_p->rootW = rootWidth;
    m_p->rootH = rootHeight;
    // Axes follow the root size: rebuild devices that exist already.
    if (m_p->touch.Ready() && rootWidth > 0 && rootHeight > 0) m_p->touch.Create(rootWidth, rootHeight);
}
