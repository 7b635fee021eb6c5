// Connection of standard-module boards (touch protocols 1 and 2): the
// configuration from flash, the registration and the read thread.
#include "devices/StdModConnect.h"

#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/flash/StdModFlash.h"
#include "devices/BoardThreads.h"
#include "devices/CapHidRequest.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/ShareMemory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Working record of the board that HID_ConnectTouchNew is connecting. Each connect zeroes and
// refills it, so its content belongs to the latest attempt; the record of a registered board is
// kept per pool slot in g_stCommBoardInfo.
COMMBOARDINFO g_com_stCommBoardInfo;

int LIBUSBDevice_Probe(const char* szPath);

namespace {
// Reads the backup into *pInfo. 0 read, 1 missing, 2 unreadable or short.
int ReadBackup(const std::string& path, COMMBOARDINFO* pInfo) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 1;
    std::vector<uint8_t> buf(sizeof(COMMBOARDINFO) + 1, 0);
    const size_t n = fread(buf.data(), 1, buf.size(), f);
    const bool bad = ferror(f) != 0;
    fclose(f);
    // A longer file is accepted and its first sizeof(COMMBOARDINFO) bytes are used. *pInfo is
    // written only on success, so after an error the caller still has its zeroed record.
    if (bad || n < sizeof(COMMBOARDINFO)) return 2;
    memcpy(pInfo, buf.data(), sizeof(COMMBOARDINFO));
    return 0;
}

