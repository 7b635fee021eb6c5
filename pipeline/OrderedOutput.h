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
// Outside a turn (a caller that took g_mtxPipeline by hand), Pub_Output() is
// the input backend itself and Pub_OutputPause() sleeps on the spot.
#include "platform/Input.h"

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
    int m_nComNo;
    int m_nPenType;
    int m_nSlot;
    std::unique_lock<std::mutex> m_cLock;
};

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
// played: the board and the point's penType (-1 a release). For benchmarks;
// nullptr removes it.
typedef void (*PIPELINETURNFN)(int comNo, int penType);
void Pub_SetTurnObserver(PIPELINETURNFN fn);
