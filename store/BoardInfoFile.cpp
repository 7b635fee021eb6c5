/*
 * Reads the numbered groups of a board-information ini file, one key at a time or as a whole
 * BOARDCOMMONINFO record. The single-key functions check the path and open the file on each call;
 * GetBoardCommonInfo opens it once and passes it to GetBoardCommonInfoFromIni, which a caller with
 * an open CIniFile can use directly. Decimal numbers go through Value, where a missing key reads
 * as -1, so a key stored as -1 counts as missing too. Fields are written as the reading proceeds,
 * so a failure can leave the record partly filled.
 */
#include "store/BoardInfoFile.h"

#include "store/CfgText.h"
#include "store/IniFile.h"
#include "store/Log.h"

#include <QFile>
#include <cstdio>
#include <cstring>

namespace {
// Drops a note that follows the value: "12 / width" gives "12". A value that itself contains a
// slash is cut there as well.
QString CutNote(QString v) {
    const int slash = v.indexOf('/');
    if (slash >= 0) v.truncate(slash);
    return v.trimmed();
}

QString Key(int nGroup, const char* szKey) { return QStringLiteral("%1/%2").arg(nGroup).arg(QLatin1String(szKey)); }

// The accessors below on one open file: missing keys read as "-1".
QString Text(const CIniFile& ini, int nGroup, const char* szKey) {
    return CutNote(ini.Value(Key(nGroup, szKey), QStringLiteral("-1")));
}

// Text that is not a decimal number, such as "0x10" or an empty value, gives 0 and not -1. Callers
// testing for -1 therefore detect an absent key, not unreadable text.
int Value(const CIniFile& ini, int nGroup, const char* szKey) {
    bool ok = false;
    const int v = Text(ini, nGroup, szKey).toInt(&ok);
    return ok ? v : 0;
}

// Takes hexadecimal text and keeps the low byte: "1F" gives 31, "1FF" gives 255. A missing key, or
// text that does not fit 16 bits, stores 0 and returns 253; the found flag is needed because no
// value is reserved for "missing" here.
int CharHex(const CIniFile& ini, int nGroup, const char* szKey, uint8_t* pucOut) {
    bool found = false;
    const QString raw = ini.Value(Key(nGroup, szKey), QString(), &found);
    const QString v = CutNote(raw);
    bool ok = false;
    const ushort u = found ? v.toUShort(&ok, 16) : 0;
    if (!ok) {
        *pucOut = 0;
        DebugLog(LOG_GUI, "GetBoardInfoCfgCharHex", 6, "(Num:%d)(%s)  %s toUShort() error", nGroup, szKey,
                 v.toUtf8().constData());
        return 253;
    }
    *pucOut = static_cast<uint8_t>(u & 0xFF);
    return 0;
}

// fn is the calling function's name, so the log line shows which request failed.
bool FileThere(const char* fn, const char* path) {
    if (!path) {
        DebugLog(LOG_GUI, fn, 6, "pszBoardInfoDatPath == NULL");
        return false;
    }
    if (!QFile::exists(QString::fromLocal8Bit(path))) {
        DebugLog(LOG_GUI, fn, 6, "file:%s not exists", path);
        return false;
    }
    return true;
}
}  // namespace

void CfgBoardInfoError(int nGroup, const char* szKey, const char* pszBoardInfoDatPath) {
    if (!pszBoardInfoDatPath) {
        DebugLog(LOG_GUI, "CfgBoardInfoError", 6, "szBoardInfoDatPath == NULL");
        return;
    }
    DebugLog(LOG_GUI, "CfgBoardInfoError", 6, "%d/%s not found in %s", nGroup, szKey ? szKey : "",
             pszBoardInfoDatPath);
}

// A null key, a missing file and a missing key all come back as -1; only the log tells a missing
// file apart.
int GetBoardInfoCfgValue(int nGroup, const char* szKey, const char* pszBoardInfoDatPath) {
    if (!szKey || !FileThere("GetBoardInfoCfgValue", pszBoardInfoDatPath)) return -1;
    return Value(CIniFile(QString::fromLocal8Bit(pszBoardInfoDatPath)), nGroup, szKey);
}

