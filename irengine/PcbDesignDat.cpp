// commpcb.dat and pcbdesign.dat into the PCB design tables of the IR engine.
#include "irengine/PcbDesignDat.h"

#include "store/CfgText.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "store/Log.h"
#include "store/NoteIni.h"
#include "irengine/PcbDesign.h"

#include <QFile>
#include <cstring>
#include <memory>

namespace {
// Reads two ini files with numbered groups from the configuration folder into the global tables
// g_cCommPcb and g_cPcbDesign. Both readers walk a fixed range of group numbers, so gaps in the
// numbering are allowed and a group without a name is skipped. The values of a group are fetched
// and logged first; then the name length and the room in the table are checked, and what passes
// goes to the add method of the table. Neither reader empties its table beforehand. A design
// refers to its shared PCB kind by name, and that name is not looked up here.
QString DataFilePath(const char* name) { return QString::fromLocal8Bit(g_szConfigPath) + "/" + name; }

// A name the tables can hold (1 to 19 bytes); a longer one is logged and dropped.
bool NameUsable(const QByteArray& name, const char* fn, const char* file, int n) {
    // The size counts UTF-8 bytes, since both readers convert the name with toUtf8; a name with
    // non-ASCII letters therefore reaches the limit with fewer characters. One byte of
    // PCB_NAME_SIZE is left for the terminating zero.
    if (name.size() < PCB_NAME_SIZE) return true;
    DebugLog(LOG_GUI, fn, 3, "  %s group %d: name %s is longer than %d bytes, dropped", file, n, name.constData(),
             PCB_NAME_SIZE - 1);
    return false;
}

// A scan sequence value: side v mod 4, direction v div 4; missing, empty or
// outside 0..7 gives side i in list order.
void ScanSeq(int v, int i, int32_t* side, int32_t* dir, const char* fn, const char* key) {
    // These two results of NoteValue stand for a key without a usable value, so the default is
    // taken silently. A value that is present but out of range is logged further down.
    if (v == -100 || v == -99) {
        *side = i;
        *dir = 0;
        return;
    }
    // A valid value packs two settings: 6 gives side 6 % 4 = 2 and direction 6 / 4 = 1, while 2
    // gives the same side with direction 0. Negative values have to be stopped here, because % and
    // / could turn them into a negative side or direction.
    if (v < 0 || v > 7) {
        DebugLog(LOG_GUI, fn, 3, "  %s = %d is not a side 0..3 (4..7 reversed), side %d is used", key, v, i);
        *side = i;
        *dir = 0;
        return;
    }
    *side = v % 4;
    *dir = v / 4;
}
}  // namespace

int ReadCommPcbDat() {
    const char* fn = "ReadCommPcbDat";
    const QString path = DataFilePath(kszCommPcbDat);
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, fn, 3, "file:%s not exists!!!", path.toLocal8Bit().constData());
        return -1;
    }
    CIniFile ini(path);
    DebugLog(LOG_GUI, fn, 6, "  COMMON PCB Info:");
    // Group numbers run from 1 to 50. An empty name skips its number without ending the loop, so
    // groups 1, 2 and 7 alone are all found.
    for (int n = 1; n <= 50; ++n) {
        const QByteArray name = NoteString(ini, QStringLiteral("%1/name").arg(n)).toUtf8();
        if (name.isEmpty()) continue;
        const double interval = NoteDouble(ini, QStringLiteral("%1/interval").arg(n));
        const int rcv = NoteValue(ini, QStringLiteral("%1/rcvnum").arg(n));
        const int snd = NoteValue(ini, QStringLiteral("%1/sndnum").arg(n));
        DebugLog(LOG_GUI, fn, 6, "      Num%d, CommPcbName:%s, Interval:%f, RcvNum:%d, SndNum:%d", n, name.constData(),
                 interval, rcv, snd);
        if (!NameUsable(name, fn, kszCommPcbDat, n)) continue;
        // A full table still lets a group through when its name is already known, because that
        // group needs no new entry. The record filled by the lookup is not used; the return value
        // alone decides.
        if (g_cCommPcb.m_nKindNum >= PCB_MAX_COMMPCB) {
            COMMPCBINFO known;
            if (!g_cCommPcb.GetCommPcbByName(name.constData(), &known)) {
                DebugLog(LOG_GUI, fn, 3, "  %s group %d: the table holds %d kinds, %s dropped", kszCommPcbDat, n,
                         PCB_MAX_COMMPCB, name.constData());
                continue;
            }
        }
        g_cCommPcb.AddCommPcb(name.constData(), interval, rcv, snd);
    }
    // Dropped groups do not change the result: 0 says that the file existed and was walked to the
    // end, not that its groups were all stored.
    return 0;
}