// Replaces the backup with info: a temporary file of mode 0600 renamed over
// it, so a crash never leaves half a record. false when it could not be written.
bool SaveBackup(const std::string& path, const COMMBOARDINFO& info) {
    const std::string tmp = path + ".tmp";
    // O_TRUNC drops what an interrupted save left in the temporary file, and O_NOFOLLOW makes the
    // open fail if that name is a symbolic link.
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The mode given to open counts only when the file is created, and the umask reduces it; this
    // sets 0600 on a leftover file too.
    fchmod(fd, 0600);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&info);
    size_t done = 0;
    // write may take only part of the record, so the loop goes on from done. An interrupted call
    // is repeated; any other error leaves done short, which the test below turns into a failed
    // save.
    while (done < sizeof(info)) {
        const ssize_t w = write(fd, p + done, sizeof(info) - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    // The data must reach the disk before the rename, or a power loss could leave the final name
    // on an incomplete file.
    const bool ok = done == sizeof(info) && fsync(fd) == 0;
    close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Type-13 boards with a bulk interface keep the bulk flag only when libusb can open it.
void ProbeBulk(CONNECTINFO* c, const char* fn) {
    // The probe comes last in the condition, so libusb is tried only for a board that would use
    // bulk. Clearing the flag here, before registration, is what makes RegisterBoard choose the
    // HID thread.
    if (c->boardType == BOARDTYPE_IRMULT_BULK && g_stCfgLED.usebulk == 1 && c->bulkFlag == 0xAA &&
        LIBUSBDevice_Probe(c->sDeviceName) != 0) {
        c->bulkFlag = 0;
        DebugLog(LOG_COM, fn, 3, "open libusb failed, switch to non-bulk mode");
    }
}

// Registration, calibration and read thread, shared by both protocols. 0 or 1.
int RegisterBoard(const char* fn, CONNECTINFO* c, const HOTKEYINFO& h, const FREQINFO& f, const CALPOINT* points,
                  bool bCal, const COMMBOARDINFO* pCfg) {
    // From here on the board is in the pool, so each later failure has to take it out again with
    // Pub_BoardDisconnected before returning 1.
    if (Pub_BoardConnected(*c, h, f) != 0) {
        // not registered (pool full): the board is not connected
        DebugLog(LOG_COM, fn, 3, "board (%s) not registered", c->sDeviceName);
        return 1;
    }
    const int seq = g_cPool.GetSeqByComNo(c->comNo);
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        Pub_BoardDisconnected(c->comNo);
        DebugLog(LOG_COM, fn, 3, "getseq from pool is [%d]", seq);
        return 1;
    }
    // The slot is known only after registration, and the record must be in place before the read
    // thread starts. HID_ConnectTouch passes nullptr and leaves the slot's record as it is.
    if (pCfg) g_stCommBoardInfo[seq] = *pCfg;
    if (bCal) {
        // The turn is held just for this block: it covers the calibration change and is given up
        // before the thread is started.
        CPipelineTurn turn(c->comNo, PUB_TURN_TABLES);
        g_cPool.SetCalInfo(seq, 17, points);
    }
    CONNECTINFO* pc = &g_cPool.ConInfo[seq];
    // Device keys up to 600 count as connected without a read thread from here; 601 and above get
    // one below.
    if (pc->comNo <= 600) return 0;
    if (g_stCfgLED.usebulk == 0) pc->bulkFlag = 0;
    // The bulk thread needs both the flag 0xAA and the bulk board type. A bulk board whose probe
    // failed has flag 0 and so runs NEWTOUCHHID_ThreadFn.
    const VOS_THREADFN thread =
        pc->bulkFlag == 0xAA && pc->boardType == BOARDTYPE_IRMULT_BULK ? IRMCtrlBulk_ThreadFn : NEWTOUCHHID_ThreadFn;
    if (Dev_StartBoardThread(seq, thread) != 0) {
        Pub_BoardDisconnected(c->comNo);
        DebugLog(LOG_COM, fn, 3, "thread create failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "thread create success.");
    return 0;
}
}  // namespace

std::string HID_FlashCommFilePath() { return std::string(g_szConfigPath) + "/" + FLASHCOMM_FILE_NAME; }

// Connects a board through the FW_ calls, which deliver its settings as a BOARDINFO. Once both
// pointers are accepted, this function owns the open handle and closes it on every path, so the
// caller must not use it afterwards. Returns 0 when the board is registered, else 1.
int HID_ConnectTouch(HIDDevice* pDev, CONNECTINFO* c, int n) {
    const char* fn = "HID_ConnectTouch";
    if (!pDev || !c) return 1;
    BOARDINFO b;
    FREQINFO f;
    HOTKEYINFO h;
    CALPOINT points[17];
    memset(&b, 0, sizeof(b));
    memset(&f, 0, sizeof(f));
    memset(&h, 0, sizeof(h));
    memset(points, 0, sizeof(points));
    if (FW_GetFlashState(pDev) == 1) {
        DebugLog(LOG_COM, fn, 3, "FW_GetFlashState failed.");
        pDev->CloseHID();
        return 1;
    }
    HID_SetDefaultConnInfo(c, n);
    DebugLog(LOG_COM, fn, 5, "FW_GetFlashInfo get new burn protocol.");
    // b was zeroed above, so the type has to be filled in before b is handed to FW_GetFlashInfo.
    b.nBoardType = c->boardType;
    if (FW_GetFlashInfo(pDev, &b) != 0) {
        DebugLog(LOG_COM, fn, 3, "FW_GetFlashInfo failed.");
        pDev->CloseHID();
        return 1;
    }
    c->nMaxPoints = b.nMaxPoints;
    if (c->boardType == BOARDTYPE_IRMULT_BULK && FW_IRMULT_GetFirmwareName(pDev, c) != 0) {
        DebugLog(LOG_COM, fn, 3, "FW_IRMULT_GetFirmwareName failed.");
        pDev->CloseHID();
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "FW_GetFlashInfo OK");
    // the firmware name (SN from its 47th character) survives the serial-number text
    char name[20];
    memcpy(name, c->SN + 46, sizeof(name));
    OEM_FlashInfoToBoardInfo(&b, c, &h);
    memcpy(c->SN + 46, name, sizeof(name));
    // Missing calibration does not stop the connection. FlashUsedTimes -1 records it and becomes
    // bCal false below, so the zeroed points are not put into the pool.
    if (FW_SetConnCaliInfo(pDev, c, points) == 1) {
        c->FlashUsedTimes = -1;
        DebugLog(LOG_COM, fn, 3, "set calibrate info to pool failed");
    } else {
        c->FlashUsedTimes = 1;
    }
    pDev->CloseHID();
    ProbeBulk(c, fn);
    return RegisterBoard(fn, c, h, f, points, c->FlashUsedTimes != -1, nullptr);
}

// Connects a board whose settings are one COMMBOARDINFO record. A valid record from flash is used
// as it is; an invalid one is replaced by the backup file, which is burned into the board. The
// chosen record is saved as the new backup, completed with values for the board type, converted
// into *c and registered. As in HID_ConnectTouch, the handle is closed on every path after the
// null check.
int HID_ConnectTouchNew(HIDDevice* pDev, CONNECTINFO* c, int n) {
    const char* fn = "HID_ConnectTouchNew";
    if (!pDev || !c) return 1;
    const std::string backup = HID_FlashCommFilePath();
    DebugLog(LOG_COM, fn, 6, "  FlashCommFileName:%s", backup.c_str());
    FREQINFO f;
    HOTKEYINFO h;
    CALPOINT points[17];
    memset(&f, 0, sizeof(f));
    memset(&h, 0, sizeof(h));
    memset(points, 0, sizeof(points));
    HID_SetDefaultConnInfo(c, n);
    DebugLog(LOG_COM, fn, 5, "get latest burn protocol,2015");
    // A reference, not a copy: what is written to info below changes the global record.
    COMMBOARDINFO& info = g_com_stCommBoardInfo;
    memset(&info, 0, sizeof(info));
    // A failed read ends the connection without burning anything. Only a record that was read but
    // is not valid leads to the backup, so a transfer error cannot overwrite good flash content.
    if (FU_GetCommCfgInfoFromFlash(pDev, &info) != 0) {
        pDev->CloseHID();
        DebugLog(LOG_COM, fn, 3, "FU_GetCommCfgInfoFromFlash failed.");
        return 1;
    }
    FU_PutCommboardInfoToLog(info);
    DebugLog(LOG_COM, fn, 6, "  CheckSum cal:%d", static_cast<int>(Pub_CheckSumOfCommBoardInfo(info)));
    if (FU_CommBoardInfoIsValid(info, c->firmwareVersion)) {
        DebugLog(LOG_COM, fn, 6, "  Read General config info from flash OK");
        // The pointer is loaded once, so the null test and the writes use the same mapping.
        // Without shared memory the connection goes on.
        if (COMMBOARDINFOSHM* shm = g_pShareBrdInfo.load(std::memory_order_acquire)) {
            shm->mSupportArea = static_cast<uint8_t>(g_stWbHskInfo.supportArea.load());
            shm->nMaxPoints = info.MaxPoints;
            DebugLog(LOG_COM, fn, 6, "  g_pShareBrdInfo mSupportArea:%d", shm->mSupportArea.load());
            DebugLog(LOG_COM, fn, 6, "  g_pShareBrdInfo nMaxPoints:%d", shm->nMaxPoints.load());
        } else {
            DebugLog(LOG_COM, fn, 6, "  g_pShareBrdInfo is NULL");
        }
        FU_PutCommboardInfoToLog(info);
    } else {
        DebugLog(LOG_COM, fn, 3, "uninit flash, need to burn");
        DebugLog(LOG_KEY, fn, 3, "uninit flash, need to burn");
        COMMBOARDINFO saved;
        memset(&saved, 0, sizeof(saved));
        const int rd = ReadBackup(backup, &saved);
        if (rd == 1) {
            DebugLog(LOG_COM, fn, 3, "   but no backup file flashComm.dat, fatal error");
            pDev->CloseHID();
            return 1;
        }
        DebugLog(LOG_COM, fn, 3, "  Burn with backup file flashComm.dat");
        DebugLog(LOG_KEY, fn, 3, "  Burn with backup file flashComm.dat");
        // a short backup, or one of another board type, would make a board that is not this one
        if (rd != 0 || saved.BoardType != c->boardType) {
            const char* why = rd != 0 ? "   backup file flashComm.dat is shorter than a record, not burned"
                                      : "   backup file flashComm.dat is of board type %d, not %d, not burned";
            // The text for a short backup has no placeholders; printf-style formatting ignores the
            // two surplus arguments.
            DebugLog(LOG_COM, fn, 3, why, saved.BoardType, c->boardType);
            DebugLog(LOG_KEY, fn, 3, why, saved.BoardType, c->boardType);
            pDev->CloseHID();
            return 1;
        }
        info = saved;
        DebugLog(LOG_COM, fn, 6, "  CommBrdInfo from flashComm.dat");
        FU_PutCommboardInfoToLog(info);
        // SumLen is set here instead of being taken from the backup, and it also goes into the
        // backup saved below.
        info.SumLen = 780;
        int failures = 0;
        // At most three attempts: the first two failures repeat the write, the third closes the
        // device and gives up. The firmware reset is reached only after a successful write.
        while (FU_WriteGeneralConfigToDevice(pDev, info, 0) != 0) {
            ++failures;
            DebugLog(LOG_COM, fn, 3, "  FU_WriteGeneralConfigToDevice failed, retrytimes:%d", failures);
            if (failures >= 3) {
                DebugLog(LOG_COM, fn, 3, "   Write General config to Flash falied");
                pDev->CloseHID();
                return 1;
            }
        }
        DebugLog(LOG_COM, fn, 6, "  Write General config to Flash OK");
        HID_ResetFirmware(pDev);
    }
    // The backup is renewed on each connect that has a usable record, so a later burn uses the
    // latest one. The board does not need the file to work, so a failed save is only logged.
    if (!SaveBackup(backup, info)) DebugLog(LOG_COM, fn, 3, "  save %s failed, skipped", backup.c_str());
    for (int i = 0; i < 17; ++i)
        DebugLog(LOG_COM, fn, 6, "  point index=%d, x[%d],y[%d]", i, info.point[i][0], info.point[i][1]);
    DebugLog(LOG_COM, fn, 6, "      nl(%uc:%uc)type(%uc)scl(%uc:%uc)sda(%uc:%uc)uartareanum(%uc)start(%d)end(%d)",
             info.nl[0], info.nl[1], info.type, info.scl[0], info.scl[1], info.sda[0], info.sda[1], info.uartareanum,
             info.start, info.end);
    DebugLog(LOG_COM, fn, 6, "      sin(%uc:%uc)ack(%uc:%uc)led(%uc:%uc)support(%uc)reserve(%uc)", info.sin[0],
             info.sin[1], info.ack[0], info.ack[1], info.led[0], info.led[1], info.support, info.reserve);
    DebugLog(LOG_COM, fn, 6, "kx[%d], ky[%d], xoffset[%d], yoffset[%d]", info.kx, info.ky, info.xoff, info.yoff);
    DebugLog(LOG_COM, fn, 6, "      MaxPoints:%d", info.MaxPoints);
    DebugLog(LOG_COM, fn, 6, "      Mirroring:%d", info.Mirroring);
    DebugLog(LOG_COM, fn, 6, "      MagicNum:%d", info.MagicNum);
    c->nMaxPoints = info.MaxPoints;
    if (c->boardType == BOARDTYPE_IRMULT_BULK) {
        const int rc = FU_IRMULT_GetFirmwareName(pDev, c);
        if (rc != 0 && rc != -2) {  // -2: the board keeps no name
            pDev->CloseHID();
            return 1;
        }
    }
    DebugLog(LOG_COM, fn, 5, "FU_GetCommCfgInfoFromFlash OK");
    if (c->boardType == BOARDTYPE_IRMULT_BULK) {
        int incr[4] = {0, 0, 0, 0};
        // The gains are read into a local array first; a failed read ends the connection and
        // leaves the global gains of the previous board untouched.
        if (FU_IRMULT_GetSideGain(pDev, incr) != 0) {
            pDev->CloseHID();
            return 1;
        }
        memcpy(g_anSideIncr, incr, sizeof(incr));
        DebugLog(LOG_COM, fn, 6, "FU_IRMULT_GetSideGain (%d, %d, %d, %d)OK.", incr[0], incr[1], incr[2], incr[3]);
    }
    if (c->boardType == BOARDTYPE_CAP) {
        int lmd = 0, cover = 0, thr = 0, edge = 0, stylus = 0;
        // Here too the globals change only after a successful read. Both LMD globals start from
        // the same value, and CapParam_KeepAtConnect runs once all of them are set.
        if (FU_CAP_GetPrivateParms(pDev, &lmd, &cover, &thr, &edge, &stylus) != 0) {
            pDev->CloseHID();
            DebugLog(LOG_COM, fn, 3, "FU_CAP_GetPrivateParms failed.");
            return 1;
        }
        g_nCapLMDValue = lmd;
        g_nCapSenPageLMD = lmd;
        g_com_nCapBlackBrdCover = cover;
        g_com_nCapRealtimeValueThreshold = thr;
        g_com_nCapEdgeSensitivity = edge;
        g_com_nCapStylusAndEraserOn = stylus;
        CapParam_KeepAtConnect();
    }
    FU_CommboardInfoToConnInfo(&info, c, &h);
    c->FlashUsedTimes = 1;
    // The calibration points are part of the record, so this path registers with bCal true and
    // needs no separate calibration read.
    for (int i = 0; i < 17; ++i) {
        points[i].x = info.point[i][0];
        points[i].y = info.point[i][1];
    }
    pDev->CloseHID();
    ProbeBulk(c, fn);
    // info is the global that the next connect zeroes, so registration works from a local copy,
    // which RegisterBoard then stores in the board's slot.
    const COMMBOARDINFO cfg = info;
    return RegisterBoard(fn, c, h, f, points, true, &cfg);
}