const char* GetBoardInfoCfgString(int nGroup, const char* szKey, const char* pszBoardInfoDatPath) {
    // The returned pointer refers to this buffer, one per thread. The next call on the same thread
    // overwrites it, so copy the text before asking for another key.
    static thread_local char s_acText[100];
    if (!szKey || !FileThere("GetBoardInfoCfgString", pszBoardInfoDatPath)) return nullptr;
    const QString v = Text(CIniFile(QString::fromLocal8Bit(pszBoardInfoDatPath)), nGroup, szKey);
    CopyCfgText(s_acText, sizeof(s_acText), v, "GetBoardInfoCfgString", szKey);
    return s_acText;
}

int GetBoardInfoCfgCharHex(int nGroup, const char* szKey, uint8_t* pucOut, const char* pszBoardInfoDatPath) {
    // 255 means nothing was looked up and *pucOut is untouched, whereas 253 from CharHex means it
    // was set to 0.
    if (!szKey || !pucOut || !FileThere("GetBoardInfoCfgCharHex", pszBoardInfoDatPath)) return 255;
    return CharHex(CIniFile(QString::fromLocal8Bit(pszBoardInfoDatPath)), nGroup, szKey, pucOut);
}

int GetBoardCommonInfo(int nGroup, BOARDCOMMONINFO* pstBoardInfo, const char* pszBoardInfoDatPath, bool bReadAll) {
    const char* fn = "GetBoardCommonInfo";
    if (!pstBoardInfo) {
        DebugLog(LOG_GUI, fn, 6, "pstBoardInfo == NULL");
        return -1;
    }
    if (!pszBoardInfoDatPath) {
        DebugLog(LOG_GUI, fn, 6, "pszBoardInfoDatPath == NULL");
        return -1;
    }
    if (!FileThere(fn, pszBoardInfoDatPath)) {
        DebugLog(LOG_GUI, fn, 6, "GetBoardInfoCfgString() == NULL");
        return -1;
    }
    return GetBoardCommonInfoFromIni(nGroup, pstBoardInfo, CIniFile(QString::fromLocal8Bit(pszBoardInfoDatPath)),
                                     pszBoardInfoDatPath, bReadAll);
}