int ReadPcbDesignDat() {
    const char* fn = "ReadPcbDesignDat";
    const QString path = DataFilePath(kszPcbDesignDat);
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, fn, 3, "file:%s not exists!!!", path.toLocal8Bit().constData());
        return -1;
    }
    CIniFile ini(path);
    DebugLog(LOG_GUI, fn, 7, "  PcbDesign Info:");
    // The record is large (about 100 kB): it lives on the heap, not the stack.
    std::unique_ptr<PCBDESIGNINFO> pRec(new PCBDESIGNINFO);
    // One heap record serves all groups in turn, so a group must not rely on anything left in it
    // by the group before.
    for (int n = 1; n <= 100; ++n) {
        auto K = [n](const char* key) { return QStringLiteral("%1/%2").arg(n).arg(QLatin1String(key)); };
        const QByteArray name = NoteString(ini, K("name")).toUtf8();
        if (name.isEmpty()) continue;
        PCBDESIGNINFO& d = *pRec;
        // Clears what the previous group wrote. This works as long as PCBDESIGNINFO stays a plain
        // data type; a member with a constructor, such as a QString, would be destroyed by it.
        memset(&d, 0, sizeof(d));
        d.maxx = NoteDouble(ini, K("maxx"));
        d.maxy = NoteDouble(ini, K("maxy"));
        d.offsetx = NoteDouble(ini, K("offsetx"));
        d.offsety = NoteDouble(ini, K("offsety"));
        d.failedlen = NoteDouble(ini, K("failedlen"));
        // The key is kept in a named QByteArray so that the pointer handed on stays valid. The
        // later calls use a temporary instead, which lives until the end of the full call
        // expression.
        const QByteArray key = K("commonpcb").toLatin1();
        CopyCfgText(d.commonpcb, sizeof(d.commonpcb), NoteString(ini, K("commonpcb")), fn, key.constData());
        d.pcbflag = NoteValue(ini, K("pcbflag"));
        d.scandir = NoteValue(ini, K("scandir"));
        d.pcbcombine = NoteValue(ini, K("pcbcombine"));
        CopyCfgText(d.finishdt, sizeof(d.finishdt), NoteString(ini, K("finishdt")), fn,
                    K("finishdt").toLatin1().constData());
        for (int i = 0; i < 4; ++i) {
            // For group 3 and i = 2 the keys are "3/sndseq2" and "3/rcvseq2". The index is the
            // position in the scan order and the value names the side scanned at that position.
            const QByteArray snd = QStringLiteral("%1/sndseq%2").arg(n).arg(i).toLatin1();
            const QByteArray rcv = QStringLiteral("%1/rcvseq%2").arg(n).arg(i).toLatin1();
            ScanSeq(NoteValue(ini, QString::fromLatin1(snd)), i, &d.sndScanSide[i], &d.sndScandir[i], fn,
                    snd.constData());
            ScanSeq(NoteValue(ini, QString::fromLatin1(rcv)), i, &d.rcvScanSide[i], &d.rcvScandir[i], fn,
                    rcv.constData());
        }
        // Replaces the result -100 alone by the default. An explicit 0 in the file is kept, which
        // matters for pcbmode and workMode, whose default is 1.
        auto IntOr = [&](const char* k, int def) {
            const int v = NoteValue(ini, K(k));
            return v == -100 ? def : v;
        };
        d.pcbmode = IntOr("pcbmode", 1);
        d.algmethod = IntOr("algmethod", 0);
        d.startPos = IntOr("startpos", 0);
        d.minsignal = IntOr("minsignal", 0);
        d.maxsignal = IntOr("maxsignal", 0);
        d.leftjump = IntOr("leftjump", 0);
        d.rightjump = IntOr("rightjump", 0);
        d.hardwaretype = IntOr("hardwaretype", 0);
        d.pcblenlimit = NoteDouble(ini, K("pcblenlimit"));
        // Zero means "not set" for the two length limits, so a 0 written in the file also ends up
        // as 470 or 190. CutSide uses both numbers to decide what happens to a short rest at the
        // end of a side.
        if (d.pcblenlimit == 0.0) d.pcblenlimit = 470.0;
        d.pcblenMin = NoteDouble(ini, K("pcblenmin"));
        if (d.pcblenMin == 0.0) d.pcblenMin = 190.0;
        d.specialsndrate = IntOr("specialsndrate", 0);
        d.configdatatype = IntOr("configdatatype", 0);
        d.extendSize = NoteDouble(ini, K("extendsize"));
        d.badTubeBaseValue = IntOr("badTubeBaseValue", 0);
        d.minTubeValue = IntOr("minTubeValue", 0);
        d.lightTurnOnTime = IntOr("lightTurnOnTime", 0);
        d.lightTurnOffTime = IntOr("lightTurnOffTime", 0);
        d.workMode = IntOr("workMode", 1);
        CopyCfgText(d.remarks, sizeof(d.remarks), NoteString(ini, K("remarks")), fn,
                    K("remarks").toLatin1().constData());

        DebugLog(LOG_GUI, fn, 7, "     Num%d", n);
        DebugLog(LOG_GUI, fn, 7, "         PcbDesignName:%s", name.constData());
        DebugLog(LOG_GUI, fn, 7, "         maxx:%f", d.maxx);
        DebugLog(LOG_GUI, fn, 7, "         maxy:%f", d.maxy);
        DebugLog(LOG_GUI, fn, 7, "         offsetx:%f", d.offsetx);
        DebugLog(LOG_GUI, fn, 7, "         offsety:%f", d.offsety);
        DebugLog(LOG_GUI, fn, 7, "         failedlen:%f", d.failedlen);
        DebugLog(LOG_GUI, fn, 7, "         commonpcb:%s", d.commonpcb);
        DebugLog(LOG_GUI, fn, 7, "         pcbflag:%d", d.pcbflag);
        DebugLog(LOG_GUI, fn, 7, "         scandir:%d", d.scandir);
        DebugLog(LOG_GUI, fn, 7, "         pcbcombine:%d", d.pcbcombine);
        DebugLog(LOG_GUI, fn, 7, "         finishdt:%s", d.finishdt);
        for (int i = 0; i < 4; ++i) {
            DebugLog(LOG_GUI, fn, 7, "         sndScanSide[%d]:%d", i, d.sndScanSide[i]);
            DebugLog(LOG_GUI, fn, 7, "         sndScandir[%d]:%d", i, d.sndScandir[i]);
            DebugLog(LOG_GUI, fn, 7, "         rcvScanSide[%d]:%d", i, d.rcvScanSide[i]);
            DebugLog(LOG_GUI, fn, 7, "         rcvScandir[%d]:%d", i, d.rcvScandir[i]);
        }
        DebugLog(LOG_GUI, fn, 7, "         pcbmode:%d", d.pcbmode);
        DebugLog(LOG_GUI, fn, 7, "         algmethod:%d", d.algmethod);
        DebugLog(LOG_GUI, fn, 7, "         startPos:%d", d.startPos);
        DebugLog(LOG_GUI, fn, 7, "         minsignal:%d", d.minsignal);
        DebugLog(LOG_GUI, fn, 7, "         maxsignal:%d", d.maxsignal);
        DebugLog(LOG_GUI, fn, 7, "         leftjump:%d", d.leftjump);
        DebugLog(LOG_GUI, fn, 7, "         rightjump:%d", d.rightjump);
        DebugLog(LOG_GUI, fn, 7, "         hardwaretype:%d", d.hardwaretype);
        DebugLog(LOG_GUI, fn, 7, "         pcblenlimit:%f", d.pcblenlimit);
        DebugLog(LOG_GUI, fn, 7, "         pcblenMin:%f", d.pcblenMin);
        DebugLog(LOG_GUI, fn, 7, "         specialsndrate:%d", d.specialsndrate);
        DebugLog(LOG_GUI, fn, 7, "         configdatatype:%d", d.configdatatype);
        DebugLog(LOG_GUI, fn, 7, "         extendSize:%f", d.extendSize);
        DebugLog(LOG_GUI, fn, 7, "         badTubeBaseValue:%d", d.badTubeBaseValue);
        DebugLog(LOG_GUI, fn, 7, "         minTubeValue:%d", d.minTubeValue);
        DebugLog(LOG_GUI, fn, 7, "         lightTurnOnTime:%d", d.lightTurnOnTime);
        DebugLog(LOG_GUI, fn, 7, "         lightTurnOffTime:%d", d.lightTurnOffTime);
        DebugLog(LOG_GUI, fn, 7, "         workMode:%d", d.workMode);
        DebugLog(LOG_GUI, fn, 7, "         remarks:%s", d.remarks);
        // The name is checked after the logging, so the values of a dropped group can still be
        // found in the log at level 7.
        if (!NameUsable(name, fn, kszPcbDesignDat, n)) continue;
        // As with the PCB kinds, a full table refuses new names but passes on a design that
        // FindDesign already knows; a negative index means not found.
        if (g_cPcbDesign.m_nDesignNum >= PCB_MAX_DESIGNS && g_cPcbDesign.FindDesign(name.constData()) < 0) {
            DebugLog(LOG_GUI, fn, 3, "  %s group %d: the table holds %d designs, %s dropped", kszPcbDesignDat, n,
                     PCB_MAX_DESIGNS, name.constData());
            continue;
        }
        g_cPcbDesign.AddPcbDesign(name.constData(), d);
    }
    return 0;
}
