// The partner application's side of the bridge, played by wmsend in another
// process against touchhub's real main window (its handlers run on this
// test's GUI thread, which the helpers keep serving).
#include "store/Folders.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "store/ConfigAccess.h"
#include "pipeline/AppBridge.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/ShareMemory.h"
#include "platform/SharedMemory.h"
#include "platform/WmBus.h"
#include "support/TestEnv.h"
#include "gui/WmPartner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

// Readable QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Fills a pool slot by hand, as if a board had connected there. Each call adds one to m_nTotalNum
// without looking at what the slot held, so calling it twice for one slot would count the board
// twice. Tests that only change a board therefore write to ConInfo directly.
void SetBoard(int seq, int type, int expressKey, int maxPoints, int comNo) {
    g_cPool.Slot[seq] = 1;
    g_cPool.ConInfo[seq].boardType = type;
    g_cPool.ConInfo[seq].nMaxPoints = maxPoints;
    g_cPool.ConInfo[seq].comNo = comNo;
    g_cPool.HotInfo[seq].expressKey = expressKey;
    ++g_cPool.m_nTotalNum;
}

// Gives each test its own real main window over an empty pool and a reset bridge. The pool, the
// bridge state and the config path are process globals, so both SetUp and TearDown reset them.
// g_stCfgCommon is not reset here: a test that changes it has to put it back itself.
class PartnerApp : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.UseInProcess();
        QDir().mkpath(m_env.UserConfigDir());
        snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", QFile::encodeName(m_env.UserConfigDir()).constData());
        g_cPool = CConnectPool();
        WinAPP_ResetState();
        m_pWin = std::make_unique<RiduDodizOvor>();
        m_nMainId = Gui_GetMainWndId();
        ASSERT_NE(m_nMainId, 0u);
    }
    void TearDown() override {
        m_pWin.reset();
        Wm_ShutdownPosts();
        g_cPool = CConnectPool();
        WinAPP_ResetState();
        g_szConfigPath[0] = 0;
    }
    // The tail of an expected message line, naming the main window as the sender. It starts with a
    // space so that it can be appended directly.
    QString From() const { return QStringLiteral(" from %1").arg(m_nMainId); }
    CTestEnv m_env;
    std::unique_ptr<RiduDodizOvor> m_pWin;
    uint32_t m_nMainId = 0;
};

}  // namespace

