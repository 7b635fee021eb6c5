#pragma once
// Start and stop of the TUIO output, called by the TUIO settings reader and
// the settings window.
// -1 and nothing started for a missing host or a port outside 1..65535 (or a
// host that cannot be reached); else the TUIO output runs (a running one
// keeps its first host and port) and the result is 0.
int TUIO_StartServer(const char* szHost, int nPort);
// Stops and destroys the TUIO output. 0.
int TUIO_StopServer();
