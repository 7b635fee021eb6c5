#pragma once
// The program's millisecond clock, sleep and random numbers: the lowest
// shared functions above the platform layer (the log stamps its lines with
// Pub_GetTickMs).

// Milliseconds on a monotonic clock, counted from the program's start, so an
// interval (later minus earlier) is never negative. Wraps only after 24 days
// of running; use Pub_TickDiff where that matters.
int Pub_GetTickMs();
// Tests and fuzz targets that replay one input after another on a clock put
// back to its start: the tick reads tickMs now, as at the first input.
void Pub_RestartTickForTest(int tickMs);
// later - earlier, correct across a wrap of the int clock.
int Pub_TickDiff(int later, int earlier);
void Pub_Sleep(int ms);
int Pub_GetRandom();