TEST_F(PartnerApp, EveryCommandIsAnsweredAsDocumented) {
    struct Case {
        int w, l;
        long long reply;
    };
    // Sends all cases from one wmsend process, so they share one partner id, and compares the
    // replies in order. An lParam of -1 stands for "self", the partner's own id. Returns that id,
    // or 0 when the number of lines is wrong.
    auto run = [&](const std::vector<Case>& cases) -> uint32_t {
        QStringList args{"--class", "RiduDodizOvor", "--title", "VXO-Tablo"};
        for (const Case& k : cases)
            args << "1425" << QString::number(k.w) << (k.l == -1 ? QStringLiteral("self") : QString::number(k.l));
        CPartner p(args);
        EXPECT_EQ(p.Finish(), 0);
        const QStringList& out = p.Lines();
        EXPECT_EQ(out.size(), static_cast<int>(cases.size()) + 1);
        // Stops before out[i + 1] could run past the end; the count has already been reported as a
        // failure.
        if (out.size() != static_cast<int>(cases.size()) + 1) return 0;
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(out[static_cast<int>(i) + 1], QStringLiteral("reply %1").arg(cases[i].reply))
                << "command " << cases[i].w << " lParam " << cases[i].l;
        // The first line has the form "id 77"; dropping three characters leaves the number.
        return out[0].mid(3).toUInt();
    };
    // No board connected.
    g_nAppRoverMode = 5;
    // Only the first command carries the partner's own id, which g_hAppWnd must hold afterwards.
    // g_nAppRoverMode was set to 5 beforehand, so the 0 checked below proves that these commands
    // reset it. The unknown command 999 is still answered, with 0.
    const uint32_t first = run({{100, -1, 0}, {101, 0, 0}, {105, 0, 0}, {224, 0, 0}, {225, 0, 0}, {226, 0, 0},
                                {227, 0, 0}, {229, 0, -1}, {230, 0, 0}, {235, 0, 0}, {240, 0, 1}, {249, 0, 0},
                                {400, 0, 0}, {460, 0, g_nDriverVersion}, {999, 0, 0}});
    EXPECT_EQ(g_hAppWnd.load(), first);
    EXPECT_EQ(g_nAppRunning.load(), 1);
    EXPECT_EQ(g_nAppRoverMode.load(), 0);

    // Boards in slots 2 (IR multi-touch, two points) and 5 (EM).
    SetBoard(2, 8, 14, 2, 603);
    SetBoard(5, 1, 9, 1, 2);
    // With two boards present, 105 gives their number, while 224 and 226 answer from slot 2 (type
    // 8, key 14) and not from slot 5 (type 1, key 9).
    run({{100, -1, 1}, {105, 0, 2}, {224, 0, 8}, {225, 0, 1}, {226, 0, 14}, {229, 0, 0}});
    // The answer to 229 depends on both type and points: type 8 gives 0 with two points but 8 with
    // ten, then types 11 and 12 give 7 and 1.
    g_cPool.ConInfo[2].nMaxPoints = 10;
    run({{229, 0, 8}});
    g_cPool.ConInfo[2].boardType = 11;
    run({{229, 0, 7}});
    g_cPool.ConInfo[2].boardType = 12;
    run({{229, 0, 1}, {224, 0, 12}});

    // Settings and flags.
    run({{220, 5, 1}, {221, 6, 1}, {222, 3, 1}, {244, 1, 1}, {245, 1, 1}, {246, 0, 1}, {247, 2, 1}, {248, 4, 1},
         {250, 0, 1}});
    EXPECT_EQ(g_stCfgCommon.doubleclick, 5);
    EXPECT_EQ(g_stCfgCommon.rightclick, 6);
    EXPECT_EQ(g_nAppMouseCtrl3.load(), 3);
    EXPECT_EQ(g_nAppMainPenMsg.load(), 1);
    EXPECT_EQ(g_nAppPixelsForAll.load(), 1);
    EXPECT_EQ(g_nAppEMIRPenKind.load(), 0);
    EXPECT_EQ(g_stCfgCommon.rover, 2);
    EXPECT_EQ(g_nAppRoverMode.load(), 4);
    EXPECT_EQ(g_nEnableTouch, 0);
    // 223 sets at once the three values that 220, 221 and 222 set singly. 7 differs from the
    // earlier 5, 6 and 3, so a value left out would show.
    run({{223, 7, 1}});
    EXPECT_EQ(g_stCfgCommon.doubleclick, 7);
    EXPECT_EQ(g_stCfgCommon.rightclick, 7);
    EXPECT_EQ(g_nAppMouseCtrl3.load(), 7);

    // Language ids, pen status, contact size without multi-touch output.
    run({{228, 0x0C01, 1}});
    EXPECT_EQ(g_nLanguage, 16);
    // An unknown id is still answered with 1 and selects language 2.
    run({{228, 0x1234, 1}});
    EXPECT_EQ(g_nLanguage, 2);
    // The order matters: pen mode 7 is turned down with reply 0 and must leave the 2 set just
    // before it.
    run({{234, 2, 1}, {234, 7, 0}, {241, 30000, 0}, {242, 30, 0}, {243, 30, 0}});
    EXPECT_EQ(g_nAppPenMode.load(), 2);
}

TEST_F(PartnerApp, LanguageIdsMapToLanguageNumbers) {
    // The low ten bits of a language id are the primary language, so 0x0419 and 0x0819 both give
    // 8. The mapping is not a plain mask, though: 0x4001 and 0x4401 share primary language 1, yet
    // give 16 and 2.
    const int table[][2] = {{0x0804, 1}, {0x0415, 3}, {0x040E, 4}, {0x041E, 5}, {0x0410, 6}, {0x0412, 7},
                            {0x0419, 8}, {0x0819, 8}, {0x0813, 9}, {0x0807, 10}, {0x0404, 11}, {0x100A, 12},
                            {0x0C0C, 13}, {0x0421, 14}, {0x0429, 15}, {0x0001, 16}, {0x0401, 16}, {0x4001, 16},
                            {0x2401, 16}, {0x0406, 17}, {0x0425, 18}, {0x040B, 19}, {0x040D, 20}, {0x0818, 21},
                            {0x041B, 22}, {0x081D, 23}, {0x0405, 24}, {0x0409, 2}, {0x4401, 2}, {0x0402, 2}};
    for (const auto& r : table) EXPECT_EQ(WinAPP_LanguageOfLangId(r[0]), r[1]) << std::hex << r[0];
}

