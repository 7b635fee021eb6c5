// The RF dongle manager: its answer parsers against byte fixtures from the
// dongle's tables, then the manager itself against a scripted dongle on a pty
// (probes, the node list, bind and unbind frames, an overlong answer).
#include "SerialTestSupport.h"
#include "support/HexBytes.h"
#include "store/ServerConfig.h"
#include "devices/VXOWireless.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* kDongleAddr = "D0 96 11 22 33 44 55 66";

// A new-module node report: address, inner id, description, type.
BYTES NewReport(const std::string& addr, int innerId, const char* desc, int type) {
    BYTES r(32, 0);
    r[0] = 0x7E;
    r[1] = 0x1E;
    r[3] = 0x06;
    const BYTES a = HexBytes(addr);
    std::copy(a.begin(), a.end(), r.begin() + 5);
    r[13] = static_cast<unsigned char>(innerId);
    memcpy(&r[14], desc, std::min<size_t>(16, strlen(desc)));
    r[30] = static_cast<unsigned char>(type);
    r[31] = 0xCE;
    return r;
}

// An old-module node report: inner id, address, the dongle it is bound to, bound flag.
BYTES OldReport(int innerId, const std::string& addr, const std::string& dongle, int bound, const char* desc) {
    BYTES r(44, 0);
    r[0] = 0x7E;
    r[1] = 0x2A;
    r[2] = static_cast<unsigned char>(innerId);
    r[3] = 0x06;
    const BYTES a = HexBytes(addr), d = HexBytes(dongle);
    std::copy(a.begin(), a.end(), r.begin() + 4);
    std::copy(d.begin(), d.end(), r.begin() + 12);
    r[20] = 0x01;
    r[21] = static_cast<unsigned char>(bound);
    memcpy(&r[24], desc, std::min<size_t>(16, strlen(desc)));
    r[43] = 0xCE;
    return r;
}

