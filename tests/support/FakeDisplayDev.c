/* A stand-in for the document camera's library: the twelve functions, each
 * call recorded; FAKECAM_INIT, FAKECAM_CAMERAS and FAKECAM_NO_EXECUTE shape
 * the variants the tests load. */
#include <stdio.h>
#include <string.h>

#ifndef FAKECAM_INIT
#define FAKECAM_INIT 1
#endif
#ifndef FAKECAM_CAMERAS
#define FAKECAM_CAMERAS 1
#endif

/* Entries stand in call order, each closed by a semicolon, such as "InitDll;GetCamInfo(0);". */
static char g_calls[4096];

static void Note(const char* text) {
    /* The 2 covers the semicolon and the terminating zero. An entry that does not fit is dropped
       whole, so the buffer cannot overflow. */
    if (strlen(g_calls) + strlen(text) + 2 < sizeof(g_calls)) {
        strcat(g_calls, text);
        strcat(g_calls, ";");
    }
}

/* Hands out the live buffer, not a copy: later calls change what the pointer shows. */
const char* FakeCam_Calls(void) { return g_calls; }
void FakeCam_Clear(void) { g_calls[0] = 0; }

int VXO_InitDll(void) { Note("InitDll"); return FAKECAM_INIT; }
/* Leaves no entry in the log, unlike VXO_InitDll. */
int VXO_GetCurConNumber(void) { return FAKECAM_CAMERAS; }
int VXO_GetCamInfo(int n, void* block) {
    char b[40];
    snprintf(b, sizeof(b), "GetCamInfo(%d)", n);
    Note(b);
    /* Writes 392 bytes, so a block passed in must be at least that large; null skips the fill. */
    if (block) memset(block, 0x5A, 392);
    return FAKECAM_CAMERAS;
}
int VXO_GetAttrList(void) { return 0; }
int VXO_GetFuncList(void) { return 0; }
int VXO_GetAttrDetail(void) { return 0; }
int VXO_GetAttrStrValue(void) { return 0; }
int VXO_GetAttrIntValue(void) { return 0; }
int VXO_SetAttrStrValue(void) { return 0; }
int VXO_SetAttrIntValue(int cam, int attr, int value) {
    char b[60];
    snprintf(b, sizeof(b), "SetAttrIntValue(%d,%d,%d)", cam, attr, value);
    Note(b);
    return 1;
}
int VXO_SetAttrAdjustValue(int cam, int attr, int step) {
    char b[60];
    snprintf(b, sizeof(b), "SetAttrAdjustValue(%d,%d,%d)", cam, attr, step);
    Note(b);
    return step == 4 ? 0 : 1; /* zooming out fails */
}
#ifndef FAKECAM_NO_EXECUTE
int VXO_ExecuteFunc(void) { return 0; }
#endif