TEST_F(PartnerApp, BoardCommRegistersAndTellsOnceThatABoardIsThere) {
    {
        CPartner p({"1584", "1588", "0"});
        EXPECT_EQ(p.Finish(), 0);
        EXPECT_EQ(p.Lines().value(1), "reply 160");  // 0xA0: no board
    }
    SetBoard(1, 1, 9, 1, 2);
    {
        CPartner p({"--wait", "300", "1584", "1585", "self", "1584", "1588", "0"});
        EXPECT_EQ(p.Finish(), 0);
        QStringList out = p.Lines().mid(1);
        // The notice is a post: it may come before or after the second reply.
        const QStringList want = {"reply 2", "reply 161", "msg 1605 2 0" + From()};  // 0xA1
        // Takes the notice out wherever it landed; what remains must be exactly the two replies in
        // order, so a duplicate notice would fail too.
        EXPECT_TRUE(out.removeOne(want[2])) << out.join(" | ").toStdString();
        EXPECT_EQ(out, want.mid(0, 2));
        EXPECT_EQ(g_hAppWnd.load(), p.Id());
        EXPECT_EQ(g_nAppRunning.load(), 1);
    }
    {
        // A new partner process with a new id registers while the same board is there. That the
        // notice was given is remembered beyond the first partner, so this one gets only its
        // reply.
        CPartner p({"--wait", "300", "1584", "1585", "self"});
        EXPECT_EQ(p.Finish(), 0);
        EXPECT_EQ(p.Lines(), QStringList({QStringLiteral("id %1").arg(p.Id()), "reply 2"}));  // no second notice
    }
    // A raw multi-touch frame first: no reply, no notice; another id is refused.
    g_cPool = CConnectPool();
    SetBoard(0, 13, 0, 10, 301);
    {
        CPartner p({"--wait", "200", "1584", "1585", "self", "1584", "1585", "42"});
        EXPECT_EQ(p.Finish(), 3);
        EXPECT_EQ(p.Lines().mid(1), QStringList({"reply 0", "refused"}));
    }
}

TEST_F(PartnerApp, DualPenCheckAndConnectionChangesArePostedToThePartner) {
    CPartner p({"--wait", "1500", "1425", "100", "self", "1590", "0", "0"});
    // Four lines: the id, two replies and one posted 1605.
    ASSERT_TRUE(p.WaitLines(4));
    QStringList first = p.Lines().mid(1, 3);
    first.sort();  // the post and the reply of 1590 come on two connections
    EXPECT_EQ(first, QStringList({"msg 1605 0 0" + From(), "reply 0", "reply 0"}));  // no board

    WinApp_ConnectedChanged(1);
    ASSERT_TRUE(p.WaitLines(5));
    EXPECT_EQ(p.Lines()[4], "msg 1425 10 1" + From());
    g_stCfgCommon.oemsoftware = 1;
    // With oemsoftware set, a connection change goes out as 1605 with wParam 1 instead of as 1425.
    WinApp_ConnectedChanged(0);
    ASSERT_TRUE(p.WaitLines(6));
    EXPECT_EQ(p.Lines()[5], "msg 1605 1 0" + From());
    g_stCfgCommon.oemsoftware = 0;

    // Main-pen switch: four 1425 posts, x and y as unsigned 16-bit halves.
    WinAPP_SwitchToPen_MT(0, 3, -5, 700);
    ASSERT_TRUE(p.WaitLines(10));
    // -5 becomes 0xFFFB in the high half and 700 fills the low half, giving 4294640316. The LL
    // constant keeps this positive, where a 32-bit int could not hold it.
    const long long packed = (0xFFFBLL << 16) | 700;
    for (int i = 6; i < 10; ++i) EXPECT_EQ(p.Lines()[i], QStringLiteral("msg 1425 %1 %2").arg(3 * 65536 + 12).arg(packed) + From());
    g_cPool.ConInfo[4].ActScreenX = 1920;
    g_cPool.ConInfo[4].ActScreenY = 1080;
    g_cPool.ConInfo[4].ActScreenStartX = 1920;
    // The position is on a scale of 0 to 65535 and is mapped to the slot's screen: x is 1920 +
    // 1920 = 3840, and y, half of 1080, is 540.
    WinAPP_SwitchToPen(4, 2, 65535, 32768);
    ASSERT_TRUE(p.WaitLines(14));
    EXPECT_EQ(p.Lines()[13], QStringLiteral("msg 1425 %1 %2").arg(2 * 65536 + 12).arg((3840LL << 16) | 540) + From());

    // The Dunmar pen message needs the pen map.
    setenv("TOUCHHUB_SHM_SUFFIX", ("-partnertest" + std::to_string(getpid())).c_str(), 1);
    Dunmar_PostMsgToApp(1, 1604, 0xF1, 100, 200);  // no pen map: nothing
    ASSERT_EQ(CreateShareMemory(), 0);
    Dunmar_PostMsgToApp(1, 1604, 0xF1, 100, 200);
    ASSERT_TRUE(p.WaitLines(15));
    // Here the last argument goes into the high half, the reverse of the 1425 posts, where x is
    // high: 200 * 65536 + 100 = 13107300.
    EXPECT_EQ(p.Lines()[14], QStringLiteral("msg 1604 241 %1").arg(200 * 65536 + 100) + From());
    ReleaseShareMemory();
    // A POSIX shared memory name lasts until it is unlinked. This is done while the suffix is
    // still set, so that the name matches the one used at creation.
    shm_unlink(Plat_ShmName(PARTNERPENMAP_SHM_NAME).c_str());
    unsetenv("TOUCHHUB_SHM_SUFFIX");
    EXPECT_EQ(p.Finish(), 0);
    // The exact total also proves that the call made before the pen map existed posted nothing.
    EXPECT_EQ(p.Lines().size(), 15);
}

