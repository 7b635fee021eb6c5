// Calls of the pipeline into parts of the partner application bridge that
// are not built yet (the pen and button frames, the main-pen message, Dunmar pens).
#include "app/NotBuilt.h"
#include "pipeline/PartnerApp.h"

int APP_SendPenSignal(int, CURSORDATA) { NOT_BUILT_YET(LOG_PUB, "APP_SendPenSignal"); return -1; }
void APP_SendButtonToApp(int, int, int, int, int, int, int, int) { NOT_BUILT_YET(LOG_PUB, "APP_SendButtonToApp"); }
void APP_SendSoftButtonToApp(int, int, int, int, int, int, int, int, int, int) {
    NOT_BUILT_YET(LOG_PUB, "APP_SendSoftButtonToApp");
}
void APP_EnterSpecialStatus(int, int, int) { NOT_BUILT_YET(LOG_PUB, "APP_EnterSpecialStatus"); }
void APP_SwitchToPen(int, int, int) { NOT_BUILT_YET(LOG_PUB, "APP_SwitchToPen"); }
void WinAPP_PostMainPenMsg(int, int, int, int) { NOT_BUILT_YET(LOG_PUB, "WinAPP_PostMainPenMsg"); }
void WinAPP_SendWinMessage1595(int, int) { NOT_BUILT_YET(LOG_PUB, "WinAPP_SendWinMessage1595"); }
void Dunmar_SetPenNoSignal(int, int, int, int, int, int) { NOT_BUILT_YET(LOG_PUB, "Dunmar_SetPenNoSignal"); }
