// OEM frames through the real scan: each simulated family connected with
// its board type, most touch points, serial number, calibration and read
// thread; the handshake's retries, flash faults and a pool that refuses the
// frame; a silent frame put back to work mode 0 and connected again by the
// next scan; the burn of a complete board information and its read-back;
// and (real clock, scan thread) strokes that move the pointer.
#include "devices/DeviceScan.h"
#include "devices/OemFlash.h"
#include "devices/OemHid.h"
#include "devices/OemTouch.h"
#include "devices/DeviceRequests.h"
#include "tests/devices/BoardFixture.h"
#include "tests/devices/OemFixture.h"

#include <cstdio>
#include <cstring>

namespace {
// Thread starts are noted here instead of carried out, so a scan can be checked for the pool slot
// and read function it chose while the fake clock stands still. Tests plug a simulated frame,
// refresh the device list and scan; the silent-frame test then runs the read rounds itself. The
// burn tests use the same frames but compare the flash blocks they received and read them back.
// The stroke test uses another fixture, where the scan thread really runs and pointer events are
// the result.
struct STARTED {
    int seq;
    unsigned (*fn)(void*);
};
std::vector<STARTED> g_vStarted;
// Returning 0 tells the scan that the thread has started, so the frame stays in the pool although
// nothing reads from it.
int RecordStart(int seq, unsigned (*fn)(void*)) {
    g_vStarted.push_back({seq, fn});
    return 0;
}

class COemScan : public CPipelineTest {
protected:
    // Device lists, decoders, the list of starts and the frame kind are global and outlive a test,
    // so they are cleared here. Table tests also call this between rows.
    void SetUp() override {
        CPipelineTest::SetUp();
        Plat_SetHid(&m_sim);
        COM_ResetDevLists();
        HidScan_Reset();
        // The loop includes MAX_BOARD_NUM itself, so one more decoder than that number is reset.
        for (int s = 0; s <= MAX_BOARD_NUM; ++s) OEMIRM_ResetDecoder(s);
        g_vStarted.clear();
        OEM_SetThreadStarter(RecordStart);
        g_nOEMDeviceType = 0;
    }
    void TearDown() override {
        OEM_SetThreadStarter(nullptr);
        // Boards are unplugged and destroyed while the simulated backend is still installed, and
        // before the lists that name them are cleared.
        for (auto& b : m_boards) b->Unplug();
        m_boards.clear();
        Plat_SetHid(nullptr);
        COM_ResetDevLists();
        HidScan_Reset();
        CPipelineTest::TearDown();
    }
    // The family must be one that FindFamily knows, as its result is dereferenced. The returned
    // reference stays good when more boards are plugged, since the vector holds pointers, but ends
    // at TearDown.
    boardsim::CSimHidBoard& Plug(const char* family, const char* name) {
        m_boards.push_back(std::make_unique<boardsim::CSimHidBoard>(*boardsim::FindFamily(family), name));
        EXPECT_EQ(m_boards.back()->Plug(m_sim), 0);
        return *m_boards.back();
    }
    // The device-table entry of a frame after the two list refreshes a new board needs.
    int Entry(const boardsim::CSimHidBoard& b) {
        HID_ScanDevToList();
        HID_ScanDevToList();
        // A frame is listed by its command collection, so the board's own path has to be turned
        // into that one before comparing.
        const std::string p = OemCommandPath(b);
        for (int e = 0; e < HID_DEVTABLE_SIZE; ++e)
            if (p == g_com_stHidDevInfo[e].path) return e;
        return -1;
    }
    CHidSimBackend m_sim;
    // Declared after m_sim so that the boards are destroyed before the backend they were plugged
    // into.
    std::vector<std::unique_ptr<boardsim::CSimHidBoard>> m_boards;
};
}  // namespace

