#pragma once
// Start and stop of the TUIO output (touch points as OSC bundles over UDP).

// -1 and nothing started when the host is missing or the port is not above 0;
// otherwise starts the TUIO server for that host and port and returns 0.
int TUIO_StartServer(const char* szHost, int nPort);
// Stops and destroys the TUIO server; 0.
int TUIO_StopServer();
