#pragma once
// The input backend: what the system's Windows input calls become on Linux.
//
// Two halves behind one interface:
// - the "Windows mouse path" and keys (SetCursorPos, mouse_event, keybd_event,
//   MapVirtualKeyW): XTest on the X display;
// - the touch-injection library's entry points (Init, LeftDown, MoveTo_Ex,
//   Mt_Contact, Mt_Liftoff, MouseWheel, ...): a uinput direct-touch device and
//   an absolute virtual mouse, built in rather than loaded.
// Positions are screen pixels with (0,0) at the primary screen's top-left
// corner; the real backend converts them to X root coordinates.
// Tests install CRecordingInput, which keeps the ordered list of calls.
#include "platform/Session.h"

#include <mutex>
#include <string>
#include <vector>

// mouse_event flags, as the system passes them.
enum : unsigned {
    PLAT_MOUSE_MOVE = 0x0001,
    PLAT_MOUSE_LEFTDOWN = 0x0002,
    PLAT_MOUSE_LEFTUP = 0x0004,
    PLAT_MOUSE_RIGHTDOWN = 0x0008,
    PLAT_MOUSE_RIGHTUP = 0x0010,
    PLAT_MOUSE_MIDDLEDOWN = 0x0020,
    PLAT_MOUSE_MIDDLEUP = 0x0040,
    PLAT_MOUSE_WHEEL = 0x0800,
};
// keybd_event flags.
enum : unsigned { PLAT_KEY_EXTENDED = 0x0001, PLAT_KEY_UP = 0x0002 };

class IPlatInput {
public:
    virtual ~IPlatInput() = default;

    // --- Windows mouse path and keys ---
    virtual void SetCursorPos(int x, int y) = 0;
    // One mouse_event: flags from PLAT_MOUSE_*; data is the wheel delta
    // (one step per call, the sign gives the direction) or the event data.
    virtual void MouseEvent(unsigned flags, int data) = 0;
    // One key transition of a Windows virtual-key code (PLAT_KEY_UP for release).
    virtual void KeybdEvent(int vk, int scan, unsigned flags) = 0;
    // MapVirtualKeyW(vk, MAPVK_VK_TO_VSC): the scan code of a virtual key (0 unknown).
    virtual int MapVirtualKey(int vk) = 0;

    // --- touch part (the touch-injection library) ---
    // 0 when the touch devices can be made ("library loaded"), -1 when not
    // (no usable /dev/uinput, or TOUCHHUB_UINPUT=0).
    virtual int TouchLoad() = 0;
    // Creates the devices once (later calls reuse them); > 0 success.
    virtual int TouchInit() = 0;
    // Number of virtual touch devices (0 = not installed).
    virtual int TouchDeviceCount() = 0;
    virtual void TouchLeftDown(int n) = 0;
    virtual void TouchLeftUp(int n) = 0;
    virtual void TouchRightDown(int n) = 0;
    virtual void TouchRightUp(int n) = 0;
    virtual void TouchMoveTo(int x, int y) = 0;
    virtual void TouchContact(int id, int x, int y, int pressure, int width, int height) = 0;
    virtual void TouchLiftoff(int id) = 0;
    virtual void TouchWheel(int delta) = 0;

    // The desktop changed: primary screen origin in root coordinates and the root size.
    virtual void SetDesktop(int primaryX, int primaryY, int rootWidth, int rootHeight) = 0;

    // The backend that carries the mouse path (see platform/Session.h).
    virtual PlatPenBackend MainPenBackend() { return PlatPenBackend::XTest; }
};

// The backend in use (the real one unless a test installed another).
IPlatInput& Plat_Input();
// Installs a backend (nullptr restores the real one). The caller keeps ownership.
void Plat_SetInput(IPlatInput* pInput);

// The test backend: every call becomes one line of text, in order, e.g.
// "SetCursorPos(10,20)", "mouse_event(LEFTDOWN,0)", "key(0x11,down)",
// "Mt_Contact(1,100,200,18000,20,20)". Thread-safe.
class CRecordingInput : public IPlatInput {
public:
    // Whether the touch part is available ("library" present and ready).
    explicit CRecordingInput(bool touchAvailable = false) : m_bTouch(touchAvailable) {}
    void SetTouchAvailable(bool b) { m_bTouch = b; }

    std::vector<std::string> Events() const;
    void Clear();
    // Stops recording (benchmarks: only count).
    void SetKeep(bool keep) { m_bKeep = keep; }
    size_t Count() const;

    void SetCursorPos(int x, int y) override;
    void MouseEvent(unsigned flags, int data) override;
    void KeybdEvent(int vk, int scan, unsigned flags) override;
    int MapVirtualKey(int vk) override;
    int TouchLoad() override;
    int TouchInit() override;
    int TouchDeviceCount() override;
    void TouchLeftDown(int n) override;
    void TouchLeftUp(int n) override;
    void TouchRightDown(int n) override;
    void TouchRightUp(int n) override;
    void TouchMoveTo(int x, int y) override;
    void TouchContact(int id, int x, int y, int pressure, int width, int height) override;
    void TouchLiftoff(int id) override;
    void TouchWheel(int delta) override;
    void SetDesktop(int primaryX, int primaryY, int rootWidth, int rootHeight) override;

private:
    void Add(std::string s);
    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
    size_t m_nCount = 0;
    bool m_bTouch;
    bool m_bKeep = true;
};

// Text of mouse_event flags ("LEFTDOWN", "MOVE|LEFTUP", ...), for logs and tests.
std::string Plat_MouseFlagsText(unsigned flags);