TEST_F(COemScan, EachFamilyConnectsWithItsTypeThreadAndCalibration) {
    int P[17][2];
    boardsim::IrHidCalibrationPoints(P);
    struct CASE {
        // Kind tells the decoders apart: 2 for the infrared families and 1 for oem-touch. The
        // blank frame still connects as type 8 with a read thread, but with 0 touch points, the
        // serial number "none" and no calibration from flash.
        const char* family;
        int type, maxPoints, kind;
        unsigned (*thread)(void*);
        const char* sn;
        bool calibrated;
    } cases[] = {
        {"oem-irmt", 8, 10, 2, OEMIRMNewTouch_ThreadFn, "12661-OEMSIM01", true},
        {"oem-irmt1", 8, 10, 2, OEMIRM_ThreadFn, "12661-OEMSIM01", true},
        {"oem-touch", 17, 10, 1, OEMTouch_ThreadFn, "12661-OEMSIM01", true},
        {"oem-blank", 8, 0, 2, OEMIRMNewTouch_ThreadFn, "none", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.family);
        TearDown();
        SetUp();
        auto& b = Plug(c.family, "scan");
        const int n = Entry(b);
        ASSERT_GE(n, 0);
        ASSERT_EQ(OEM_Scan(n), 0);
        // The pool knows a frame by the number 601 plus its place in the device table, so entry 0
        // is 601.
        const int seq = g_cPool.GetSeqByComNo(601 + n);
        ASSERT_GE(seq, 0);
        const CONNECTINFO& ci = g_cPool.ConInfo[seq];
        EXPECT_EQ(ci.boardType, c.type);
        EXPECT_EQ(ci.nMaxPoints, c.maxPoints);
        EXPECT_STREQ(ci.SN, c.sn);
        EXPECT_EQ(ci.baudrate, 254);
        EXPECT_EQ(ci.connectType, CONN_HID);
        EXPECT_EQ(memcmp(ci.firmwareVersion, "OEMSIM01", 8), 0);
        EXPECT_STREQ(ci.sDeviceName, OemCommandPath(b).c_str());
        EXPECT_EQ(g_nOEMDeviceType.load(), c.kind);
        EXPECT_EQ(OEMIRM_SlotKind(seq), c.kind);
        ASSERT_EQ(g_vStarted.size(), 1u);
        EXPECT_EQ(g_vStarted[0].seq, seq);
        EXPECT_TRUE(g_vStarted[0].fn == c.thread);
        const CALPOINT* cal = g_cPool.CalInfo[seq].CalPoints;
        if (c.calibrated) {
            for (int i = 0; i < 15; ++i) EXPECT_TRUE(cal[i].x == P[i][0] && cal[i].y == P[i][1]) << i;
            // Flash holds 15 points while the pool has room for 17; the last two stay zero.
            EXPECT_TRUE(cal[15].x == 0 && cal[15].y == 0 && cal[16].x == 0 && cal[16].y == 0);
            EXPECT_EQ(ci.subType, 12661);
        } else {
            // One point that differs is enough to show that the simulator's calibration was not
            // taken over.
            EXPECT_FALSE(cal[1].x == P[1][0] && cal[1].y == P[1][1]);
        }
    }
}

