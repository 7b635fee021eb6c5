/*
 * Turns touch contacts and pointer moves into Linux input events on two virtual devices made
 * through /dev/uinput. Create builds the touch device and the mouse together with axes of the
 * given size; Contact and Liftoff then feed the first, MoveTo, Button and Wheel the second, and
 * each of them does nothing while its device is missing. The calls share the descriptors, the size
 * and the slot table under one lock. The system calls pass through an IUinputIo, either the real
 * one or a recorder that turns each call into a line of text.
 */
#include "platform/Uinput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
class CRealUinputIo : public IUinputIo {
public:
    int Open(const char* path) override { return ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC); }
    int Ioctl(int fd, unsigned long request, unsigned long arg) override { return ::ioctl(fd, request, arg); }
    int IoctlPtr(int fd, unsigned long request, const void* data, size_t) override {
        return ::ioctl(fd, request, data);
    }
    int Write(int fd, const void* data, size_t size) override {
        return static_cast<int>(::write(fd, data, size));
    }
    void Close(int fd) override { ::close(fd); }
};
CRealUinputIo g_cRealIo;

const char* EvTypeName(int t) {
    switch (t) {
    case EV_SYN: return "EV_SYN";
    case EV_KEY: return "EV_KEY";
    case EV_REL: return "EV_REL";
    case EV_ABS: return "EV_ABS";
    default: return "EV_?";
    }
}

// The type must come along because code numbers repeat between types: SYN_REPORT and ABS_X are
// both 0. Outside EV_SYN, a code without a name here comes out as its decimal number.
std::string CodeName(int type, int code) {
    if (type == EV_SYN) return code == SYN_REPORT ? "SYN_REPORT" : "SYN_?";
    if (type == EV_KEY) {
        switch (code) {
        case BTN_TOUCH: return "BTN_TOUCH";
        case BTN_LEFT: return "BTN_LEFT";
        case BTN_RIGHT: return "BTN_RIGHT";
        case BTN_MIDDLE: return "BTN_MIDDLE";
        }
    }
    if (type == EV_REL && code == REL_WHEEL) return "REL_WHEEL";
    if (type == EV_ABS) {
        switch (code) {
        case ABS_X: return "ABS_X";
        case ABS_Y: return "ABS_Y";
        case ABS_MT_SLOT: return "ABS_MT_SLOT";
        case ABS_MT_TRACKING_ID: return "ABS_MT_TRACKING_ID";
        case ABS_MT_POSITION_X: return "ABS_MT_POSITION_X";
        case ABS_MT_POSITION_Y: return "ABS_MT_POSITION_Y";
        case ABS_MT_PRESSURE: return "ABS_MT_PRESSURE";
        case ABS_MT_TOUCH_MAJOR: return "ABS_MT_TOUCH_MAJOR";
        case ABS_MT_TOUCH_MINOR: return "ABS_MT_TOUCH_MINOR";
        }
    }
    if (type == -1) {  // property bits
        if (code == INPUT_PROP_DIRECT) return "INPUT_PROP_DIRECT";
    }
    char buf[16];
    snprintf(buf, sizeof(buf), "%d", code);
    return buf;
}
}  // namespace

IUinputIo& Uinput_RealIo() { return g_cRealIo; }

// ---------------------------------------------------------------- recording

int CRecordingUinputIo::Open(const char* path) {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(std::string("open ") + path);
    // Made-up descriptors count up from 3 and are not reused: a Probe followed by Create on a
    // fresh recorder gives 3 to the probe, 4 to the touch device and 5 to the mouse.
    return m_bOpenFails ? -1 : m_nNextFd++;
}

