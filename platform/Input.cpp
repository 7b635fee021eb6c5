/*
 * Hands out the input backend in use and implements the recording one. Callers go through
 * Plat_Input(), which takes the installed pointer or falls back to the real backend. In the
 * recorder, calls that produce input are formatted as text and end in Add, which counts and stores
 * them under one lock.
 */
#include "platform/Input.h"

#include "platform/InputXTest.h"

#include <atomic>
#include <cstdio>

namespace {
IPlatInput& RealInput() {
    // Built on the first call, so a program that installs its own backend beforehand doesn't
    // create the real one here.
    static CRealInput s_cReal;
    return s_cReal;
}
// Null selects the real backend. The release store pairs with the acquire load, so a thread that
// sees a new pointer also sees the object behind it as it was when installed.
std::atomic<IPlatInput*> g_pInput{nullptr};
}  // namespace

IPlatInput& Plat_Input() {
    IPlatInput* p = g_pInput.load(std::memory_order_acquire);
    return p ? *p : RealInput();
}

void Plat_SetInput(IPlatInput* pInput) { g_pInput.store(pInput, std::memory_order_release); }

// Names are joined in table order: 0x0006 gives "LEFTDOWN|LEFTUP". Bits without a table entry are
// left out, so a value made only of such bits gives "0".
std::string Plat_MouseFlagsText(unsigned flags) {
    static const struct { unsigned f; const char* n; } names[] = {
        {PLAT_MOUSE_MOVE, "MOVE"},           {PLAT_MOUSE_LEFTDOWN, "LEFTDOWN"},
        {PLAT_MOUSE_LEFTUP, "LEFTUP"},       {PLAT_MOUSE_RIGHTDOWN, "RIGHTDOWN"},
        {PLAT_MOUSE_RIGHTUP, "RIGHTUP"},     {PLAT_MOUSE_MIDDLEDOWN, "MIDDLEDOWN"},
        {PLAT_MOUSE_MIDDLEUP, "MIDDLEUP"},   {PLAT_MOUSE_WHEEL, "WHEEL"}};
    std::string s;
    for (const auto& n : names) {
        if (flags & n.f) {
            if (!s.empty()) s += "|";
            s += n.n;
        }
    }
    return s.empty() ? "0" : s;
}

// ---------------------------------------------------------------- recording

void CRecordingInput::Add(std::string s) {
    std::lock_guard<std::mutex> g(m_lock);
    // Counted even when keeping is off, so Count() can exceed the size of Events().
    ++m_nCount;
    if (m_bKeep) m_events.push_back(std::move(s));
}

std::vector<std::string> CRecordingInput::Events() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events;
}

void CRecordingInput::Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_events.clear();
    m_nCount = 0;
}

size_t CRecordingInput::Count() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nCount;
}

static std::string Fmt(const char* f, int a) {
    char b[80];
    snprintf(b, sizeof(b), f, a);
    return b;
}
static std::string Fmt(const char* f, int a, int c) {
    char b[80];
    snprintf(b, sizeof(b), f, a, c);
    return b;
}

void CRecordingInput::SetCursorPos(int x, int y) { Add(Fmt("SetCursorPos(%d,%d)", x, y)); }
void CRecordingInput::MouseEvent(unsigned flags, int data) {
    Add("mouse_event(" + Plat_MouseFlagsText(flags) + "," + std::to_string(data) + ")");
}
// The scan code is not recorded. Key 0x25 with both flags set gives "key(0x25,up,ext)".
void CRecordingInput::KeybdEvent(int vk, int, unsigned flags) {
    char b[60];
    snprintf(b, sizeof(b), "key(0x%02X,%s%s)", vk, (flags & PLAT_KEY_UP) ? "up" : "down",
             (flags & PLAT_KEY_EXTENDED) ? ",ext" : "");
    Add(b);
}
int CRecordingInput::MapVirtualKey(int vk) { return vk & 0xFF; }
// Success is 0 here but above 0 in TouchInit, as the interface defines them.
int CRecordingInput::TouchLoad() { return m_bTouch ? 0 : -1; }
int CRecordingInput::TouchInit() { return m_bTouch ? 1 : 0; }
int CRecordingInput::TouchDeviceCount() { return m_bTouch ? 1 : 0; }
void CRecordingInput::TouchLeftDown(int n) { Add(Fmt("LeftDown(%d)", n)); }
void CRecordingInput::TouchLeftUp(int n) { Add(Fmt("LeftUp(%d)", n)); }
void CRecordingInput::TouchRightDown(int n) { Add(Fmt("RightDown(%d)", n)); }
void CRecordingInput::TouchRightUp(int n) { Add(Fmt("RightUp(%d)", n)); }
void CRecordingInput::TouchMoveTo(int x, int y) { Add(Fmt("MoveTo_Ex(%d,%d)", x, y)); }
void CRecordingInput::TouchContact(int id, int x, int y, int pressure, int width, int height) {
    char b[100];
    snprintf(b, sizeof(b), "Mt_Contact(%d,%d,%d,%d,%d,%d)", id, x, y, pressure, width, height);
    Add(b);
}
void CRecordingInput::TouchLiftoff(int id) { Add(Fmt("Mt_Liftoff(%d)", id)); }
void CRecordingInput::TouchWheel(int delta) { Add(Fmt("MouseWheel(%d)", delta)); }
void CRecordingInput::SetDesktop(int, int, int, int) {}