// Whatever step fails, the scan must return 1 and leave neither a pool entry nor a started thread
// behind.
TEST_F(COemScan, HandshakeRetriesFaultsAndRefusals) {
    struct CASE {
        const char* name;
        int queued;        // stray reports before the handshake answer
        const char* fault;
        int result;
    } cases[] = {
        {"four stray reports", 4, nullptr, 0},
        {"five stray reports", 5, nullptr, 1},
        {"handshake unanswered", 0, "fe:a0:noanswer", 1},
        {"handshake answer corrupt", 0, "fe:a0:wrongbyte:1", 1},
        {"flash marker unreadable", 0, "fe:b2:noanswer:0:1", 1},
        {"board information unreadable", 0, "fe:b2:noanswer:2:1", 1},
        {"frame gone at the handshake", 0, "fe:a0:disconnect", 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto& b = Plug("oem-irmt", "faults");
        const int n = Entry(b);
        ASSERT_GE(n, 0);
        // Puts the strays ahead of the handshake answer. Five reads are allowed, so four strays
        // still leave one for the answer and five do not.
        boardsim::OemSimQueueBeforeAnswer(b.Engine(), c.queued);
        if (c.fault) {
            boardsim::FAULTRULE f;
            ASSERT_EQ(boardsim::ParseFaultRule(c.fault, f), 0);
            b.Engine().AddFault(f);
        }
        EXPECT_EQ(OEM_Scan(n), c.result);
        // A faulty frame must not take up a slot, or later scans would count it as connected.
        EXPECT_EQ(g_cPool.m_nTotalNum, c.result == 0 ? 1 : 0);
        EXPECT_EQ(g_vStarted.size(), c.result == 0 ? 1u : 0u);
    }
    // a frame the pool refuses is not reported as connected
    TearDown();
    SetUp();
    auto& b = Plug("oem-irmt", "full");
    const int n = Entry(b);
    g_nTotalConnectNum = 9;
    // Takes up MAX_BOARD_NUM places with different com numbers, so the frame's own number finds no
    // place.
    for (int i = 0; i < MAX_BOARD_NUM; ++i) {
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = 1 + i;
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        ASSERT_EQ(g_cPool.AddToPool(c, h, f), 0);
    }
    EXPECT_EQ(OEM_Scan(n), 1);
    // The thread may start only after the pool has accepted the frame, since its start needs the
    // slot number.
    EXPECT_TRUE(g_vStarted.empty());
}

TEST_F(COemScan, SilentFrameGoesBackToModeZeroAndTheNextScanReconnects) {
    auto& b = Plug("oem-irmt", "silent");
    // Without heartbeats an untouched frame sends nothing, which is what the read rounds have to
    // notice.
    boardsim::OemSimSetHeartBeatMs(b.Engine(), 0);
    HID_ScanDevToList();
    ASSERT_EQ(OEMDEV_Scan(), 0);
    ASSERT_EQ(g_vStarted.size(), 1u);
    const int seq = g_vStarted[0].seq;
    EXPECT_EQ(g_stCfgConnection.conntype, CONN_HID);
    // The test takes the place of the read thread, which was recorded but not run: Begin puts the
    // frame into work mode 2, Round is repeated until it reports an end, and End cleans up.
    OEMTHREAD t;
    ASSERT_EQ(OEMTHREAD_Begin(t, OEMTHREAD_NEWTOUCH, &g_cPool.ConInfo[seq], false), 0);
    EXPECT_EQ(boardsim::OemSimWorkMode(b.Engine()), 2);
    m_clock.Advance(5900);
    int rounds = 0;
    // The rounds do the work in the condition. The limit of 1000 turns a silence that is not
    // noticed into a failed check instead of an endless loop.
    while (OEMTHREAD_Round(t) == 0 && ++rounds < 1000) {
    }
    EXPECT_LT(rounds, 1000);
    OEMTHREAD_End(t, false);
    const auto host = b.Engine().HostReports();
    ASSERT_FALSE(host.empty());
    // The last report the frame got must be work mode 0, so nothing may be sent to it after that.
    EXPECT_EQ(host.back(), OemReport(0xA2, 0));
    // End also frees the pool slot; a slot still in use would keep the next scan from connecting
    // the frame as new.
    EXPECT_EQ(g_cPool.m_nTotalNum, 0);
    // found again by the next scan
    ASSERT_EQ(OEMDEV_Scan(), 0);
    EXPECT_EQ(g_cPool.m_nTotalNum, 1);
    // The count includes the first connection, so 2 means one new thread start.
    EXPECT_EQ(g_vStarted.size(), 2u);
}

TEST_F(COemScan, BurnPageProbe) {
    int type = -1;
    // The first argument is an index into the list of device names. An index past its end gives 1,
    // while a listed frame that does not answer the handshake gives 3.
    EXPECT_EQ(OEM_Detect(0, &type), 1);  // nothing listed
    auto& touch = Plug("oem-touch", "probe-a");
    auto& irmt = Plug("oem-irmt", "probe-b");
    HID_ScanDevToList();
    ASSERT_EQ(g_com_strlistHidDevName.size(), 2u);
    // The order in which the two frames are listed is not fixed, so the test looks up which index
    // belongs to which.
    const bool touchFirst = g_com_strlistHidDevName[0] == OemCommandPath(touch);
    EXPECT_EQ(OEM_Detect(touchFirst ? 0 : 1, &type), 0);
    EXPECT_EQ(type, 17);
    EXPECT_EQ(OEM_Detect(touchFirst ? 1 : 0, &type), 0);
    // The probe reports 16 for the infrared frame, while a scan of the same family gives board
    // type 8. The two numbers must not be mixed up.
    EXPECT_EQ(type, 16);
    boardsim::FAULTRULE f;
    ASSERT_EQ(boardsim::ParseFaultRule("fe:a0:noanswer", f), 0);
    // Added after the successful probes, so the same frame is first recognised and then silent.
    irmt.Engine().AddFault(f);
    EXPECT_EQ(OEM_Detect(touchFirst ? 1 : 0, &type), 3);
    EXPECT_EQ(OEM_Detect(2, &type), 1);
}

// The burn pages' detection: a lone frame answers only its own handshake,
// which picks the flash-block page (protocol 0) and gives its board type.
TEST_F(COemScan, BurnDetectionKnowsAFrameByItsOwnHandshake) {
    struct CASE {
        const char* family;
        const char* fault;
        int detect, protocol, type;
    } cases[] = {
        {"oem-touch", nullptr, 0, 0, 17},
        {"oem-irmt", nullptr, 0, 0, 16},
        {"oem-irmt", "fe:a0:noanswer", 1, -1, -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.family);
        TearDown();
        SetUp();
        auto& b = Plug(c.family, "burn");
        if (c.fault) {
            boardsim::FAULTRULE f;
            ASSERT_EQ(boardsim::ParseFaultRule(c.fault, f), 0);
            b.Engine().AddFault(f);
        }
        // Starting from -1 shows that a failed detection gives no protocol number.
        int protocol = -1;
        EXPECT_EQ(DetectNewFlashProtocol_Start(&protocol), c.detect);
        EXPECT_EQ(protocol, c.protocol);
        int type = -1;
        // This call succeeds even for the frame that does not answer; the type of -1 is what tells
        // that it was not recognised.
        EXPECT_EQ(DetectHidDevice_Start(&type), 0);  // the one listed board is the candidate
        EXPECT_EQ(type, c.type);
    }
}

// ---------------------------------------------------------------- burning a board information

namespace {
class COemBurn : public COemScan {
protected:
    // Fills in a complete board information with values that differ from field to field, so a
    // mix-up shows when it is read back. Board type and keys are left to the test.
    void SetUp() override {
        COemScan::SetUp();
        b.reset(new BOARDINFO);
        k.reset(new KEYINFO);
        memset(b.get(), 0, sizeof(BOARDINFO));
        memset(k.get(), 0, sizeof(KEYINFO));
        snprintf(b->acSubType, sizeof(b->acSubType), "12950 BURN");
        snprintf(b->acBomNo, sizeof(b->acBomNo), "BOM-BURN-0001");
        snprintf(b->szSerialNum, sizeof(b->szSerialNum), "BURN0001");
        b->nExpressKey = 4;
        b->nHotkeyWidth = 30;
        b->nHotkeyHeight = 40;
        b->nHotkeyInterval = 5;
        b->nParmNum = 3;
        b->aucParm[0] = 6;
        b->aucParm[1] = 7;
        b->aucParm[2] = 8;
        b->nNoDriverKx = 1000;
        b->nNoDriverKy = 900;
        b->nNoDriverXOff = 10;
        b->nNoDriverYOff = 20;
    }
    // Left keys fill the slots from 0 and right keys those from 50, with sequence numbers running
    // on. Keys(2, 1) uses slots 0, 1 and 50 with y ranges 0 to 90, 100 to 190 and 200 to 290. The
    // counts are set in both tables, which must agree for a normal burn.
    void Keys(int left, int right) {
        b->nLeftHotkeyNum = left;
        b->nRightHotkeyNum = right;
        k->nLeftNum = left;
        k->nRightNum = right;
        k->nTotalNum = left + right;
        for (int i = 0; i < left + right; ++i) {
            const int j = i < left ? i : 50 + (i - left);
            k->nSeqNo[j] = i + 1;
            k->X0[j] = 10;
            k->X1[j] = 20;
            k->Y0[j] = 100 * i;
            k->Y1[j] = 100 * i + 90;
        }
    }
    // The burn looks for its frame in the device list, so the list is refreshed after plugging.
    boardsim::CSimHidBoard& Frame() {
        auto& f = Plug("oem-blank", "burn");
        HID_ScanDevToList();
        return f;
    }
    std::unique_ptr<BOARDINFO> b;
    std::unique_ptr<KEYINFO> k;
};
std::vector<uint8_t> Blocks(std::initializer_list<int> v) {
    std::vector<uint8_t> r;
    for (int x : v) r.push_back(static_cast<uint8_t>(x));
    return r;
}
}  // namespace

TEST_F(COemBurn, BlockOrderByBoardTypeAndReadBack) {
    // a soft-key frame gets only the information blocks
    b->nBoardType = 17;
    Keys(2, 1);
    auto& f = Frame();
    ASSERT_EQ(OEM_SetFlashInfo(b.get(), k.get()), 0);
    // The keys set above are left out for type 17, although the counts are not zero.
    EXPECT_EQ(boardsim::OemSimWrittenBlocks(f.Engine()), Blocks({0xF0, 0x10, 0x20, 0x21, 0x22, 0x23, 0xF1}));
    // a multi-touch IR frame also gets its keys, a zero calibration and the auto-calibration
    TearDown();
    SetUp();
    b->nBoardType = 8;
    Keys(2, 1);
    auto& g = Frame();
    ASSERT_EQ(OEM_SetFlashInfo(b.get(), k.get()), 0);
    // The burn sits between 0xF0 and 0xF1. Three keys give three records in 0x24 and three in
    // 0x27, and the zero calibration comes after them.
    EXPECT_EQ(boardsim::OemSimWrittenBlocks(g.Engine()),
              Blocks({0xF0, 0x10, 0x20, 0x21, 0x22, 0x23, 0x24, 0x24, 0x24, 0x27, 0x27, 0x27, 0x25, 0x26, 0xF1}));
    EXPECT_EQ(boardsim::OemSimBlock(g.Engine(), 0x25), BYTES(61, 0));
    // read back as the connection reads it
    HIDDevice dev;
    ASSERT_GT(dev.OpenHID(OemCommandPath(g).c_str(), HIDKIND_BOARD), 0);
    EXPECT_EQ(OEM_GetFlashState(&dev), OEM_FLASH_OK);
    // The read goes into new, zeroed tables, so the checks cannot pass on values left over from
    // the burn.
    auto r = std::make_unique<BOARDINFO>();
    auto rk = std::make_unique<KEYINFO>();
    memset(r.get(), 0, sizeof(BOARDINFO));
    memset(rk.get(), 0, sizeof(KEYINFO));
    ASSERT_EQ(OEM_GetFlashInfo(&dev, r.get(), rk.get()), 0);
    dev.CloseHID();
    EXPECT_STREQ(r->acSubType, "12950 BURN");
    EXPECT_STREQ(r->acBomNo, "BOM-BURN-0001");
    EXPECT_STREQ(r->szSerialNum, "BURN0001");
    EXPECT_EQ(r->nExpressKey, 4);
    EXPECT_EQ(r->nLeftHotkeyNum, 2);
    EXPECT_EQ(r->nRightHotkeyNum, 1);
    EXPECT_EQ(r->nHotkeyHeight, 40);
    EXPECT_EQ(r->aucParm[0], 6);
    EXPECT_EQ(r->aucParm[2], 8);
    // The key records go to the same block 0x24 one after another, so the last one remains. It
    // carries the total, which is how 3 comes back from a single record.
    EXPECT_EQ(rk->nTotalNum, 3);  // the last key record read back
}

// The result tells how far the burn came: 1 when there is no frame or no board information, 51
// when the session does not start, and 30 when the keys fail.
TEST_F(COemBurn, KeyCountsStripCountsAndFailures) {
    struct CASE {
        const char* name;
        int left, right;
        int stripCount;    // key table's left count when not -1
        const char* fault;
        bool noFrame;
        int result;
    } cases[] = {
        {"29 keys", 15, 14, -1, nullptr, false, 0},
        {"30 keys", 15, 15, -1, nullptr, false, 0},
        {"31 keys", 16, 15, -1, nullptr, false, 30},
        {"a strip of 51 keys", 2, 0, 51, nullptr, false, 30},
        {"no frame listed", 1, 0, -1, nullptr, true, 1},
        {"session cannot start", 1, 0, -1, "fe:b0:disconnect", false, 51},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        b->nBoardType = 8;
        Keys(c.left, c.right);
        // Changes the key table alone, so the total stays at 2 and the strip's own limit of 50 is
        // what fails.
        if (c.stripCount >= 0) k->nLeftNum = c.stripCount;
        if (!c.noFrame) {
            auto& f = Frame();
            if (c.fault) {
                boardsim::FAULTRULE r;
                ASSERT_EQ(boardsim::ParseFaultRule(c.fault, r), 0);
                f.Engine().AddFault(r);
            }
        }
        EXPECT_EQ(OEM_SetFlashInfo(b.get(), k.get()), c.result);
        if (c.left + c.right == 31) {
            int records = 0;
            // Adds 1 for a 0x24 block. The first 30 records are already in the frame when the 31st
            // key makes the burn fail.
            for (uint8_t blk : boardsim::OemSimWrittenBlocks(m_boards.back()->Engine())) records += blk == 0x24;
            EXPECT_EQ(records, 30);
        }
    }
    EXPECT_EQ(OEM_SetFlashInfo(nullptr, k.get()), 1);
}

// ---------------------------------------------------------------- strokes through the scan thread (real clock)

namespace {
class COemRoad : public CBoardTest {
protected:
    // Counts the recorded events that contain the text, so a part of an event's name is enough.
    int CountOf(const char* what) {
        int n = 0;
        for (const std::string& e : Events()) n += e.find(what) != std::string::npos ? 1 : 0;
        return n;
    }
};
}  // namespace

TEST_F(COemRoad, LineStrokeOfEachFamilyMovesThePointerAlongTheLine) {
    for (const char* family : {"oem-irmt", "oem-irmt1", "oem-touch"}) {
        SCOPED_TRACE(family);
        TearDown();
        SetUp();
        m_input.Clear();
        // Shortens the pause between device scans, so the frame is found soon; it is set before
        // the scan thread starts.
        g_nDeviceScanPeriodMs = 100;
        auto& b = Plug(family, "road");
        std::vector<boardsim::STROKEPOINT> line;
        ASSERT_EQ(boardsim::LoadScript("line", line), 0);
        b.Engine().SetStroke(line, false);
        ASSERT_EQ(DeviceScan_Start(), 1);
        // Waits until the frame has sent one touch report for each point of the script. The
        // pointer events may lag behind, hence the second wait for the button to come up.
        ASSERT_TRUE(WaitFor([&b, &line] { return b.Engine().TouchReports() == static_cast<int>(line.size()); }, 15000));
        ASSERT_TRUE(WaitFor([this] { return CountOf("LEFTUP") > 0; }, 2000));
        bool down = false;
        std::string buttons;
        int downMoves = 0;
        for (const std::string& e : Events()) {
            int x = 0, y = 0;
            // Moves are checked only while the button is down.
            if (sscanf(e.c_str(), "SetCursorPos(%d,%d)", &x, &y) == 2 && down) {
                ++downMoves;
                // Touch coordinates run over 65536 steps. The line lies at 32768, which is 540 on
                // a screen 1080 high; x from 8000 to 58000 becomes 234 to 1699 on a width of 1920.
                // Two pixels either way are allowed for rounding.
                EXPECT_NEAR(y, 1080 * 32768 / 65536, 2);
                EXPECT_GE(x, 1920 * 8000 / 65536 - 2);
                EXPECT_LE(x, 1920 * 58000 / 65536 + 2);
            } else if (e.find("LEFTDOWN") != std::string::npos) {
                down = true;
                buttons += "D";
            } else if (e.find("LEFTUP") != std::string::npos) {
                down = false;
                buttons += "U";
            }
        }
        // One press and one release: a stroke broken in the middle would give DUDU.
        EXPECT_EQ(buttons, "DU");
        // A pointer that jumped from one end of the line to the other would pass the range checks,
        // so a least number of moves is asked for too.
        EXPECT_GE(downMoves, 40);
    }
}