int CRecordingUinputIo::Ioctl(int, unsigned long request, unsigned long arg) {
    std::string s = "ioctl ";
    const int a = static_cast<int>(arg);
    if (request == UI_SET_EVBIT) s += "UI_SET_EVBIT " + std::string(EvTypeName(a));
    else if (request == UI_SET_KEYBIT) s += "UI_SET_KEYBIT " + CodeName(EV_KEY, a);
    else if (request == UI_SET_ABSBIT) s += "UI_SET_ABSBIT " + CodeName(EV_ABS, a);
    else if (request == UI_SET_RELBIT) s += "UI_SET_RELBIT " + CodeName(EV_REL, a);
    else if (request == UI_SET_PROPBIT) s += "UI_SET_PROPBIT " + CodeName(-1, a);
    else if (request == UI_DEV_CREATE) s += "UI_DEV_CREATE";
    else if (request == UI_DEV_DESTROY) s += "UI_DEV_DESTROY";
    else s += "?";
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(s);
    return 0;
}

int CRecordingUinputIo::IoctlPtr(int, unsigned long request, const void* data, size_t size) {
    char buf[200];
    if (request == UI_ABS_SETUP && size == sizeof(uinput_abs_setup)) {
        uinput_abs_setup a;
        memcpy(&a, data, sizeof(a));
        snprintf(buf, sizeof(buf), "ioctl UI_ABS_SETUP %s %d..%d", CodeName(EV_ABS, a.code).c_str(),
                 a.absinfo.minimum, a.absinfo.maximum);
    } else if (request == UI_DEV_SETUP && size == sizeof(uinput_setup)) {
        uinput_setup u;
        memcpy(&u, data, sizeof(u));
        u.name[UINPUT_MAX_NAME_SIZE - 1] = 0;
        snprintf(buf, sizeof(buf), "ioctl UI_DEV_SETUP %s", u.name);
    } else {
        snprintf(buf, sizeof(buf), "ioctl ?");
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(buf);
    return 0;
}

int CRecordingUinputIo::Write(int, const void* data, size_t size) {
    if (size != sizeof(input_event)) return -1;
    input_event ev;
    memcpy(&ev, data, sizeof(ev));
    char buf[120];
    snprintf(buf, sizeof(buf), "ev %s %s %d", EvTypeName(ev.type), CodeName(ev.type, ev.code).c_str(), ev.value);
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(buf);
    return static_cast<int>(size);
}

void CRecordingUinputIo::Close(int fd) {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back("close " + std::to_string(fd));
}

std::vector<std::string> CRecordingUinputIo::Calls() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
}

void CRecordingUinputIo::Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.clear();
}

// ---------------------------------------------------------------- devices

CUinputTouch::~CUinputTouch() { Destroy(); }

// Tries the node by opening and closing it, without creating a device. An existing touch device is
// proof enough, but TOUCHHUB_UINPUT=0 is looked at first and wins even then.
int CUinputTouch::Probe() {
    const char* env = getenv("TOUCHHUB_UINPUT");
    if (env && strcmp(env, "0") == 0) return -1;
    std::lock_guard<std::mutex> g(m_lock);
    if (m_nTouchFd >= 0) return 0;
    const int fd = m_pIo->Open("/dev/uinput");
    if (fd < 0) return -1;
    m_pIo->Close(fd);
    return 0;
}

int CUinputTouch::Create(int width, int height) {
    // The axis maximum is size minus one, so a size below 1 would put it below the minimum of 0.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    {
        // This lock ends with its block because Destroy takes m_lock itself and a std::mutex
        // cannot be locked twice by one thread.
        std::lock_guard<std::mutex> g(m_lock);
        if (m_nTouchFd >= 0 && m_nMouseFd >= 0 && width == m_nWidth && height == m_nHeight) return 1;
    }
    Destroy();
    std::lock_guard<std::mutex> g(m_lock);
    // Stored before the devices are made: CreateTouch and CreateMouse take their axis ranges from
    // these.
    m_nWidth = width;
    m_nHeight = height;
    m_nTouchFd = CreateTouch();
    m_nMouseFd = m_nTouchFd >= 0 ? CreateMouse() : -1;
    // Both or none: when the mouse fails, the touch device is taken down again, so Ready stays
    // false and a later Create starts afresh.
    if (m_nTouchFd < 0 || m_nMouseFd < 0) {
        if (m_nTouchFd >= 0) { m_pIo->Ioctl(m_nTouchFd, UI_DEV_DESTROY, 0); m_pIo->Close(m_nTouchFd); }
        if (m_nMouseFd >= 0) { m_pIo->Ioctl(m_nMouseFd, UI_DEV_DESTROY, 0); m_pIo->Close(m_nMouseFd); }
        m_nTouchFd = m_nMouseFd = -1;
        return 0;
    }
    return 1;
}

