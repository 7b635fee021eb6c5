// Flash information of a board turned into its connection and hotkey records.
#include "app/Log.h"
#include "devices/HidScan.h"

#include <cstdio>
#include <cstring>
#include <string>

void OEM_FlashInfoToBoardInfo(const BOARDINFO* b, CONNECTINFO* c, HOTKEYINFO* h) {
    if (!b || !c || !h) return;
    h->expressKey = b->nExpressKey;
    if (b->nLeftHotkeyNum != 0 || b->nRightHotkeyNum != 0 || b->nBottomHotkeyNum != 0) h->CheckKey = 1;
    h->nHasLeftKey = b->nLeftHotkeyNum;
    h->nHasRightKey = b->nRightHotkeyNum;
    h->nHasLevelKey = b->nBottomHotkeyNum;
    h->nWidth = b->nHotkeyWidth;
    h->nHeight = b->nHotkeyHeight;
    h->nInterval = b->nHotkeyInterval;
    // the sub-type text (at most its 20 bytes) read as a decimal number
    char sub[sizeof(b->acSubType) + 1] = {0};
    memcpy(sub, b->acSubType, sizeof(b->acSubType));
    long v = 0;
    for (const char* p = sub; *p >= '0' && *p <= '9' && v < 100000000; ++p) v = v * 10 + (*p - '0');
    c->subType = static_cast<int>(v);
    // SN: the sub-type up to its first blank, "-", the serial number; 29 characters at most
    char head[sizeof(sub)] = {0};
    for (size_t i = 0; i < sizeof(b->acSubType) && sub[i] && sub[i] != ' '; ++i) head[i] = sub[i];
    char sn[sizeof(b->szSerialNum) + 1] = {0};
    memcpy(sn, b->szSerialNum, sizeof(b->szSerialNum));
    std::string text = std::string(head) + "-" + sn;
    if (text.size() > 29) text.resize(29);
    memset(c->SN, 0, 46);
    memcpy(c->SN, text.data(), text.size());
    // the BOM number in the 16 characters after the first 30
    memcpy(c->SN + 30, b->acBomNo, strnlen(b->acBomNo, 15));
    DebugLog(LOG_COM, "OEM_FlashInfoToBoardInfo", 6, "subType[%d], SN[%s], BOM[%s]", c->subType, c->SN, c->SN + 30);
}
