// The model tables and hotkey layout templates from their data files. Every
// count and index from a file is bounded before it touches a table.
#include "maintenance/BoardModels.h"

#include "store/BoardInfoFile.h"
#include "store/Folders.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "pipeline/HotkeyStrip.h"

#include <QFile>
#include <cstring>
#include <memory>

namespace {
// Loads board models and hotkey layouts from two ini-style data files into global tables, one ini
// group per record. Each reader empties its tables first, fills a scratch record, checks it and
// copies it in only when it passes, so one bad group costs only itself. The board type selects the
// model table, and BoardModel_Table gives read access to it. Both readers return the number of
// records taken, or -1 when the file is missing.
std::vector<BOARDINFO> g_avBoardModel[BOARDMODEL_TABLE_NUM];

// A value cut at its "/" comment and trimmed.
QString CutNote(QString v) {
    // Everything from the first slash on is dropped, so "12 / note" becomes "12" and a value can't
    // contain a slash itself.
    const int slash = v.indexOf('/');
    if (slash >= 0) v.truncate(slash);
    return v.trimmed();
}

// "1,2,3" into at most max bytes (each value 0..255). The number of bytes, or
// -1 for a value that is not a byte.
int ParseByteList(const QString& text, uint8_t* out, int max, const char* fn, const QString& key) {
    const QString t = CutNote(text);
    // An empty list is valid and leaves the output bytes as the caller set them.
    if (t.isEmpty()) return 0;
    const QStringList parts = t.split(',');
    int n = 0;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.trimmed().toInt(&ok);
        // An empty item fails as well, so "1,,3" gives -1. Bytes before the bad one are already
        // written, so the caller must discard the record.
        if (!ok || v < 0 || v > 255) return -1;
        if (n >= max) {
            DebugLog(LOG_GUI, fn, 3, "  %s holds more than %d bytes, the rest is ignored", key.toUtf8().constData(),
                     max);
            break;
        }
        out[n++] = static_cast<uint8_t>(v);
    }
    return n;
}

// A count of used private bytes bounded to 0..30.
int32_t BoundParmNum(int32_t v, const char* fn, int group, const char* key) {
    // Out of range values are pulled to the nearer end: 40 becomes 30 and -2 becomes 0.
    if (v >= 0 && v <= 30) return v;
    DebugLog(LOG_GUI, fn, 3, "  %d/%s = %d: 0..30 private bytes, %d used", group, key, v, v < 0 ? 0 : 30);
    return v < 0 ? 0 : 30;
}

// One strip's slot text into the template: "K0.K1.K3" per slot, "-" empty.
// The number of keys, -1 for a bad slot.
int ParseStrip(const QString& text, KEYINFO& k, int first, const char* fn, const QString& key) {
    // Runs of spaces count as one separator, so an empty slot needs its "-" to keep the later
    // slots in place.
    const QStringList cells = CutNote(text).split(' ', Qt::SkipEmptyParts);
    int keys = 0;
    for (int i = 0; i < cells.size(); ++i) {
        // Each strip owns 50 entries of the shared arrays; a 51st slot would land in the next
        // strip's range.
        if (i >= 50) {
            DebugLog(LOG_GUI, fn, 3, "  %s has more than 50 slots, the rest is ignored", key.toUtf8().constData());
            break;
        }
        if (cells[i] == "-") continue;
        const QStringList codes = cells[i].split('.');
        if (codes.size() != 3) return -1;
        uint8_t c[3];
        for (int j = 0; j < 3; ++j) {
            bool ok = false;
            const uint v = codes[j].toUInt(&ok, 16);
            // The length test also refuses forms that would convert, such as "0x1" or "001".
            if (!ok || v > 0xFF || codes[j].size() > 2) return -1;
            c[j] = static_cast<uint8_t>(v);
        }
        // The sequence number restarts at 1 in each strip. The third slot of the strip that begins
        // at 50 goes to entry 52 with number 3.
        const int slot = first + i;
        k.nSeqNo[slot] = i + 1;
        k.K0[slot] = c[0];
        k.K1[slot] = c[1];
        k.K3[slot] = c[2];
        // Empty slots are not counted, so the result can be smaller than the last sequence number.
        ++keys;
    }
    return keys;
}
}  // namespace

