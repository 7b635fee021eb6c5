/*
 * Turns the numbered groups of projector.dat into records, group n filling table entry n-1. In
 * each group the name, three serial settings and baud rate must be present; the first one absent
 * ends the loop and is remembered in stopKey, which decides the final log line and result. The
 * control codes are optional: their texts go through ProjectorCodeBytes, which packs hexadecimal
 * and quoted tokens into a length byte and code bytes.
 */
#include "store/ProjectorDat.h"

#include "store/CfgText.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "store/NoteIni.h"

#include <QFile>
#include <cstring>

namespace {
const char* kFn = "ReadProjectorDat";
}  // namespace

int ProjectorCodeBytes(const QString& text, PROJECTORCODE* pCode) {
    if (!pCode) return -1;
    // Cleared before parsing, so an empty text leaves length 0 and the bytes after a short code
    // are 0.
    memset(pCode, 0, sizeof(*pCode));
    QString t = text;
    // Both separators become "," before the split: "7E:30:'PWR'" gives the tokens 7E, 30 and
    // 'PWR', stored as 7E 30 50 57 52 with length 5.
    t.replace(':', ',');
    t = t.trimmed();
    if (t.isEmpty()) return 0;
    uint8_t bytes[PROJECTOR_CODE_MAX];
    int n = 0;
    bool cut = false;
    // Bytes past the limit are dropped and only set the flag, so an overlong code gives one log
    // line however many bytes are lost.
    auto Put = [&](uint8_t v) {
        if (n < PROJECTOR_CODE_MAX)
            bytes[n++] = v;
        else
            cut = true;
    };
    for (const QString& tok : t.split(',')) {  // tokens are not trimmed
        // Length alone tells the token kinds apart: up to two characters is a hexadecimal byte,
        // longer is quoted text. An empty token counts as 0, so "7E,,30" gives 7E 00 30.
        if (tok.size() <= 2) {
            bool ok = tok.isEmpty();
            const uint v = tok.isEmpty() ? 0 : tok.toUInt(&ok, 16);
            if (!ok) DebugLog(LOG_GUI, kFn, 3, "code token %s is not a hexadecimal byte, 0 is used", tok.toUtf8().constData());
            Put(static_cast<uint8_t>(ok ? v : 0));
        } else {
            // A quoted text: its characters without the first and the last.
            for (int i = 1; i + 1 < tok.size(); ++i) {
                // One character makes one byte; a character above 0xFF has no single-byte form and
                // is stored as 0, which keeps the later bytes in position.
                const ushort u = tok[i].unicode();
                Put(static_cast<uint8_t>(u > 0xFF ? 0 : u));
            }
        }
    }
    if (cut)
        DebugLog(LOG_GUI, kFn, 3, "code %s has more than %d bytes, cut", text.toUtf8().constData(), PROJECTOR_CODE_MAX);
    pCode->len = static_cast<uint8_t>(n);
    memcpy(pCode->code, bytes, static_cast<size_t>(n));
    return n;
}

