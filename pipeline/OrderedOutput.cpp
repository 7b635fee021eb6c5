// The pipeline's turns (the pipeline mutex, waited for) and the
// per-board output queues that let a click's pauses happen outside it.
#include "pipeline/OrderedOutput.h"

#include "pipeline/ConnectPool.h"
#include "pipeline/PubData.h"
#include "pipeline/PubUtil.h"
#include "store/Log.h"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <utility>

namespace {
// --- turns ---
// A turn is the pipeline mutex itself, waited for (never tried): the kernel
// queues the waiters, and each board's points come from its one read thread,
// so a board's points keep their order. A strict first-come ticket across
// boards was tried and left: on a machine with more runnable threads than
// cores, every hand-over to a waiter that had been put to sleep waited for
// the scheduler, and eight boards at 200 reports/s fell seconds behind.
std::atomic<int> g_nTurnWaiting{0};

// --- output queues, one per pool slot, and one for turns of no board ---
constexpr int kNoBoard = MAX_BOARD_NUM;
constexpr int kQueues = MAX_BOARD_NUM + 1;
struct OUTSTEP {
    int pauseMs;                             // > 0: a pause; else an event
    std::function<void(IPlatInput&)> event;
};
struct OUTQUEUES {
    std::mutex mtx;  // the queues and the playing flags; never held across an event or a pause
    std::deque<OUTSTEP> queue[kQueues];
    bool playing[kQueues] = {};
};
// Made on first use: the pipeline's tables are reset by a static initialiser.
OUTQUEUES& Out() {
    static OUTQUEUES s_cQueues;
    return s_cQueues;
}
std::atomic<int> g_nOutQueued{0};

std::atomic<PIPELINETURNFN> g_pfnTurnObserver{nullptr};

// The queue this thread's output goes to: -1 outside a turn, a pool slot, or
// kNoBoard in a turn of no board.
thread_local int t_nTurnSlot = -1;
// The turn this thread holds, null outside one.
thread_local CPipelineTurn* t_pTurn = nullptr;

// Puts a step at the end of the slot's queue.
void Append(int slot, OUTSTEP step) {
    std::lock_guard<std::mutex> g(Out().mtx);
    Out().queue[slot].push_back(std::move(step));
    ++g_nOutQueued;
}

// An event of the turn's board goes out now, unless earlier ones of that board
// are still queued or being played: then it waits behind them.
template <class F>
void Emit(F&& f) {
    const int slot = t_nTurnSlot;
    if (slot >= 0) {
        std::lock_guard<std::mutex> g(Out().mtx);
        if (!Out().queue[slot].empty() || Out().playing[slot]) {
            Out().queue[slot].push_back(OUTSTEP{0, std::function<void(IPlatInput&)>(std::forward<F>(f))});
            ++g_nOutQueued;
            return;
        }
    }
    f(Plat_Input());
}

// Plays the slot's queue to its end unless another thread is playing it.
void PlayQueue(int slot) {
    std::unique_lock<std::mutex> g(Out().mtx);
    if (Out().playing[slot] || Out().queue[slot].empty()) return;
    Out().playing[slot] = true;
    while (!Out().queue[slot].empty()) {
        OUTSTEP step = std::move(Out().queue[slot].front());
        Out().queue[slot].pop_front();
        g.unlock();
        if (step.pauseMs > 0) Pub_Sleep(step.pauseMs);
        else if (step.event) step.event(Plat_Input());
        --g_nOutQueued;
        g.lock();
    }
    Out().playing[slot] = false;
}

// The output backend seen from inside a turn: events go out directly or
// behind the board's queued ones. Queries always go to the backend.
class COrderedInput : public IPlatInput {
public:
    void SetCursorPos(int x, int y) override { Emit([=](IPlatInput& in) { in.SetCursorPos(x, y); }); }
    void MouseEvent(unsigned flags, int data) override { Emit([=](IPlatInput& in) { in.MouseEvent(flags, data); }); }
    void KeybdEvent(int vk, int scan, unsigned flags) override {
        Emit([=](IPlatInput& in) { in.KeybdEvent(vk, scan, flags); });
    }
    int MapVirtualKey(int vk) override { return Plat_Input().MapVirtualKey(vk); }
    int TouchLoad() override { return Plat_Input().TouchLoad(); }
    int TouchInit() override { return Plat_Input().TouchInit(); }
    int TouchDeviceCount() override { return Plat_Input().TouchDeviceCount(); }
    void TouchLeftDown(int n) override { Emit([=](IPlatInput& in) { in.TouchLeftDown(n); }); }
    void TouchLeftUp(int n) override { Emit([=](IPlatInput& in) { in.TouchLeftUp(n); }); }
    void TouchRightDown(int n) override { Emit([=](IPlatInput& in) { in.TouchRightDown(n); }); }
    void TouchRightUp(int n) override { Emit([=](IPlatInput& in) { in.TouchRightUp(n); }); }
    void TouchMoveTo(int x, int y) override { Emit([=](IPlatInput& in) { in.TouchMoveTo(x, y); }); }
    void TouchContact(int id, int x, int y, int pressure, int width, int height) override {
        Emit([=](IPlatInput& in) { in.TouchContact(id, x, y, pressure, width, height); });
    }
    void TouchLiftoff(int id) override { Emit([=](IPlatInput& in) { in.TouchLiftoff(id); }); }
    void TouchWheel(int delta) override { Emit([=](IPlatInput& in) { in.TouchWheel(delta); }); }
    void SetDesktop(int primaryX, int primaryY, int rootWidth, int rootHeight) override {
        Plat_Input().SetDesktop(primaryX, primaryY, rootWidth, rootHeight);
    }
    PlatPenBackend MainPenBackend() override { return Plat_Input().MainPenBackend(); }
};
COrderedInput g_cOrderedInput;
}  // namespace

