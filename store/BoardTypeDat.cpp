// ir_usb.dat and multi_ir.dat into the board type tables; the
// auto-calibration keys of serverconfig.dat; the data-file error box.
#include "store/CfgText.h"
#include "store/ConfigAccess.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "store/NoteIni.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "platform/Prompt.h"

#include <QFile>
#include <QSaveFile>
#include <cstring>

// Row n-1 holds group n of ir_usb.dat. No count is kept beside the table, and rows past the last
// group read keep what they held, which is zero after DataFiles_ResetTables.
IRUSBTYPEINFO IRUSBTypeInfo[IRUSB_MAX_TYPES];
// Once set, later reads with bad keys only log them; DataFiles_ResetTables clears it so that the
// box can appear again.
int g_nIRUSBErrorBoxShown = 0;
MULTIIRTYPEINFO MultiIRTypeInfo[MULTIIR_MAX_TYPES];
// Rows filled from the start of MultiIRTypeInfo by the latest ReadMultiIRDat; rows at or above
// this index do not belong to that read.
int g_nMultiIRTypeNum = 0;

namespace {
QString DataFilePath(const char* name) { return QString::fromLocal8Bit(g_szConfigPath) + "/" + name; }

// A count from a file bounded to 0..max; a larger one is logged and cut.
int BoundCount(int v, int max, const char* fn, const QString& key) {
    if (v > max) {
        DebugLog(LOG_GUI, fn, 3, "  %s = %d is more than the table holds, %d are used", key.toUtf8().constData(), v,
                 max);
        return max;
    }
    return v;
}
}  // namespace

void ShowCfgErrorBox(const QString& text) {
    Plat_ShowBox(QMessageBox::Warning, GetLangStr(671), text, QMessageBox::Ok, QMessageBox::Ok);
}

// Walks the groups 1, 2, 3 and so on until one has no type. Returns -1 only when the file does not
// exist; bad keys still give 0, with the fallback stored in the row and the user told by the box.
int ReadIRUSBDat() {
    const char* fn = "ReadIRUSBDat";
    const QString path = DataFilePath(kszIrUsbDat);
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, fn, 3, "file:%s not exists", path.toLocal8Bit().constData());
        return -1;
    }
    CIniFile ini(path);
    bool error = false;
    // One key with its fallbacks: missing is an error; empty is an error unless emptyValue is kept.
    auto Get = [&](int n, const char* name, int fallback, bool keepEmpty) {
        const QString key = QStringLiteral("%1/%2").arg(n).arg(QLatin1String(name));
        const int v = NoteValue(ini, key);
        // -100 stands for a missing key and -99 for an empty one. With keepEmpty the -99 itself
        // lands in the field: an empty lefthotkeynum stores -99, while a missing one stores 0 and
        // raises the error flag.
        if (v == -100 || (v == -99 && !keepEmpty)) {
            DebugLog(LOG_GUI, fn, 3, "Get %s error!!", key.toUtf8().constData());
            error = true;
            return fallback;
        }
        return v;
    };
    for (int n = 1; n <= IRUSB_MAX_TYPES; ++n) {
        const QString typeKey = QStringLiteral("%1/type").arg(n);
        const QString type = NoteString(ini, typeKey);
        // The groups must be numbered without gaps: if 3/type is missing or empty, group 4 is not
        // looked at.
        if (type.isEmpty()) {
            DebugLog(LOG_GUI, fn, 3, "no %s in ir_usb.dat", typeKey.toUtf8().constData());
            break;
        }
        IRUSBTYPEINFO& r = IRUSBTypeInfo[n - 1];
        bool ok = false;
        // The type is hexadecimal, so "1A" is stored as 26. A text that does not parse leaves type
        // 0, yet the row is kept and its other keys are still read.
        r.type = type.toInt(&ok, 16);
        if (!ok) {
            DebugLog(LOG_GUI, fn, 3, "Get %s error!!", typeKey.toUtf8().constData());
            error = true;
            r.type = 0;
        }
        r.expresskey = Get(n, "expresskey", 0, false);
        r.leftkeynum = Get(n, "lefthotkeynum", 0, true);
        r.rightkeynum = Get(n, "righthotkeynum", 0, true);
        r.levelkeynum = Get(n, "levelhotkeynum", 0, true);
        r.width = Get(n, "width", 60, false);
        r.height = Get(n, "height", 60, false);
        r.interval = Get(n, "interval", 10, false);
    }
    // The flag gathers errors over all groups, so one box after the loop covers the whole file
    // instead of one box per key.
    if (error && !g_nIRUSBErrorBoxShown) {
        g_nIRUSBErrorBoxShown = 1;
        ShowCfgErrorBox(GetLangStr(563) + ": " + kszIrUsbDat + GetLangStr(405));
    }
    return 0;
}