void CUinputTouch::Destroy() {
    std::lock_guard<std::mutex> g(m_lock);
    for (int* fd : {&m_nTouchFd, &m_nMouseFd}) {
        if (*fd >= 0) {
            m_pIo->Ioctl(*fd, UI_DEV_DESTROY, 0);
            m_pIo->Close(*fd);
            *fd = -1;
        }
    }
    // Contacts still down are forgotten with their device, so their next Contact call counts as
    // new on a rebuilt one. m_nTrackingId runs on.
    memset(m_anSlotId, 0, sizeof(m_anSlotId));
    m_nActive = 0;
}

// uinput wants the event types, codes and axis ranges before UI_DEV_CREATE and takes no more of
// them after it. Once a step fails, ok skips the remaining ones.
int CUinputTouch::CreateTouch() {
    const int fd = m_pIo->Open("/dev/uinput");
    if (fd < 0) return -1;
    bool ok = m_pIo->Ioctl(fd, UI_SET_EVBIT, EV_KEY) >= 0;
    ok = ok && m_pIo->Ioctl(fd, UI_SET_KEYBIT, BTN_TOUCH) >= 0;
    ok = ok && m_pIo->Ioctl(fd, UI_SET_EVBIT, EV_ABS) >= 0;
    ok = ok && m_pIo->Ioctl(fd, UI_SET_PROPBIT, INPUT_PROP_DIRECT) >= 0;
    struct Axis { int code; int max; };
    // The maximum is inclusive: a width of 1920 gives 0..1919, and 16 slots give 0..15.
    const Axis axes[] = {{ABS_X, m_nWidth - 1}, {ABS_Y, m_nHeight - 1}, {ABS_MT_SLOT, UINPUT_MT_SLOTS - 1},
                         {ABS_MT_TRACKING_ID, 65535}, {ABS_MT_POSITION_X, m_nWidth - 1},
                         {ABS_MT_POSITION_Y, m_nHeight - 1}, {ABS_MT_PRESSURE, 65535},
                         {ABS_MT_TOUCH_MAJOR, 65535}, {ABS_MT_TOUCH_MINOR, 65535}};
    for (const Axis& a : axes) {
        ok = ok && m_pIo->Ioctl(fd, UI_SET_ABSBIT, a.code) >= 0;
        uinput_abs_setup s;
        memset(&s, 0, sizeof(s));
        s.code = static_cast<__u16>(a.code);
        s.absinfo.minimum = 0;
        s.absinfo.maximum = a.max;
        ok = ok && m_pIo->IoctlPtr(fd, UI_ABS_SETUP, &s, sizeof(s)) >= 0;
    }
    uinput_setup u;
    memset(&u, 0, sizeof(u));
    u.id.bustype = BUS_VIRTUAL;
    u.id.vendor = 0x1d5c;
    u.id.product = 0x0001;
    snprintf(u.name, sizeof(u.name), "touchhub touch");
    ok = ok && m_pIo->IoctlPtr(fd, UI_DEV_SETUP, &u, sizeof(u)) >= 0;
    ok = ok && m_pIo->Ioctl(fd, UI_DEV_CREATE, 0) >= 0;
    // No device exists yet at this point, so closing is enough and UI_DEV_DESTROY is not needed.
    if (!ok) {
        m_pIo->Close(fd);
        return -1;
    }
    return fd;
}