// The partner edition's switch is posted: a hung Dunmar application holds
// nothing, and the message still arrives.
TEST_F(PartnerApp, AHungPartnerNeverHoldsADunmarMessage) {
    CPartner hung({"--serve", "--name", "Dunmar", "d", "--delay", "3000", "--count", "1"});
    // This partner only serves and never registers, so its id is entered by hand.
    g_hAppWnd = hung.Id();
    setenv("TOUCHHUB_SHM_SUFFIX", ("-partnertest" + std::to_string(getpid())).c_str(), 1);
    ASSERT_EQ(CreateShareMemory(), 0);
    QElapsedTimer t;
    t.start();
    Dunmar_SendMsgToApp(1595, 1, 2, 0);
    // The partner takes 3000 ms over a message, so a call that waited for its answer could not
    // return within this limit.
    EXPECT_LT(t.elapsed(), 1000);
    ReleaseShareMemory();
    shm_unlink(Plat_ShmName(PARTNERPENMAP_SHM_NAME).c_str());
    unsetenv("TOUCHHUB_SHM_SUFFIX");
    ASSERT_TRUE(hung.WaitLines(2));
    EXPECT_EQ(hung.Lines()[1], "msg 1595 1 2" + From());
}

TEST_F(PartnerApp, ThePartnerIsStartedWithAnArgumentListAndGetsNfcText) {
    // A fake partner program that writes its arguments, one per line.
    const QString script = m_env.ProgramDir() + "/fakeapp.sh";
    const QString out = m_env.Root() + "/args.txt";
    // The arguments go to a temporary file that is then renamed, so once the result exists it is
    // complete. The quoted "$@" keeps each argument whole, spaces included.
    WriteTextFile(script, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > %1.tmp\nmv %1.tmp %1\n").arg(out));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Removes the previous result first, so a file found afterwards comes from this start. Cases
    // that expect no start use up the whole wait, hence their shorter 500 ms.
    auto argsOf = [&](std::function<void()> start, int waitMs = 5000) -> QString {
        QFile::remove(out);
        start();
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(out) && t.elapsed() < waitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return QFile::exists(out) ? ReadTextFile(out) : QStringLiteral("(not started)");
    };
    snprintf(g_szAppPath, sizeof(g_szAppPath), "%s", QFile::encodeName(script).constData());
    EXPECT_EQ(argsOf([] { APP_Start(1, 4, 7); }), "-redpen\n-solutionid=4\n-keyno=7\n");
    // Mode 9 has no switch of its own, so the list begins with the solution id; zero values are
    // still passed.
    EXPECT_EQ(argsOf([] { APP_Start(9, 0, 0); }), "-solutionid=0\n-keyno=0\n");
    // The card text is one argument, whatever it holds; control characters go.
    EXPECT_EQ(argsOf([] { NFCStartApp("AB; rm -rf /\n$(id)"); }), "-nfcstr\nAB; rm -rf /$(id)\n");
    // Portable edition: the path is relative to the program folder.
    g_stCfgCommon.portable = 1;
    snprintf(g_szAppPath, sizeof(g_szAppPath), "fakeapp.sh");
    EXPECT_EQ(argsOf([] { APP_Start(0, 1, 2); }), "-maxwhitepage\n-solutionid=1\n-keyno=2\n");
    g_stCfgCommon.howtostartapp = 0;
    EXPECT_EQ(argsOf([] { APP_Start(0, 1, 2); }, 500), "(not started)");
    // Back to 1, so that oemsoftware alone is what prevents the next start.
    g_stCfgCommon.howtostartapp = 1;
    g_stCfgCommon.oemsoftware = 1;
    EXPECT_EQ(argsOf([] { APP_Start(0, 1, 2); }, 500), "(not started)");
    g_stCfgCommon.oemsoftware = 0;

    // A registered partner gets the card text as copy-data instead.
    CPartner p({"--wait", "1000", "1425", "100", "self"});
    ASSERT_TRUE(p.WaitLines(2));
    NFCStartApp("0123ABCD");
    ASSERT_TRUE(p.WaitLines(3));
    // Message 74 is WM_COPYDATA, with the main window's id as wParam. The switch and the card text
    // arrive as one string joined by a space, not as two arguments.
    EXPECT_EQ(p.Lines()[2], QStringLiteral("msg 74 %1 0 sent").arg(m_nMainId) + From() + " data -nfcstr 0123ABCD");
}