// Fills the rows in place. A missing integer key leaves its field as it was, so after an earlier
// read the old number stays unless DataFiles_ResetTables ran in between.
int ReadMultiIRDat() {
    const char* fn = "ReadMultiIRDat";
    const QString path = DataFilePath(kszMultiIrDat);
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, fn, 3, "   file:%s not exists!!!", path.toLocal8Bit().constData());
        return -1;
    }
    CIniFile ini(path);
    g_nMultiIRTypeNum = 0;
    for (int n = 1; n <= MULTIIR_MAX_TYPES; ++n) {
        auto K = [n](const QString& name) { return QStringLiteral("%1/").arg(n) + name; };
        // A missing int key is logged and leaves its field; empty keys give -99.
        auto Int = [&](const QString& name, int* field) {
            const QString key = K(name);
            const int v = NoteValue(ini, key);
            if (v == -100) {
                DebugLog(LOG_GUI, fn, 6, "Get %s error", key.toUtf8().constData());
                return;
            }
            *field = v;
        };
        const QString subtypeKey = K("subtype");
        const QString subtype = NoteString(ini, subtypeKey);
        if (subtype.isEmpty()) {
            DebugLog(LOG_GUI, fn, 3, "no %s in multi_ir.dat", subtypeKey.toUtf8().constData());
            break;
        }
        // Counted before the remaining keys are read, so a group with missing keys is still a
        // valid row.
        ++g_nMultiIRTypeNum;
        MULTIIRTYPEINFO& r = MultiIRTypeInfo[n - 1];
        CopyCfgText(r.subtype, sizeof(r.subtype), subtype, fn, subtypeKey.toUtf8().constData());
        // Splitting an empty text gives a list with one empty entry, not an empty list, and two
        // spaces in a row also give an empty entry.
        r.supportList = NoteString(ini, K("supportlist")).split(' ');
        Int("totalrecvnum", &r.totalRecvNum);
        Int("totalsendnum", &r.totalSendNum);
        // Cleared first because Int skips a missing key: without this line the row would keep the
        // mirroring of an earlier read.
        r.mirroring = 0;
        Int("mirroring", &r.mirroring);
        Int("bottomstart", &r.bottomStart);
        Int("bottomend", &r.bottomEnd);
        Int("rightstart", &r.rightStart);
        Int("rightend", &r.rightEnd);
        Int("topstart", &r.topStart);
        Int("topend", &r.topEnd);
        Int("leftstart", &r.leftStart);
        Int("leftend", &r.leftEnd);
        Int("bottomrecvnum", &r.bottomRecvNum);
        Int("rightrecvnum", &r.rightRecvNum);
        Int("toprecvnum", &r.topRecvNum);
        Int("leftrecvnum", &r.leftRecvNum);
        Int("bottompcbnum", &r.bottomPcbNum);
        Int("rightpcbnum", &r.rightPcbNum);
        Int("toppcbnum", &r.topPcbNum);
        Int("leftpcbnum", &r.leftPcbNum);
        // The four counts are cut before the sides table below copies them by value; the loops
        // over that table index arrays of MULTIIR_MAX_PCBS entries.
        r.bottomPcbNum = BoundCount(r.bottomPcbNum, MULTIIR_MAX_PCBS, fn, K("bottompcbnum"));
        r.rightPcbNum = BoundCount(r.rightPcbNum, MULTIIR_MAX_PCBS, fn, K("rightpcbnum"));
        r.topPcbNum = BoundCount(r.topPcbNum, MULTIIR_MAX_PCBS, fn, K("toppcbnum"));
        r.leftPcbNum = BoundCount(r.leftPcbNum, MULTIIR_MAX_PCBS, fn, K("leftpcbnum"));
        // Each entry pairs a side's key prefix with its count and with pointers into r, so one
        // loop fills all four sides.
        const struct { const char* side; int count; int* start; int* end; } sides[] = {
            {"bottom", r.bottomPcbNum, r.bottomPcbStart, r.bottomPcbEnd},
            {"right", r.rightPcbNum, r.rightPcbStart, r.rightPcbEnd},
            {"top", r.topPcbNum, r.topPcbStart, r.topPcbEnd},
            {"left", r.leftPcbNum, r.leftPcbStart, r.leftPcbEnd},
        };
        for (const auto& sd : sides) {
            // Keys count from 1 and arrays from 0: toppcbstart2 goes to topPcbStart[1]. An empty
            // count key arrives as -99, and the loop then does not run.
            for (int k = 1; k <= sd.count; ++k) {
                Int(QStringLiteral("%1pcbstart%2").arg(QLatin1String(sd.side)).arg(k), &sd.start[k - 1]);
                Int(QStringLiteral("%1pcbend%2").arg(QLatin1String(sd.side)).arg(k), &sd.end[k - 1]);
            }
        }
        // The cut value is stored back, so later users of totalRecvNum also stay within the three
        // range arrays.
        r.totalRecvNum = BoundCount(r.totalRecvNum, MULTIIR_MAX_RANGES, fn, K("totalrecvnum"));
        for (int k = 1; k <= r.totalRecvNum; ++k) {
            Int(QStringLiteral("startid%1").arg(k), &r.rangeStart[k - 1]);
            Int(QStringLiteral("endid%1").arg(k), &r.rangeEnd[k - 1]);
            // Both ends belong to the range: 33 to 64 gives 32, and equal ends give 1.
            r.rangeSize[k - 1] = r.rangeEnd[k - 1] - r.rangeStart[k - 1] + 1;
        }
        r.totalSendNum2 = r.totalSendNum;
    }
    return 0;
}

