/*
 * Checks host and port before handing them to the shared TUIO server, and turns a failed start
 * into -1 for the caller.
 */
#include "boardservices/TuioService.h"

#include "store/Log.h"
#include "pipeline/TuioServer.h"

int TUIO_StartServer(const char* szHost, int nPort) {
    if (!szHost || !*szHost || nPort <= 0 || nPort > 65535) {
        DebugLog(LOG_COM, "TUIO_StartServer", 3, "no TUIO output: host [%s], port %d", szHost ? szHost : "", nPort);
        return -1;
    }
    return g_cTuioServer.Start(szHost, nPort) == 0 ? 0 : -1;
}

int TUIO_StopServer() {
    g_cTuioServer.Stop();
    return 0;
}