// Unlike the touch device it has mouse buttons, a wheel and no INPUT_PROP_DIRECT, so the desktop
// takes it for a pointer. Absolute axes let MoveTo name a position instead of a step.
int CUinputTouch::CreateMouse() {
    const int fd = m_pIo->Open("/dev/uinput");
    if (fd < 0) return -1;
    bool ok = m_pIo->Ioctl(fd, UI_SET_EVBIT, EV_KEY) >= 0;
    for (int b : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) ok = ok && m_pIo->Ioctl(fd, UI_SET_KEYBIT, b) >= 0;
    ok = ok && m_pIo->Ioctl(fd, UI_SET_EVBIT, EV_REL) >= 0;
    ok = ok && m_pIo->Ioctl(fd, UI_SET_RELBIT, REL_WHEEL) >= 0;
    ok = ok && m_pIo->Ioctl(fd, UI_SET_EVBIT, EV_ABS) >= 0;
    for (int code : {ABS_X, ABS_Y}) {
        ok = ok && m_pIo->Ioctl(fd, UI_SET_ABSBIT, code) >= 0;
        uinput_abs_setup s;
        memset(&s, 0, sizeof(s));
        s.code = static_cast<__u16>(code);
        s.absinfo.maximum = (code == ABS_X ? m_nWidth : m_nHeight) - 1;
        ok = ok && m_pIo->IoctlPtr(fd, UI_ABS_SETUP, &s, sizeof(s)) >= 0;
    }
    uinput_setup u;
    memset(&u, 0, sizeof(u));
    u.id.bustype = BUS_VIRTUAL;
    u.id.vendor = 0x1d5c;
    u.id.product = 0x0002;
    snprintf(u.name, sizeof(u.name), "touchhub mouse");
    ok = ok && m_pIo->IoctlPtr(fd, UI_DEV_SETUP, &u, sizeof(u)) >= 0;
    ok = ok && m_pIo->Ioctl(fd, UI_DEV_CREATE, 0) >= 0;
    if (!ok) {
        m_pIo->Close(fd);
        return -1;
    }
    return fd;
}

// Sends one event. The callers hold m_lock, so the events of two calls do not mix, and end each
// group with SYN_REPORT, which makes readers take the group as a whole.
void CUinputTouch::Emit(int fd, int type, int code, int value) {
    input_event ev;
    memset(&ev, 0, sizeof(ev));
    ev.type = static_cast<__u16>(type);
    ev.code = static_cast<__u16>(code);
    ev.value = value;
    m_pIo->Write(fd, &ev, sizeof(ev));
}

// The whole table is searched before a free slot is claimed, so a contact keeps its slot until it
// lifts. With ids 5 and 9 in slots 0 and 1, lifting 5 leaves 9 in slot 1, and the next new id gets
// slot 0.
int CUinputTouch::SlotOf(int id, bool claim) {
    for (int s = 0; s < UINPUT_MT_SLOTS; ++s)
        if (m_anSlotId[s] == id) return s;
    if (!claim) return -1;
    for (int s = 0; s < UINPUT_MT_SLOTS; ++s) {
        if (m_anSlotId[s] == 0) {
            m_anSlotId[s] = id;
            return s;
        }
    }
    return -1;
}

