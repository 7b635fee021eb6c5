#pragma once
// The touch part of the input backend on uinput: one direct-touch device
// (multi-touch protocol B, 16 slots) and one absolute virtual mouse, both with
// axes equal to the X root size. They are created once and reused; a new root
// size rebuilds them. Every open, ioctl and event goes through IUinputIo, so
// tests can record the whole setup sequence and event stream.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class IUinputIo {
public:
    virtual ~IUinputIo() = default;
    virtual int Open(const char* path) = 0;                                  // fd or -1
    virtual int Ioctl(int fd, unsigned long request, unsigned long arg) = 0;  // integer argument
    virtual int IoctlPtr(int fd, unsigned long request, const void* data, size_t size) = 0;
    virtual int Write(int fd, const void* data, size_t size) = 0;            // bytes written or -1
    virtual void Close(int fd) = 0;
};

// The real /dev/uinput.
IUinputIo& Uinput_RealIo();

// Records every call as text: "open /dev/uinput", "ioctl UI_SET_EVBIT EV_ABS",
// "ioctl UI_ABS_SETUP ABS_MT_POSITION_X 0..1919", "ioctl UI_DEV_SETUP touchhub touch",
// "ioctl UI_DEV_CREATE", "ev EV_ABS ABS_MT_SLOT 0", "ev EV_SYN SYN_REPORT 0", "close 3".
class CRecordingUinputIo : public IUinputIo {
public:
    int Open(const char* path) override;
    int Ioctl(int fd, unsigned long request, unsigned long arg) override;
    int IoctlPtr(int fd, unsigned long request, const void* data, size_t size) override;
    int Write(int fd, const void* data, size_t size) override;
    void Close(int fd) override;
    std::vector<std::string> Calls() const;
    void Clear();
    bool m_bOpenFails = false;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    int m_nNextFd = 3;
};

#define UINPUT_MT_SLOTS 16

class CUinputTouch {
public:
    explicit CUinputTouch(IUinputIo* io = nullptr) : m_pIo(io ? io : &Uinput_RealIo()) {}
    ~CUinputTouch();
    // 0 when uinput can be used (TOUCHHUB_UINPUT is not "0" and the node opens).
    int Probe();
    // Creates both devices for a root of width x height (once; a new size rebuilds). > 0 success.
    int Create(int width, int height);
    void Destroy();
    bool Ready() const { return m_nTouchFd >= 0 && m_nMouseFd >= 0; }

    // Touch contact down or moving; id is the contact number (1..254).
    void Contact(int id, int x, int y, int pressure, int width, int height);
    void Liftoff(int id);
    // Virtual mouse.
    void MoveTo(int x, int y);
    void Button(int code, bool down);  // BTN_LEFT, BTN_RIGHT, BTN_MIDDLE
    void Wheel(int delta);

private:
    int CreateTouch();
    int CreateMouse();
    void Emit(int fd, int type, int code, int value);
    int SlotOf(int id, bool claim);
    int Clamp(int v, int max) const { return v < 0 ? 0 : (v > max ? max : v); }

    std::mutex m_lock;
    IUinputIo* m_pIo;
    int m_nTouchFd = -1;
    int m_nMouseFd = -1;
    int m_nWidth = 0, m_nHeight = 0;
    int m_anSlotId[UINPUT_MT_SLOTS] = {0};  // contact id per slot, 0 = free
    int m_nTrackingId = 0;
    int m_nActive = 0;
};