// Returns 0 on success, -1 for a null pointer and -2 for a missing mandatory key or an unreadable
// special key. The values come from ini alone; the path serves only the error lines.
int GetBoardCommonInfoFromIni(int nGroup, BOARDCOMMONINFO* pstBoardInfo, const CIniFile& ini,
                              const char* pszBoardInfoDatPath, bool bReadAll) {
    const char* fn = "GetBoardCommonInfo";
    if (!pstBoardInfo || !pszBoardInfoDatPath) return -1;
    BOARDINFO& b = *pstBoardInfo;
    const QString group = QString::number(nGroup) + "/";
    // A missing text key is passed on as the text "-1", not as an empty string, and does not stop
    // the reading.
    CopyCfgText(b.acSubType, sizeof(b.acSubType), Text(ini, nGroup, "subtype"), fn, "subtype");
    CopyCfgText(b.szSerialNum, sizeof(b.szSerialNum), Text(ini, nGroup, "serialnum"), fn, "serialnum");
    CopyCfgText(b.acBomNo, sizeof(b.acBomNo), Text(ini, nGroup, "bomno"), fn, "bomno");

    // A mandatory key: missing (-1) stops the reading with -2.
    bool missing = false;
    // After the first miss the later calls return at once, so one missing key is logged and the
    // fields after it keep their earlier contents.
    auto Must = [&](const char* key, int32_t* field) {
        if (missing) return;
        const int v = Value(ini, nGroup, key);
        if (v == -1) {
            CfgBoardInfoError(nGroup, key, pszBoardInfoDatPath);
            missing = true;
            return;
        }
        *field = v;
    };
    // A key with a default for -1; reported keys also log the error.
    auto Or = [&](const char* key, int def, bool report = false) {
        const int v = Value(ini, nGroup, key);
        if (v != -1) return v;
        if (report) CfgBoardInfoError(nGroup, key, pszBoardInfoDatPath);
        return def;
    };
    // Byte fields keep their value when the key is missing.
    auto Byte = [&](const char* key, uint8_t* field) {
        // Since a missing key leaves the byte alone, the caller's earlier contents show through;
        // set up the record before the call.
        const int v = Value(ini, nGroup, key);
        if (v != -1) *field = static_cast<uint8_t>(v & 0xFF);
    };

    Must("boardtype", &b.nBoardType);
    Must("expresskey", &b.nExpressKey);
    Must("lefthotkeynum", &b.nLeftHotkeyNum);
    Must("righthotkeynum", &b.nRightHotkeyNum);
    Must("bottomhotkeynum", &b.nBottomHotkeyNum);
    Must("hotkeywidth", &b.nHotkeyWidth);
    Must("hotkeyheight", &b.nHotkeyHeight);
    Must("hotkeyinterval", &b.nHotkeyInterval);
    Must("hardkeynum", &b.nHardkeyNum);
    Must("keytype", &b.nKeyType);
    // The board type decides the next step, so a miss among the keys above has to end the reading
    // first.
    if (missing) return -2;
    // Type 7 needs no display or hotkey rectangles: their keys are not read, and those fields stay
    // as they were.
    if (b.nBoardType != 7) {
        Must("SCRX0", &b.nScrX0);
        Must("SCRY0", &b.nScrY0);
        Must("SCRX1", &b.nScrX1);
        Must("SCRY1", &b.nScrY1);
        Must("hotLX0", &b.nHotLX0);
        Must("hotLY0", &b.nHotLY0);
        Must("hotLX1", &b.nHotLX1);
        Must("hotLY1", &b.nHotLY1);
        Must("hotRX0", &b.nHotRX0);
        Must("hotRY0", &b.nHotRY0);
        Must("hotRX1", &b.nHotRX1);
        Must("hotRY1", &b.nHotRY1);
        Must("hotBX0", &b.nHotBX0);
        Must("hotBY0", &b.nHotBY0);
        Must("hotBX1", &b.nHotBX1);
        Must("hotBY1", &b.nHotBY1);
        if (missing) return -2;
    }
    b.nSpecialKey = Or("specialkey", 0);
    // Only the value 1 makes the nine hexadecimal keys mandatory; one that is missing or
    // unreadable fails the whole record. With other values aucSpecialKey is not touched.
    if (b.nSpecialKey == 1) {
        const char* keys[9] = {"leftk0", "leftk1", "leftk2", "rightk0", "rightk1", "rightk2",
                               "bottomk0", "bottomk1", "bottomk2"};
        for (int i = 0; i < 9; ++i) {
            if (CharHex(ini, nGroup, keys[i], &b.aucSpecialKey[i]) != 0) {
                CfgBoardInfoError(nGroup, keys[i], pszBoardInfoDatPath);
                return -2;
            }
        }
    }
    b.nParmNum = Or("parmnum", 0, true);
    if (b.nBoardType == 7) b.nParmNum2 = Or("parmnum2", 0, true);
    // The gains have no default, so a missing one is stored as -1. The index order is bottom,
    // right, top, left.
    b.anSideGain[0] = Value(ini, nGroup, "bottomGain");
    b.anSideGain[1] = Value(ini, nGroup, "rightGain");
    b.anSideGain[2] = Value(ini, nGroup, "topGain");
    b.anSideGain[3] = Value(ini, nGroup, "leftGain");
    b.nSupportGes = Or("supportges", 0);
    b.nGesStartY = Or("gesstartY", 0);
    b.nGesEndY = Or("gesendy", 0);
    // The short reading ends here with success; the fields below keep what the record held before.
    if (!bReadAll) return 0;

    b.nMaxPoints = Value(ini, nGroup, "maxpoints");
    // The count may stand under either key name: maxpoints is tried first, then maxpointsnum, and
    // 0 is used when both are missing.
    if (b.nMaxPoints == -1) b.nMaxPoints = Or("maxpointsnum", 0);
    b.nMirroring = Or("mirroring", 0);
    b.nNoDriverKx = Or("nodriverkx", 4096);
    b.nNoDriverKy = Or("nodriverky", 4096);
    b.nNoDriverXOff = Or("nodriverxoff", 0);
    b.nNoDriverYOff = Or("nodriveryoff", 0);
    b.ucUartAreaNum = static_cast<uint8_t>(Or("uartareanum", 0) & 0xFF);
    Byte("nlport", &b.ucNlPort);
    Byte("nlpin", &b.ucNlPin);
    Byte("i2ctype", &b.ucI2cType);
    Byte("sclport", &b.ucSclPort);
    Byte("sclpin", &b.ucSclPin);
    Byte("sdaport", &b.ucSdaPort);
    Byte("sdapin", &b.ucSdaPin);
    // The second gesture range has no keys of its own here; it repeats the first, which must
    // already have been read above.
    b.nGesStartY2 = b.nGesStartY;
    b.nGesEndY2 = b.nGesEndY;
    Byte("sinport", &b.ucSinPort);
    Byte("sinpin", &b.ucSinPin);
    Byte("ackport", &b.ucAckPort);
    Byte("ackpin", &b.ucAckPin);
    Byte("ledport", &b.ucLedPort);
    Byte("ledpin", &b.ucLedPin);
    b.ucSupportPen = static_cast<uint8_t>(Or("supportpen", 0) & 0xFF);
    Byte("penreserve", &b.ucPenReserve);
    b.cDeviceType = static_cast<int8_t>(Or("devicetype", 0));
    b.cTouchWidthSupport = static_cast<int8_t>(Or("touchwidthsupport", 0));
    b.cUartMsgSupport = static_cast<int8_t>(Or("uartmsgsupport", 0));
    b.sScreenLeft = static_cast<int16_t>(Or("screenleft", 0));
    b.sScreenRight = static_cast<int16_t>(Or("screenright", 0));
    b.sScreenTop = static_cast<int16_t>(Or("screentop", 0));
    b.sScreenBottom = static_cast<int16_t>(Or("screenbottom", 0));
    b.sX10mmDistance = static_cast<int16_t>(Or("x10mmdistance", 0));
    b.sY10mmDistance = static_cast<int16_t>(Or("y10mmdistance", 0));
    Byte("uartrcvport", &b.ucUartRcvPort);
    Byte("uartrcvpin", &b.ucUartRcvPin);
    Byte("uartsndport", &b.ucUartSndPort);
    Byte("uartsndpin", &b.ucUartSndPin);
    b.sXPixelRatio = static_cast<int16_t>(Or("xPixelRatio", 16));
    b.sYPixelRatio = static_cast<int16_t>(Or("yPixelRatio", 9));
    b.sPenRange = static_cast<int16_t>(Or("penRange", 100));
    b.sEraserRange = static_cast<int16_t>(Or("eraserRange", 750));
    int extra = Or("extranum", 0);
    if (extra < 0) extra = 0;
    if (extra > static_cast<int>(sizeof(b.aucExtraGenParm))) {
        DebugLog(LOG_GUI, fn, 3, "%sextranum = %d: the record holds %d extra parameters, the rest is ignored",
                 group.toUtf8().constData(), extra, static_cast<int>(sizeof(b.aucExtraGenParm)));
        extra = static_cast<int>(sizeof(b.aucExtraGenParm));
    }
    // extra now lies within 0..8036, which keeps the clearing and the index k below inside the
    // array. Bytes from extra onwards are not cleared.
    b.nExtraGenParmNum = extra;
    // P0 .. P(extra-1), a missing one 0: the keys the group holds are walked
    // once, so a large count costs no more than the file's own size
    memset(b.aucExtraGenParm, 0, static_cast<size_t>(extra));
    for (const QString& key : ini.ChildKeys(QString::number(nGroup))) {
        if (key.size() < 2 || (key[0] != 'P' && key[0] != 'p')) continue;
        bool ok = false;
        const int k = key.midRef(1).toInt(&ok);
        // Comparing the number's own spelling leaves one accepted form per index. With extranum 4,
        // P3 is stored, P4 is out of range, and P03 or P+3 is skipped although it parses as 3.
        if (!ok || k < 0 || k >= extra || QString::number(k) != key.mid(1)) continue;
        const int v = Value(ini, nGroup, key.toLatin1().constData());
        // Values are cut to their low byte, so 300 is stored as 44.
        b.aucExtraGenParm[k] = static_cast<uint8_t>(v == -1 ? 0 : (v & 0xFF));
    }
    return 0;
}