// Several types may share a table: 8, 16 and 17 all use table 5. The reader indexes the tables
// with any result that isn't negative, so a new case must stay below BOARDMODEL_TABLE_NUM.
int BoardModel_TableOfType(int nBoardType) {
    switch (nBoardType) {
    case 0: return 0;
    case 1: case 10: case 12: return 1;
    case 2: return 2;
    case 3: return 3;
    case 7: return 4;
    case 8: case 16: case 17: return 5;
    case 11: return 6;
    case 13: return 7;
    case 15: return 8;
    default: return -1;
    }
}

// An index out of range gives a shared empty list, so callers can loop without a check. The
// reference is to the live table, and a reset or new read invalidates pointers to its elements.
const std::vector<BOARDINFO>& BoardModel_Table(int nTable) {
    static const std::vector<BOARDINFO> empty;
    return nTable >= 0 && nTable < BOARDMODEL_TABLE_NUM ? g_avBoardModel[nTable] : empty;
}

void BoardModels_Reset() {
    for (auto& t : g_avBoardModel) {
        t.clear();
        // clear() alone keeps the capacity; this asks for the memory back.
        t.shrink_to_fit();
    }
}

int BoardModels_Read(const char* szPath) {
    const char* fn = "BoardModels_Read";
    // Done before the file check, so a missing file leaves empty tables and not the previous
    // models.
    BoardModels_Reset();
    if (!szPath || !QFile::exists(QString::fromLocal8Bit(szPath))) {
        DebugLog(LOG_GUI, fn, 3, "file:%s not exists", szPath ? szPath : "(null)");
        return -1;
    }
    const CIniFile ini(QString::fromLocal8Bit(szPath));
    const QStringList groups = ini.ChildGroups();
    int taken = 0, seen = 0;
    auto rec = std::make_unique<BOARDINFO>();
    for (const QString& g : groups) {
        bool ok = false;
        const int n = g.toInt(&ok);
        // Converting back must give the same text, which refuses "007" or "+7". The keys built
        // from n below then name this very group.
        if (!ok || n < 0 || QString::number(n) != g) {
            DebugLog(LOG_GUI, fn, 3, "  group [%s] is not a model number, ignored", g.toUtf8().constData());
            continue;
        }
        // Counts the numbered groups met, including those dropped later, so it limits the work and
        // not just the result.
        if (++seen > BOARDMODEL_MAX_GROUPS) {
            DebugLog(LOG_GUI, fn, 3, "  more than %d models, the rest is ignored", BOARDMODEL_MAX_GROUPS);
            break;
        }
        // The record is reused, so without this a model could inherit values from the one before.
        memset(rec.get(), 0, sizeof(BOARDINFO));
        if (GetBoardCommonInfoFromIni(n, rec.get(), ini, szPath, true) != 0) {
            DebugLog(LOG_GUI, fn, 3, "  model %d lacks a mandatory key, dropped", n);
            continue;
        }
        const int table = BoardModel_TableOfType(rec->nBoardType);
        if (table < 0) {
            DebugLog(LOG_GUI, fn, 3, "  model %d (%s): board type %d has no model table, dropped", n, rec->acSubType,
                     rec->nBoardType);
            continue;
        }
        if (g_avBoardModel[table].size() >= BOARDMODEL_MAX) {
            DebugLog(LOG_GUI, fn, 3, "  model %d (%s): table %d holds %d models already, dropped", n, rec->acSubType,
                     table, BOARDMODEL_MAX);
            continue;
        }
        // The count comes from its own key and is not compared with the number of bytes parsed
        // below.
        rec->nParmNum = BoundParmNum(rec->nParmNum, fn, n, "parmnum");
        rec->nParmNum2 = BoundParmNum(rec->nParmNum2, fn, n, "parmnum2");
        const QString keyParm = QStringLiteral("%1/parm").arg(n), keyParm2 = QStringLiteral("%1/parm2").arg(n);
        if (ParseByteList(ini.Value(keyParm), rec->aucParm, 30, fn, keyParm) < 0 ||
            ParseByteList(ini.Value(keyParm2), rec->aucParm2, 30, fn, keyParm2) < 0) {
            DebugLog(LOG_GUI, fn, 3, "  model %d: a private byte is not 0..255, dropped", n);
            continue;
        }
        g_avBoardModel[table].push_back(*rec);
        ++taken;
    }
    DebugLog(LOG_GUI, fn, 6, "  %d models read from %s", taken, szPath);
    return taken;
}