int ReadProjectorDat(PROJECTORINFO* pstRecords, int* pnCount) {
    const QString path = QString::fromLocal8Bit(g_szConfigPath) + "/" + kszProjectorDat;
    if (!pstRecords || !pnCount) return -1;
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, kFn, 3, "file:%s not exists", path.toLocal8Bit().constData());
        return -1;
    }
    CIniFile ini(path);
    QString stopKey;
    for (int n = 1; n <= PROJECTOR_MAX_MODELS; ++n) {
        PROJECTORINFO& r = pstRecords[n - 1];
        // Builds the key inside the current group: for n = 3, K("Name") is "3/Name".
        auto K = [n](const char* name) { return QStringLiteral("%1/%2").arg(n).arg(QLatin1String(name)); };
        const QString name = NoteString(ini, K("Name"));
        if (name.isEmpty()) {
            stopKey = K("Name");
            break;
        }
        CopyCfgText(r.dev.szName, sizeof(r.dev.szName), name, kFn, K("Name").toUtf8().constData());
        // The three serial settings, hexadecimal texts; an empty one stops the reading.
        const struct { const char* key; QString* text; uint8_t* byte; } bits[] = {
            {"CheckBit", &r.strCheckBit, &r.dev.ucCheckBit},
            {"LenBit", &r.strLenBit, &r.dev.ucLenBit},
            {"StopBit", &r.strStopBit, &r.dev.ucStopBit},
        };
        // Carries the inner loop's break outward, since that break leaves only the loop over the
        // three settings.
        bool complete = true;
        for (const auto& bt : bits) {
            const QString v = NoteString(ini, K(bt.key));
            if (v.isEmpty()) {
                stopKey = K(bt.key);
                complete = false;
                break;
            }
            *bt.text = v;
            r.dev.ucSerialLen = 6;
            *bt.byte = static_cast<uint8_t>(v.toUInt(nullptr, 16) & 0xFF);
        }
        if (!complete) break;
        const int baud = NoteValue(ini, K("Baudrate"));
        // Only a missing or empty rate stops the reading; a text that is not a number comes back
        // as 0 and is accepted.
        if (baud == -100 || baud == -99) {
            stopKey = K("Baudrate");
            break;
        }
        r.strBaudrate = QString::number(baud);
        // Low byte first: 115200 is 0x01C200 and is stored as 00 C2 01.
        r.dev.aucBaudrate[0] = static_cast<uint8_t>(baud & 0xFF);
        r.dev.aucBaudrate[1] = static_cast<uint8_t>((baud >> 8) & 0xFF);
        r.dev.aucBaudrate[2] = static_cast<uint8_t>((baud >> 16) & 0xFF);
        // Counted before the codes are read, because a model without some of its codes is still
        // complete.
        ++*pnCount;
        r.strSupportList = NoteString(ini, K("supportlist"));
        r.supportList = r.strSupportList.split(' ');
        const struct { const char* key; QString* text; PROJECTORCODE* code; } codes[] = {
            {"PowerOn", &r.strPowerOn, &r.dev.stPowerOn},
            {"PowerOff", &r.strPowerOff, &r.dev.stPowerOff},
            {"RGBInput", &r.strRGBInput, &r.dev.stRGBInput},
            {"HDMInput", &r.strHDMInput, &r.dev.stHDMInput},
            {"StandbyNormal", &r.strStandbyNormal, &r.dev.stStandbyNormal},
            {"StandbySaving", &r.strStandbySaving, &r.dev.stStandbySaving},
            {"ECONormal", &r.strECONormal, &r.dev.stECONormal},
            {"ECOECO", &r.strECOECO, &r.dev.stECOECO},
            {"PowerUpCode", &r.strPowerUpCode, &r.dev.stPowerUpCode},
            {"CodeTimeLag", &r.strCodeTimeLag, &r.dev.stCodeTimeLag},
        };
        for (const auto& cd : codes) {
            // Read with Value, not NoteString, so a "/" inside a code is kept as part of it.
            QString v = ini.Value(K(cd.key));
            v.replace(':', ',');
            *cd.text = v;
            if (v.isEmpty()) {
                DebugLog(LOG_GUI, kFn, 3, "no %s in %s", K(cd.key).toUtf8().constData(), kszProjectorDat);
                // The caller's table may hold an earlier reading, so an absent code has to be
                // cleared explicitly.
                memset(cd.code, 0, sizeof(*cd.code));
                continue;
            }
            ProjectorCodeBytes(v, cd.code);
        }
    }
    // stopKey stays empty only when the loop ran through all the groups without a break.
    if (stopKey.isEmpty()) return 0;
    DebugLog(LOG_GUI, kFn, 3, "no %s in %s", stopKey.toUtf8().constData(), kszProjectorDat);
    return -1;
}
