#pragma once
// What a board's disconnection (Pub_BoardDisconnected) tells the layers above
// the pipeline: the device layer's wireless dongle drops its binding to that
// board. Registered at start-up (BoardServices_Install); unset, nothing more
// happens after the pool and the GUI are told.
typedef void (*PUBDISCONNECTFN)(int comNo);
void Pub_SetDisconnectHook(PUBDISCONNECTFN pfn);
