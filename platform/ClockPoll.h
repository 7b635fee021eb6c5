#pragma once
// Waiting for a descriptor on the program clock. On the real clock (and any
// clock that is not virtual) this is poll(). On a virtual clock the
// descriptors are looked at once per millisecond of clock time and the
// thread blocks on the clock in between: a time-out then ends at its exact
// clock time, and a thread that waits for a peer outside the clock (a socket,
// a pty) never holds the clock still. What the peer sends is seen at the next
// millisecond the clock reaches, so a test on a virtual clock asserts only
// times that do not depend on when such a peer answers.
#include <poll.h>

// poll() on the program clock: the number of ready descriptors, 0 after
// nTimeoutMs (negative: no time-out), -1 on an error (errno set).
int Plat_Poll(pollfd* pFds, nfds_t nFds, int nTimeoutMs);