CPipelineTurn::CPipelineTurn(int comNo, int penType)
    : m_nComNo(comNo), m_nPenType(penType), m_nSlot(-1), m_nPlayMask(0), m_cLock(g_mtxPipeline, std::defer_lock) {
    if (t_pTurn) {
        // A turn inside a turn of the same thread would wait for itself.
        DebugLog(LOG_PUB, "CPipelineTurn", 1, "turn of %d taken inside the turn of %d", comNo, t_pTurn->m_nComNo);
        abort();
    }
    ++g_nTurnWaiting;
    m_cLock.lock();
    --g_nTurnWaiting;
    const int seq = g_cPool.GetSeqByComNo(comNo);
    m_nSlot = seq >= 0 && seq < MAX_BOARD_NUM ? seq : kNoBoard;
    m_nPlayMask = 1u << m_nSlot;
    t_nTurnSlot = m_nSlot;
    t_pTurn = this;
    m_pNoWait = std::make_unique<CPlatNoWaitScope>();
}

CPipelineTurn::~CPipelineTurn() {
    m_pNoWait.reset();
    t_pTurn = nullptr;
    t_nTurnSlot = -1;
    m_cLock.unlock();
    for (int s = 0; s < kQueues; ++s)
        if (m_nPlayMask & (1u << s)) PlayQueue(s);
    if (PIPELINETURNFN fn = g_pfnTurnObserver.load()) fn(m_nComNo, m_nPenType);
}

CBoardOutputScope::CBoardOutputScope(int seq) : m_nPrevSlot(t_nTurnSlot) {
    if (!t_pTurn || seq < 0 || seq >= MAX_BOARD_NUM) return;
    t_nTurnSlot = seq;
    t_pTurn->m_nPlayMask |= 1u << seq;
}

CBoardOutputScope::~CBoardOutputScope() { t_nTurnSlot = m_nPrevSlot; }

int Pub_InTurn() { return t_pTurn ? 1 : 0; }

void Pub_OutputCall(std::function<void()> fn) {
    if (!fn) return;
    Emit([fn = std::move(fn)](IPlatInput&) { fn(); });
}

void Pub_SetTurnObserver(PIPELINETURNFN fn) { g_pfnTurnObserver = fn; }

IPlatInput& Pub_Output() {
    if (t_nTurnSlot >= 0) return g_cOrderedInput;
    return Plat_Input();
}

void Pub_OutputPause(int ms) {
    if (ms <= 0) return;
    const int slot = t_nTurnSlot;
    if (slot < 0) {
        Pub_Sleep(ms);
        return;
    }
    Append(slot, OUTSTEP{ms, nullptr});
}

int Pub_PipelineWaiting() { return g_nTurnWaiting.load(); }

int Pub_OutputQueued() { return g_nOutQueued.load(); }

void OrderedOutput_Reset() {
    std::lock_guard<std::mutex> g(Out().mtx);
    for (int s = 0; s < kQueues; ++s) {
        if (Out().playing[s]) continue;  // its player empties it
        g_nOutQueued -= static_cast<int>(Out().queue[s].size());
        Out().queue[s].clear();
    }
}