// Writes the eight entries of g_stAutoCalInfo to the groups Auto1 to Auto8. Returns 0 when
// written, 1 when Sync fails and -1 when the file does not exist, in which case nothing is
// created.
int SaveAutoCalInfo() {
    const char* fn = "SaveAutoCalInfo";
    const QString path = DataFilePath("serverconfig.dat");
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, fn, 3, "%s not exits", path.toLocal8Bit().constData());
        return -1;
    }
    SetCfgDirAttr(g_szConfigPath, 0);
    CIniFile ini(path);
    DebugLog(LOG_GUI, fn, 6, "SaveAutoCalInfo!!!!");
    for (int n = 1; n <= 8; ++n) {
        const BOARDCALINFO& e = g_stAutoCalInfo[n - 1];
        // strnlen stops at the field size, so a serial that fills SN without a terminating zero is
        // not read past its end.
        ini.SetValue(QStringLiteral("Auto%1/name").arg(n),
                     QString::fromUtf8(e.SN, static_cast<int>(strnlen(e.SN, sizeof(e.SN)))));
        // Groups count from 1 but points from 0: Auto2/px16 comes from
        // g_stAutoCalInfo[1].points[16].x.
        for (int i = 0; i < 17; ++i) {
            ini.SetValue(QStringLiteral("Auto%1/px%2").arg(n).arg(i), e.points[i].x);
            ini.SetValue(QStringLiteral("Auto%1/py%2").arg(n).arg(i), e.points[i].y);
        }
    }
    const bool ok = ini.Sync();
    // Called before ok is tested, so a failed write also ends with the attribute call that pairs
    // with the one above.
    SetCfgDirAttr(g_szConfigPath, 1);
    if (!ok) {
        DebugLog(LOG_GUI, fn, 3, "write %s failed", path.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

// Brings the tables back to their state before any read, including the box latch and
// HotkeySolutionTable.
void DataFiles_ResetTables() {
    memset(IRUSBTypeInfo, 0, sizeof(IRUSBTypeInfo));
    g_nIRUSBErrorBoxShown = 0;
    // These rows hold a Qt list, whose internals a memset over the whole struct would destroy, so
    // the fields are cleared one by one. A field added to MULTIIRTYPEINFO needs its own line here.
    for (MULTIIRTYPEINFO& r : MultiIRTypeInfo) {
        r.supportList.clear();
        memset(r.subtype, 0, sizeof(r.subtype));
        r.totalRecvNum = r.totalSendNum = r.totalSendNum2 = r.mirroring = 0;
        memset(r.rangeSize, 0, sizeof(r.rangeSize));
        memset(r.rangeStart, 0, sizeof(r.rangeStart));
        memset(r.rangeEnd, 0, sizeof(r.rangeEnd));
        r.bottomStart = r.bottomEnd = r.rightStart = r.rightEnd = r.topStart = r.topEnd = r.leftStart = r.leftEnd = 0;
        r.bottomPcbNum = r.rightPcbNum = r.topPcbNum = r.leftPcbNum = 0;
        r.bottomRecvNum = r.rightRecvNum = r.topRecvNum = r.leftRecvNum = 0;
        // The loop variable is a plain pointer, so the array size has to be spelled out; sizeof(a)
        // would give only the size of a pointer.
        for (int* a : {r.bottomPcbStart, r.bottomPcbEnd, r.rightPcbStart, r.rightPcbEnd, r.topPcbStart, r.topPcbEnd,
                       r.leftPcbStart, r.leftPcbEnd})
            memset(a, 0, sizeof(int) * MULTIIR_MAX_PCBS);
    }
    g_nMultiIRTypeNum = 0;
    memset(HotkeySolutionTable, 0, sizeof(HotkeySolutionTable));
}
