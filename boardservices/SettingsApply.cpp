/*
 * Hands stored settings to the screens, the boards and the TUIO output; the settings must have
 * been read beforehand, as nothing here loads them.
 */
#include "boardservices/SettingsApply.h"

#include "boardservices/TuioService.h"
#include "devices/DeviceRequests.h"
#include "pipeline/Screens.h"
#include "store/Log.h"
#include "store/ServerConfig.h"

void Settings_ApplyScreens() { GetScreenInfo(); }

void Settings_ApplyPSThreshold() {
    DebugLog(LOG_GUI, "ReadCfgField", 6, " Call SetPSThreshold_Start(%d, 0) to set PSThreshold",
             g_stCfgPSParam.threshold);
    SetPSThreshold_Start(g_stCfgPSParam.threshold, 0);
}

void Settings_ApplyTuio() {
    const CFGTUIO& t = g_stCfgTUIO;
    // Any value but 0 or 1 falls through, leaving a running server untouched.
    if (t.enabletuio == 0)
        TUIO_StopServer();
    else if (t.enabletuio == 1)
        TUIO_StartServer(t.IP, t.port);
}

void Settings_ApplyAll() {
    Settings_ApplyScreens();
    Settings_ApplyPSThreshold();
    Settings_ApplyTuio();
}