void CUinputTouch::Contact(int id, int x, int y, int pressure, int width, int height) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_nTouchFd < 0 || id <= 0) return;
    // Asked before the claim, since afterwards a new contact looks like an old one.
    const bool isNew = SlotOf(id, false) < 0;
    const int s = SlotOf(id, true);
    if (s < 0) return;  // more contacts than slots: the extra one is not shown
    x = Clamp(x, m_nWidth - 1);
    y = Clamp(y, m_nHeight - 1);
    // Protocol B: the ABS_MT values that follow belong to the slot named here.
    Emit(m_nTouchFd, EV_ABS, ABS_MT_SLOT, s);
    if (isNew) {
        // Wraps from 65535 to 0, which keeps it inside the announced range and away from -1, the
        // value that ends a contact.
        m_nTrackingId = (m_nTrackingId + 1) & 0xFFFF;
        Emit(m_nTouchFd, EV_ABS, ABS_MT_TRACKING_ID, m_nTrackingId);
    }
    Emit(m_nTouchFd, EV_ABS, ABS_MT_POSITION_X, x);
    Emit(m_nTouchFd, EV_ABS, ABS_MT_POSITION_Y, y);
    Emit(m_nTouchFd, EV_ABS, ABS_MT_PRESSURE, Clamp(pressure, 65535));
    Emit(m_nTouchFd, EV_ABS, ABS_MT_TOUCH_MAJOR, Clamp(width, 65535));
    Emit(m_nTouchFd, EV_ABS, ABS_MT_TOUCH_MINOR, Clamp(height, 65535));
    // The count rises only for a new contact, and BTN_TOUCH goes down with the first one only.
    if (isNew && m_nActive++ == 0) Emit(m_nTouchFd, EV_KEY, BTN_TOUCH, 1);
    // The first active slot also drives the single-touch axes.
    int first = -1;
    for (int i = 0; i < UINPUT_MT_SLOTS && first < 0; ++i)
        if (m_anSlotId[i] != 0) first = i;
    // With slots 0 and 1 in use only slot 0 moves ABS_X and ABS_Y; once it lifts, the next Contact
    // of slot 1 takes them over.
    if (first == s) {
        Emit(m_nTouchFd, EV_ABS, ABS_X, x);
        Emit(m_nTouchFd, EV_ABS, ABS_Y, y);
    }
    Emit(m_nTouchFd, EV_SYN, SYN_REPORT, 0);
}

void CUinputTouch::Liftoff(int id) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_nTouchFd < 0) return;
    const int s = SlotOf(id, false);
    if (s < 0) return;
    m_anSlotId[s] = 0;
    Emit(m_nTouchFd, EV_ABS, ABS_MT_SLOT, s);
    Emit(m_nTouchFd, EV_ABS, ABS_MT_TRACKING_ID, -1);
    // BTN_TOUCH is released with the last contact only; lifting one of two just ends that slot's
    // tracking.
    if (--m_nActive <= 0) {
        m_nActive = 0;
        Emit(m_nTouchFd, EV_KEY, BTN_TOUCH, 0);
    }
    Emit(m_nTouchFd, EV_SYN, SYN_REPORT, 0);
}

void CUinputTouch::MoveTo(int x, int y) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_nMouseFd < 0) return;
    Emit(m_nMouseFd, EV_ABS, ABS_X, Clamp(x, m_nWidth - 1));
    Emit(m_nMouseFd, EV_ABS, ABS_Y, Clamp(y, m_nHeight - 1));
    Emit(m_nMouseFd, EV_SYN, SYN_REPORT, 0);
}

void CUinputTouch::Button(int code, bool down) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_nMouseFd < 0) return;
    // code must be one of the three buttons CreateMouse announced; the kernel drops events a
    // device did not announce.
    Emit(m_nMouseFd, EV_KEY, code, down ? 1 : 0);
    Emit(m_nMouseFd, EV_SYN, SYN_REPORT, 0);
}

void CUinputTouch::Wheel(int delta) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_nMouseFd < 0 || delta == 0) return;
    // Only the sign of delta counts: 120 and 360 both give one step up.
    Emit(m_nMouseFd, EV_REL, REL_WHEEL, delta > 0 ? 1 : -1);
    Emit(m_nMouseFd, EV_SYN, SYN_REPORT, 0);
}