int HotkeyLayouts_Read(const char* szPath) {
    const char* fn = "HotkeyLayouts_Read";
    memset(g_stHotkeyLayoutTemplate, 0, sizeof(g_stHotkeyLayoutTemplate));
    if (!szPath || !QFile::exists(QString::fromLocal8Bit(szPath))) {
        DebugLog(LOG_GUI, fn, 3, "file:%s not exists", szPath ? szPath : "(null)");
        return -1;
    }
    const CIniFile ini(QString::fromLocal8Bit(szPath));
    int taken = 0;
    auto k = std::make_unique<KEYINFO>();
    for (const QString& g : ini.ChildGroups()) {
        // Unlike the model limit, this counts accepted layouts only, so dropped ones take no room.
        if (taken >= HOTKEY_TEMPLATE_NUM) {
            DebugLog(LOG_GUI, fn, 3, "  more than %d layouts, the rest is ignored", HOTKEY_TEMPLATE_NUM);
            break;
        }
        const QByteArray name = g.toUtf8();
        memset(k.get(), 0, sizeof(KEYINFO));
        bool ok = false;
        k->nType = CutNote(ini.Value(g + "/type")).toInt(&ok);
        // Zero is refused because the zeroed, unused templates carry it too.
        if (!ok || k->nType == 0) {
            DebugLog(LOG_GUI, fn, 3, "  layout [%s]: no layout id, dropped", name.constData());
            continue;
        }
        const char* strips[3] = {"left", "right", "bottom"};
        int32_t* nums[3] = {&k->nLeftNum, &k->nRightNum, &k->nBottomNum};
        bool bad = false;
        for (int s = 0; s < 3 && !bad; ++s) {
            const QString key = g + "/" + strips[s];
            // The strips start at entries 0, 50 and 100, in the order of both arrays above.
            const int n = ParseStrip(ini.Value(key), *k, s * 50, fn, key);
            if (n < 0) bad = true;
            else *nums[s] = n;
        }
        if (bad) {
            DebugLog(LOG_GUI, fn, 3, "  layout [%s]: a slot is not K0.K1.K3 in hexadecimal, dropped", name.constData());
            continue;
        }
        k->nTotalNum = k->nLeftNum + k->nRightNum + k->nBottomNum;
        // Accepted layouts are packed from the front, so a dropped one leaves no gap.
        g_stHotkeyLayoutTemplate[taken++] = *k;
    }
    DebugLog(LOG_GUI, fn, 6, "  %d layouts read from %s", taken, szPath);
    return taken;
}

// Needs g_szConfigPath to be set. The results are not checked, so a missing models file does not
// keep the layouts from being read.
void BoardModels_ReadDataFiles() {
    const QByteArray dir = QByteArray(g_szConfigPath) + "/";
    BoardModels_Read((dir + kszBoardModelsDat).constData());
    HotkeyLayouts_Read((dir + kszHotkeyLayoutsDat).constData());
}