BYTES Cat(std::initializer_list<BYTES> parts) {
    BYTES out;
    for (const BYTES& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string AddrText(int last) {
    char s[32];
    snprintf(s, sizeof(s), "00 12 4B 00 0A 0B 0C %02X", last);
    return s;
}

}  // namespace

// ---------------------------------------------------------------- probes

struct PROBECASE {
    const char* name;
    int protocol;
    const char* bytes;
    int ok;
};

TEST(DongleParsers, ProbeAnswers) {
    std::string old44Full = "7E 2A 05 06 D0 96 11 22 33 44 55 66";
    for (int i = 12; i < 43; ++i) old44Full += " 00";
    old44Full += " CE";
    std::string oldBadEnd = old44Full.substr(0, old44Full.size() - 2) + "CD";
    const PROBECASE cases[] = {
        {"new good", 1, "7E 0B 00 02 D0 96 11 22 33 44 55 66 CE", 1},
        {"new any byte 2", 1, "7E 0B 7F 02 D0 96 11 22 33 44 55 66 CE", 1},
        {"new wrong type", 1, "7E 0B 00 03 D0 96 11 22 33 44 55 66 CE", 0},
        {"new wrong length byte", 1, "7E 0C 00 02 D0 96 11 22 33 44 55 66 CE", 0},
        {"new no end", 1, "7E 0B 00 02 D0 96 11 22 33 44 55 66 00", 0},
        {"new short", 1, "7E 0B 00 02 D0 96 11 22 33 44 55 66", 0},
        {"new asked as old", 0, "7E 0B 00 02 D0 96 11 22 33 44 55 66 CE", 0},
        {"old good", 0, old44Full.c_str(), 1},
        {"old bad end", 0, oldBadEnd.c_str(), 0},
        {"old asked as new", 1, old44Full.c_str(), 0},
    };
    for (const PROBECASE& c : cases) {
        const BYTES b = HexBytes(c.bytes);
        unsigned char addr[8] = {0};
        EXPECT_EQ(WL_CheckProbeAnswer(b.data(), static_cast<int>(b.size()), c.protocol, addr), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(BYTES(addr, addr + 8), HexBytes(kDongleAddr)) << c.name;
        }
    }
    EXPECT_EQ(WL_CheckProbeAnswer(nullptr, 13, 1, nullptr), 0);
}

// ---------------------------------------------------------------- node lists

TEST(DongleParsers, NewModuleListSortsBoundAndUnbound) {
    const BYTES list = Cat({NewReport(AddrText(1), 1, "Room 1", 1), NewReport(AddrText(2), 0, "Spare", 2)});
    WLNODELISTS l;
    EXPECT_EQ(WL_WalkNodeList(list.data(), static_cast<int>(list.size()), 1, nullptr, &l), 2);
    ASSERT_EQ(l.nAct, 1);
    ASSERT_EQ(l.nUnact, 1);
    EXPECT_EQ(l.act[0].nInnerId, 1);
    EXPECT_EQ(BYTES(l.act[0].acAddr, l.act[0].acAddr + 8), HexBytes(AddrText(1)));
    EXPECT_STREQ(l.act[0].szDesc, "Room 1");
    EXPECT_EQ(l.act[0].cType, 1);
    EXPECT_EQ(l.unact[0].nInnerId, 0);
    EXPECT_STREQ(l.unact[0].szDesc, "Spare");
    EXPECT_EQ(l.unact[0].cType, 2);
}

TEST(DongleParsers, NodeReportedTwiceIsListedOnce) {
    const BYTES r = NewReport(AddrText(1), 1, "Room 1", 1);
    const BYTES u = NewReport(AddrText(7), 0, "Spare", 1);
    const BYTES list = Cat({r, u, r, u});
    WLNODELISTS l;
    WL_WalkNodeList(list.data(), static_cast<int>(list.size()), 1, nullptr, &l);
    EXPECT_EQ(l.nAct, 1);
    EXPECT_EQ(l.nUnact, 1);
}

TEST(DongleParsers, SixthBoundAndEleventhUnboundNodesAreLeftOut) {
    BYTES list;
    for (int i = 0; i < 6; ++i) {
        const BYTES r = NewReport(AddrText(i), i + 1, "b", 1);
        list.insert(list.end(), r.begin(), r.end());
    }
    for (int i = 0; i < 11; ++i) {
        const BYTES r = NewReport(AddrText(0x20 + i), 0, "u", 1);
        list.insert(list.end(), r.begin(), r.end());
    }
    WLNODELISTS l;
    WL_WalkNodeList(list.data(), static_cast<int>(list.size()), 1, nullptr, &l);
    EXPECT_EQ(l.nAct, WL_MAX_ACT_NODES);
    EXPECT_EQ(l.act[4].nInnerId, 5);  // the first five stay
    EXPECT_EQ(l.nUnact, WL_MAX_UNACT_NODES);
}

// Old module: bound means bound to this dongle (its address) with flag 1.
TEST(DongleParsers, OldModuleBoundRule) {
    const std::string other = "D0 96 99 99 99 99 99 99";
    const BYTES list = Cat({OldReport(3, AddrText(1), kDongleAddr, 1, "ours"),
                            OldReport(4, AddrText(2), other, 1, "elsewhere"),
                            OldReport(5, AddrText(3), kDongleAddr, 0, "flag off")});
    const BYTES me = HexBytes(kDongleAddr);
    WLNODELISTS l;
    EXPECT_EQ(WL_WalkNodeList(list.data(), static_cast<int>(list.size()), 0, me.data(), &l), 3);
    ASSERT_EQ(l.nAct, 1);
    EXPECT_EQ(l.act[0].nInnerId, 3);
    EXPECT_STREQ(l.act[0].szDesc, "ours");
    ASSERT_EQ(l.nUnact, 2);
    EXPECT_EQ(l.unact[0].nInnerId, 0);
    EXPECT_STREQ(l.unact[1].szDesc, "flag off");
    // old reports are not new-module reports and the other way round
    WLNODELISTS l2;
    EXPECT_EQ(WL_WalkNodeList(list.data(), static_cast<int>(list.size()), 1, me.data(), &l2), 0);
}

// Garbage, board traffic and false leads are skipped; a frame whose length
// runs past the bytes received is never taken (its end is not read).
TEST(DongleParsers, WalkSkipsTrafficAndNeverReadsPastTheEnd) {
    const BYTES wrapped = HexBytes("7E 13 01 FB FF 80 00 00 00 00 00 00 00 00 00 00 00 00 7F 00 CE");
    const BYTES ack = HexBytes("7E 04 01 FA 52 CE");
    const BYTES list = Cat({HexBytes("00 11"), NewReport(AddrText(1), 1, "a", 1), wrapped, ack,
                            HexBytes("7E 55 00"), NewReport(AddrText(2), 0, "b", 1)});
    WLNODELISTS l;
    EXPECT_EQ(WL_WalkNodeList(list.data(), static_cast<int>(list.size()), 1, nullptr, &l), 2);
    EXPECT_EQ(l.nAct, 1);
    EXPECT_EQ(l.nUnact, 1);
    // a report cut short: its length byte points behind the end
    BYTES cut = NewReport(AddrText(3), 1, "c", 1);
    cut.resize(25);
    WLNODELISTS l3;
    EXPECT_EQ(WL_WalkNodeList(cut.data(), static_cast<int>(cut.size()), 1, nullptr, &l3), 0);
    // a length byte of FF at the end of the bytes
    const BYTES lead = HexBytes("7E FF 00 06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(WL_WalkNodeList(lead.data(), static_cast<int>(lead.size()), 1, nullptr, &l3), 0);
}

// ---------------------------------------------------------------- bind and unbind answers

TEST(DongleParsers, BindAndUnbindAnswers) {
    struct C { const char* bytes; unsigned char type; int ok; } cases[] = {
        {"7E 0C 00 08 00 12 4B 00 0A 0B 0C 40 01 CE", 0x08, 1},
        {"7E 0C 00 08 00 12 4B 00 0A 0B 0C 40 00 CE", 0x08, 0},  // status 0
        {"7E 0C 00 0A 00 12 4B 00 0A 0B 0C 40 01 CE", 0x0A, 1},
        {"7E 0C 00 0A 00 12 4B 00 0A 0B 0C 40 01 CE", 0x08, 0},  // an unbind answer to a bind
        {"7E 0C 00 08 00 12 4B 00 0A 0B 0C 40 01 CD", 0x08, 0},
        {"7E 0C 00 08 00 12 4B 00 0A 0B 0C 40 01", 0x08, 0},     // short
    };
    for (const C& c : cases) {
        const BYTES b = HexBytes(c.bytes);
        EXPECT_EQ(WL_CheckBindAnswer(b.data(), static_cast<int>(b.size()), c.type), c.ok) << c.bytes;
    }
}

// ---------------------------------------------------------------- dropped frames

TEST(DongleParsers, DropsWhatIsNoAnswer) {
    struct C { const char* in; const char* left; } cases[] = {
        {"00 01 02 7E 0B 00 02", "7E 0B 00 02"},
        {"7E 04 01 FA 52 CE 7E 0B 00 02", "7E 0B 00 02"},
        {"7E 04 05 00 99 CE 7E 0B", "7E 0B"},  // direction byte 0
        {"7E 13 01 FB FF 80 00 00 00 00 00 00 00 00 00 00 00 00 7F 00 CE 7E 03 00 F4 CE", "7E 03 00 F4 CE"},
        {"7E 13 01 FB FF 80 00", "7E 13 01 FB FF 80 00"},  // not complete yet: kept
        {"7E 03 00 F4 CE", "7E 03 00 F4 CE"},
        {"11 22 33", ""},
    };
    for (const C& c : cases) {
        BYTES b = HexBytes(c.in);
        const int n = WL_DropUnwanted(b.data(), static_cast<int>(b.size()));
        EXPECT_EQ(BYTES(b.begin(), b.begin() + n), HexBytes(c.left)) << c.in;
    }
}

// ---------------------------------------------------------------- signal reports

TEST(DongleParsers, SignalReports) {
    BYTES report = HexBytes("7E 14 00 FC 1A");
    for (int k = 0; k < 16; ++k) report.push_back(static_cast<unsigned char>(40 + 10 * k));
    report.push_back(0xCE);
    unsigned char v[WL_SIGNAL_SIZE] = {0};
    int used = 0;
    EXPECT_EQ(WL_TakeSignalFrame(report.data(), 22, &used, v), WL_SIG_VALUE);
    EXPECT_EQ(used, 22);
    EXPECT_EQ(v[0], 16);  // level 26 - 10
    EXPECT_EQ(v[1], 255 - 40);
    EXPECT_EQ(v[16], 255 - 190);
    // level 10 and level 8: no report, the values stay
    for (unsigned char level : {10, 8}) {
        BYTES low = report;
        low[4] = level;
        unsigned char w[WL_SIGNAL_SIZE] = {7};
        EXPECT_EQ(WL_TakeSignalFrame(low.data(), 22, &used, w), WL_SIG_LOW);
        EXPECT_EQ(w[0], 7);
    }
    EXPECT_EQ(WL_TakeSignalFrame(report.data(), 21, &used, v), WL_SIG_NEED_MORE);
    EXPECT_EQ(used, 0);
    const BYTES stop = HexBytes("7E 03 00 F4 CE");
    EXPECT_EQ(WL_TakeSignalFrame(stop.data(), 5, &used, v), WL_SIG_STOP);
    EXPECT_EQ(used, 5);
    const BYTES junk = HexBytes("01 02 7E");
    EXPECT_EQ(WL_TakeSignalFrame(junk.data(), 3, &used, v), WL_SIG_SKIPPED);
    EXPECT_EQ(used, 2);
    const BYTES badEnd = HexBytes("7E 03 00 F4 00");
    EXPECT_EQ(WL_TakeSignalFrame(badEnd.data(), 5, &used, v), WL_SIG_SKIPPED);
    EXPECT_EQ(used, 1);
    const BYTES other = HexBytes("7E 04 01 FA 52 CE");
    EXPECT_EQ(WL_TakeSignalFrame(other.data(), 6, &used, v), WL_SIG_SKIPPED);
    EXPECT_EQ(used, 6);
}

// ---------------------------------------------------------------- the manager on a pty

namespace {
// The program clock at ten times real speed, so that the dongle's long waits
// (3 s for a list) pass quickly; real time still bounds every wait.
class CFastClock {
public:
    CFastClock() : m_cClock(FakeClockStart()) {
        Plat_SetClock(&m_cClock);
        m_cThread = std::thread([this] {
            while (m_bRun) {
                m_cClock.Advance(10);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~CFastClock() {
        m_bRun = false;
        m_cThread.join();
        Plat_SetClock(nullptr);
    }
private:
    CFakeClock m_cClock;
    std::atomic<bool> m_bRun{true};
    std::thread m_cThread;
};

// A scripted dongle: answers the probes of its module and the list command.
CPtyBoard::SCRIPT DongleScript(bool oldModule, BYTES list) {
    return [oldModule, list](BYTES& in) {
        BYTES out;
        const BYTES probeNew = HexBytes("7E 03 00 01 CE"), probeOld = HexBytes("7E 04 00 00 00 CE");
        const BYTES listNew = HexBytes("7E 04 00 03 01 CE"), listOld = HexBytes("7E 04 00 00 01 CE");
        if (StartsWith(in, probeNew)) {
            in.erase(in.begin(), in.begin() + 5);
            if (!oldModule) out = HexBytes(std::string("7E 0B 00 02 ") + kDongleAddr + " CE");
        } else if (StartsWith(in, probeOld)) {
            in.erase(in.begin(), in.begin() + 6);
            if (oldModule) {
                out.assign(44, 0);
                out[0] = 0x7E;
                out[1] = 0x2A;
                out[3] = 0x06;
                const BYTES a = HexBytes(kDongleAddr);
                std::copy(a.begin(), a.end(), out.begin() + 4);
                out[43] = 0xCE;
            }
        } else if (StartsWith(in, listNew) || StartsWith(in, listOld)) {
            in.erase(in.begin(), in.begin() + 6);
            out = list;
        } else if (in.size() > 64) {
            in.clear();
        }
        return out;
    };
}

class DongleManager : public ::testing::Test {
protected:
    void SetUp() override {
        ResetServerConfig();
        g_cWireless.ResetDongle();
        ASSERT_TRUE(m_board.Ok());
        setenv("TOUCHHUB_EXTRA_SERIAL", m_board.Path(), 1);  // COM 71
    }
    void TearDown() override {
        g_cWireless.CloseCom();
        g_cWireless.ResetDongle();
        unsetenv("TOUCHHUB_EXTRA_SERIAL");
    }
    // 1 when nobody holds the port (the manager closed it again).
    bool PortFree() {
        int err = 0;
        const int h = Plat_Serial().Open(m_board.Path(), 115200, &err);
        if (h < 0) return false;
        Plat_Serial().Close(h);
        return true;
    }
    CPtyBoard m_board;
    CFastClock m_cClock;
};
}  // namespace

TEST_F(DongleManager, NewModuleIsFoundAndThePortClosedAgain) {
    m_board.Run(115200, DongleScript(false, {}));
    EXPECT_EQ(g_cWireless.CheckIfSupportRF(71), 1);
    int com = 0, inner = 0;
    EXPECT_EQ(g_cWireless.GetDongleInfo(&com, &inner), 1);
    EXPECT_EQ(com, 71);
    EXPECT_EQ(inner, -1);  // no bound node
    EXPECT_EQ(g_cWireless.m_nProtocol.load(), 1);
    EXPECT_EQ(g_cWireless.GetBoundComNo(), -1);
    EXPECT_TRUE(PortFree());
    // probe, then the list of bound nodes (mode 1)
    EXPECT_TRUE(StartsWith(m_board.Received(), HexBytes("7E 03 00 01 CE 7E 04 00 03 01 CE")));
}

TEST_F(DongleManager, OldModuleAnswersTheSecondProbe) {
    m_board.Run(115200, DongleScript(true, OldReport(2, AddrText(1), kDongleAddr, 1, "Room 9")));
    EXPECT_EQ(g_cWireless.CheckIfSupportRF(71), 1);
    int com = 0, inner = 0;
    EXPECT_EQ(g_cWireless.GetDongleInfo(&com, &inner), 1);
    EXPECT_EQ(inner, 2);
    EXPECT_EQ(g_cWireless.m_nProtocol.load(), 0);
    EXPECT_EQ(g_cWireless.GetBoundComNo(), 72);  // the boards behind it share COM + 1
    EXPECT_TRUE(StartsWith(m_board.Received(), HexBytes("7E 03 00 01 CE 7E 04 00 00 00 CE 7E 04 00 00 01 CE")));
}

TEST_F(DongleManager, SilentPortAndWrongSpeedFindNothing) {
    m_board.Run(57600, DongleScript(false, {}));  // deaf at 115200
    EXPECT_EQ(g_cWireless.CheckIfSupportRF(71), 0);
    EXPECT_EQ(g_cWireless.GetDongleInfo(), 0);
    EXPECT_EQ(g_cWireless.CheckIfSupportRF(0), 0);
    EXPECT_TRUE(PortFree());
}

// A list answer over 2000 bytes: the buffer takes at most its 2000 bytes, the
// lists keep their capacity, and the tail (still coming when the answer was
// taken) is dropped before the next question, so it never reaches its answer.
TEST_F(DongleManager, OverlongListIsCutAtTheBuffer) {
    BYTES list;
    for (int i = 0; i < 75; ++i) {
        const BYTES r = NewReport(AddrText(i), i < 3 ? i + 1 : 0, "n", 1);
        list.insert(list.end(), r.begin(), r.end());
    }
    ASSERT_GT(list.size(), 2000u);
    m_board.Run(115200, DongleScript(false, list));
    ASSERT_EQ(g_cWireless.CheckIfSupportRF(71), 1);
    EXPECT_LE(g_cWireless.m_nRecvLen, WL_RECV_SIZE);
    EXPECT_EQ(g_cWireless.m_nTotalActNodes.load(), 3);
    EXPECT_LE(g_cWireless.m_nTotalUnactNodes.load(), WL_MAX_UNACT_NODES);
    // the next exchange starts clean: a probe of the same port still works
    EXPECT_EQ(g_cWireless.CheckIfSupportRF(71), 1);
    EXPECT_EQ(g_cWireless.m_nTotalActNodes.load(), 3);
}

TEST_F(DongleManager, BindWithABadIndexSendsNothing) {
    m_board.Run(115200, DongleScript(false, NewReport(AddrText(1), 1, "Room 1", 1)));
    ASSERT_EQ(g_cWireless.CheckIfSupportRF(71), 1);
    ASSERT_EQ(g_cWireless.OpenCom(71), 0);
    m_board.ClearReceived();
    EXPECT_EQ(g_cWireless.BindNode(1, 0, "x"), 0);  // no unbound node
    EXPECT_EQ(g_cWireless.BindNode(0, 1, "x"), 0);  // one bound node only
    EXPECT_EQ(g_cWireless.UnbindNode(-1), 0);
    EXPECT_EQ(g_cWireless.BindNode(2, 0, "x"), 0);
    WLNODE n;
    EXPECT_EQ(g_cWireless.GetActNode(1, &n), 0);
    EXPECT_EQ(g_cWireless.GetUnactNode(0, &n), 0);
    ASSERT_EQ(g_cWireless.GetActNode(0, &n), 1);
    EXPECT_STREQ(n.szDesc, "Room 1");
    Pub_Sleep(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(m_board.Received().empty());
}
