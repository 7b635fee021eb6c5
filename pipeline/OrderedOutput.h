#pragma once
// The pipeline's turns and its output order.
//
// Every point and every pen release of a board takes a turn: it waits for the
// pipeline mutex instead of losing its point when the pipeline is busy. Each
// board's points come from its one read thread, so they keep their order.
// A turn holds the mutex only while the pipeline's tables are worked on.
//
// The pauses a click needs between its press and its release (the desktop
// must see a click, not a blur) are not taken inside the turn: from the first
// pause of a turn on, that board's output events and pauses go into the
// board's output queue, and the turn plays the queue after it has let the
// pipeline go. A board whose queue is not empty, or is being played, queues
// every new event behind it, so the desktop sees each board's events in the
// order the pipeline made them. Other boards' events go out meanwhile.
//
// Whatever else sends a board's output (a release asked for by the GUI,
// touch off, calibration start and end, a disconnection, a board's hotkeys)
// takes a turn too, so its events go behind the board's queued ones; a turn
// that acts for several boards (touch off) names each board's part with a
// CBoardOutputScope. Nothing else takes g_mtxPipeline.
//
// A turn never waits: no sleep and no blocking send while it holds the
// pipeline (CPlatNoWaitScope; a test program fails on one). A pause a turn
// needs is Pub_OutputPause(), played after the turn.
//
// Outside a turn (benchmarks and fuzz targets that drive a step of the
// pipeline by hand), Pub_Output() is the input backend itself and
// Pub_OutputPause() sleeps on the spot.
#include "platform/Clock.h"
#include "platform/Input.h"

#include <functional>
#include <memory>
#include <mutex>

class CPipelineTurn {
public:
    // Waits for the turn of a point (penType: its CURSORDATA penType) or a
    // release (-1) of board comNo. A comNo that names no board still takes its
    // turn; its output goes out directly.
    CPipelineTurn(int comNo, int penType);
    // Lets the pipeline go, then plays what this turn queued (unless another
    // thread is already playing that board's queue; it plays it to the end).
    ~CPipelineTurn();
    CPipelineTurn(const CPipelineTurn&) = delete;
    CPipelineTurn& operator=(const CPipelineTurn&) = delete;

private:
    friend class CBoardOutputScope;
    int m_nComNo;
    int m_nPenType;
    int m_nSlot;
    unsigned m_nPlayMask;  // the pool slots whose queues this turn plays afterwards
    std::unique_lock<std::mutex> m_cLock;
    std::unique_ptr<CPlatNoWaitScope> m_pNoWait;
};

// The penType of a turn that only reads or changes the pipeline's tables
// (a connection, a calibration copy): it is not a point or a release.
constexpr int PUB_TURN_TABLES = -2;

// Inside a turn: the output made in this scope is board seq's (pool slot),
// behind that board's queued events; the turn plays that board's queue after
// it. Outside a turn it changes nothing.
class CBoardOutputScope {
public:
    explicit CBoardOutputScope(int seq);
    ~CBoardOutputScope();
    CBoardOutputScope(const CBoardOutputScope&) = delete;
    CBoardOutputScope& operator=(const CBoardOutputScope&) = delete;

private:
    int m_nPrevSlot;
};

// 1 while this thread holds a turn.
int Pub_InTurn();
// A board's output that is not an input event (a message to the partner
// application): sent now, or in its place in the board's order when the
// board's events are queued.
void Pub_OutputCall(std::function<void()> fn);

// The backend the pipeline's output events go to.
IPlatInput& Pub_Output();
// A pause of ms between two output events (a click's press and release).
void Pub_OutputPause(int ms);
// Callers waiting for a turn now (tests and diagnostics).
int Pub_PipelineWaiting();
// Output events and pauses queued and not yet played, all boards.
int Pub_OutputQueued();
void OrderedOutput_Reset();
// An observer told at the end of every turn, once the turn's queued output is
// played: the board and the point's penType (-1 a release, PUB_TURN_TABLES a
// turn of table work). For benchmarks; nullptr removes it.
typedef void (*PIPELINETURNFN)(int comNo, int penType);
void Pub_SetTurnObserver(PIPELINETURNFN fn);
