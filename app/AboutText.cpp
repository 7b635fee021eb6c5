/*
 * Composes the About text from language strings, the driver version and one paragraph for each
 * connected board that can be described, then encodes it and replaces about.dat. The text is built
 * from scratch on each call and nothing is read back from the old file. The connection pool and
 * the configuration path must therefore be set up before the call.
 */
#include "app/AboutText.h"

#include "devices/DeviceScan.h"
#include "pipeline/ConnectPool.h"
#include "store/AboutData.h"
#include "store/ConfigAccess.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "store/Version.h"

#include <QFile>
#include <QSaveFile>

void SaveAboutInfoToFile() {
    const char* fn = "SaveAboutInfoToFile";
    const QString path = QString::fromLocal8Bit(g_szConfigPath) + "/" + kszAboutDat;
    const QByteArray local = path.toLocal8Bit();
    DebugLog(LOG_GUI, fn, 6, "File:about.dat full path: %s", local.constData());
    const int m = g_nManufacture;
    // The edition number is an offset into two runs of language texts: edition 17 takes texts 47
    // and 77.
    QString text = "<p>" + GetLangStr(m + 30) + "<p>" + GetLangStr(93) + GetLangStr(m + 60) +
                   QString::fromLatin1(g_szDriverVersion);
    for (int n = 0; n < g_cPool.m_nTotalNum && n < MAX_BOARD_NUM; ++n) {
        // One general text stands in for the details of all boards, so the loop ends in its first
        // round. With no board connected it is not added.
        if (g_stCfgCommon.supportotherbrd == 1 && otherboardtype == 1) {
            text += "<p>" + GetLangStr(713) + "<p>" + "</p>";
            break;
        }
        const int seq = g_cPool.GetSeqByIndex(n);
        char fw[64] = {0}, type[64] = {0}, sn[64] = {0};
        // A board without a valid slot or description is left out; the remaining ones are still
        // listed.
        if (seq < 0 || g_cPool.GetBoardDescription(seq, fw, sizeof(fw), type, sizeof(type), sn, sizeof(sn)) != 0) {
            DebugLog(LOG_GUI, fn, 3, "GetValidSeq failed, return -1");
            continue;
        }
        DebugLog(LOG_GUI, fn, 6, "dversion(gui_seqNo=%d, dversion=%s, hardVersion=%s,boardType=%s,SN=%s)!!!!", seq,
                 g_szDriverVersion, fw, type, sn);
        text += "<p>" + QString::fromUtf8(type) + QString::fromUtf8(fw) + "<p>";
        if (m == 17)
            text += "Model: Varnick  VNK-3162";
        else
            text += " SN: " + QString::fromLocal8Bit(sn);
        text += "</p>";
    }
    if (m == 17)
        text += "<p>" + GetLangStr(654) + "<p>" + GetLangStr(655) + "<p>" + GetLangStr(656);
    else
        text += "<p>" + GetLangStr(90);
    DebugLog(LOG_GUI, fn, 6, "szFileName == %s", local.constData());
    DebugLog(LOG_GUI, fn, 6, "drstr == %s", text.toUtf8().constData());
    // Must be read before the save, because after a commit the file exists in either case.
    const bool existed = QFile::exists(path);
    if (!existed) DebugLog(LOG_GUI, fn, 6, "file:%s not exists", kszAboutDat);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the previous about.dat intact.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(AboutData_Encode(text)) < 0 || !f.commit()) {
        DebugLog(LOG_GUI, fn, 3, "aboutInfoFile open error !");
        return;
    }
    // Files of the configuration folder are private to their user.
    if (!existed) QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

