/*
 * Checks how the screen layout reaches the boards in the connection pool, together with helpers
 * for trimming, calibration, pen hover, start-up, autostart and volume. The screen tests install a
 * CFixedScreens, connect boards through ConnectIdentity and read the outcome from g_cPool.ConInfo.
 * Layout and serial settings have to be in place before the connect, because the board gets its
 * screen there; Pub_FreshScreenInfo later works it out again. The tests change process-wide
 * globals and environment variables, so the order of statements inside them matters.
 */
#include "PipelineFixture.h"
#include "boardservices/ScanControl.h"
#include "pipeline/ShareMemory.h"
#include "platform/SharedMemory.h"

#include <QFile>
#include <QTemporaryDir>
#include <sys/mman.h>
#include <unistd.h>

TEST_F(CPipelineTest, SingleMonitorGivesEveryBoardTheMainScreen) {
    ASSERT_EQ(ConnectIdentity(601, 0), 0);
    EXPECT_EQ(g_nSubScreenX, 0);
    EXPECT_EQ(g_cPool.ConInfo[0].ActScreenStartX, 0);
    EXPECT_EQ(g_cPool.ConInfo[0].ActScreenX, 1920);
}

TEST_F(CPipelineTest, ASecondMonitorIsFoundByTheProbesAndBoardsMoveByTheirSerialNumber) {
    struct Case {
        std::vector<PLATSCREEN> screens;
        int subX, subY, subW;
    };
    // The second screen starts at a negative x in the left row, so -1280 is a valid origin and
    // must not be taken for "no second screen".
    const Case cases[] = {
        {{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, 1920, 0, 1280},   // right
        {{{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}}, -1280, 0, 1280},  // left
        {{{0, 0, 1920, 1080}, {0, 1080, 800, 600}}, 0, 1080, 800},       // below
    };
    for (const Case& c : cases) {
        // Empties the pool so that the two connects below return 0 and 1 again in each row.
        Pool_ResetForTest();
        CFixedScreens two(c.screens);
        Plat_SetScreens(&two);
        // Position 2 puts the board with this serial on the second screen and position 1 keeps it
        // on the main one: 602 starts at subX while 601 stays at 0.
        snprintf(g_stBoardScr[1].SN, sizeof(g_stBoardScr[1].SN), "BOARD-602");
        g_stBoardScr[1].position = 2;
        snprintf(g_stBoardScr[0].SN, sizeof(g_stBoardScr[0].SN), "BOARD-601");
        g_stBoardScr[0].position = 1;
        ASSERT_EQ(ConnectIdentity(601, 0), 0);
        ASSERT_EQ(ConnectIdentity(602, 0), 1);
        EXPECT_EQ(g_nSubStartX, c.subX);
        EXPECT_EQ(g_nSubStartY, c.subY);
        EXPECT_EQ(g_nSubScreenX, c.subW);
        EXPECT_EQ(g_cPool.ConInfo[0].ActScreenStartX, 0);
        EXPECT_EQ(g_cPool.ConInfo[1].ActScreenStartX, c.subX);
        EXPECT_EQ(g_cPool.ConInfo[1].ActScreenX, c.subW);
        // Working the layout out again must not move a board that the connect already placed.
        Pub_FreshScreenInfo();
        EXPECT_EQ(g_cPool.ConInfo[1].ActScreenStartX, c.subX);
        // The layout object lives only for this row and was installed by address, so the fixture's
        // own screens go back before it is destroyed.
        Plat_SetScreens(&m_screens);
    }
}

TEST_F(CPipelineTest, AnEmptyScreenSerialMatchesEveryBoardAtTheNextRefresh) {
    CFixedScreens two({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}});
    Plat_SetScreens(&two);
    g_stBoardScr[0].SN[0] = 0;
    g_stBoardScr[0].position = 2;
    ASSERT_EQ(ConnectIdentity(601, 0), 0);
    EXPECT_EQ(g_cPool.ConInfo[0].ActScreenStartX, 0);  // the connect skips texts shorter than 6
    // The refresh does apply the entry with the empty serial, so its position 2 moves the board
    // from 0 to 1920.
    Pub_FreshScreenInfo();
    EXPECT_EQ(g_cPool.ConInfo[0].ActScreenStartX, 1920);
    Plat_SetScreens(&m_screens);
}

TEST_F(CPipelineTest, UtilitiesTable) {
    char t[32] = "\t ab  c \r\n ";
    TrimBlanks(t);
    EXPECT_STREQ(t, "ab  c");
    char blank[8] = "   ";
    TrimBlanks(blank);
    EXPECT_STREQ(blank, "");
    EXPECT_DOUBLE_EQ(Pub_PointLineDistance(0, 0, 6, 0, 3, 3), 1.0);
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    // Pairs of board type and expected sequence: 3, 9 and 14 share sequence 3, 0 and 15 share 0,
    // and types without a sequence, here 4 and 17, give -1.
    const int kinds[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {9, 3}, {14, 3}, {15, 0}, {4, -1}, {17, -1}};
    for (const auto& k : kinds) {
        c.boardType = k[0];
        EXPECT_EQ(GetCalibrateSeq(&c), k[1]) << k[0];
    }
    c.boardType = 1;
    // In dual mode 2 the map type overrides the sequence of board type 1: it was 1 above and
    // becomes 5 for map type 2 and 4 for map type 1.
    g_nDualMode = 2;
    c.mapType = 2;
    EXPECT_EQ(GetCalibrateSeq(&c), 5);
    c.mapType = 1;
    EXPECT_EQ(GetCalibrateSeq(&c), 4);
}

TEST_F(CPipelineTest, PenHoverOfKind2Boards) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    g_stCfgCommon.rover = 1;
    g_stCfgCommon.threshold = 500;
    int type = PENTYPE_DOWN;
    // The low value must come five times in a row before the point turns into a hover. Once
    // hovering, even 900, well above the threshold of 500, still gives 3.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Pub_CheckPenHover(0, &type, 100, 30000, 30000), 0);
    EXPECT_EQ(Pub_CheckPenHover(0, &type, 100, 30000, 30000), 3);
    EXPECT_EQ(type, PENTYPE_ROVER);
    type = PENTYPE_DOWN;
    EXPECT_EQ(Pub_CheckPenHover(0, &type, 900, 30000, 30000), 3);
    EXPECT_EQ(type, PENTYPE_ROVER);
    // Ends the hover, so the next calls start fresh: 460 is already too high to count as one, and
    // 100 is low enough but comes with a coordinate out of range.
    Pub_ResetPenHover();
    type = PENTYPE_DOWN;
    EXPECT_EQ(Pub_CheckPenHover(0, &type, 460, 30000, 30000), 1);  // threshold - 40
    EXPECT_EQ(Pub_CheckPenHover(0, &type, 100, 50, 30000), 1);     // outside 101..65435
}

TEST_F(CPipelineTest, SetUpAndWorkModeRequests) {
    // The process id in the suffix keeps the block apart from that of a running touchhub. It is
    // set before PubInit, which creates the block under that name.
    const std::string suffix = "_pipetest_" + std::to_string(getpid());
    setenv("TOUCHHUB_SHM_SUFFIX", suffix.c_str(), 1);
    g_stCfgCommon.writeflash = 1;
    g_stCfgLightTest.lighttest = 1;
    EXPECT_EQ(PubInit(), 0);  // the result of the board-information shared memory
    EXPECT_NE(g_pShareBrdInfo.load(), nullptr);
    PubExit();
    EXPECT_EQ(g_pShareBrdInfo.load(), nullptr);
    // Has to run while the suffix is still set, since Plat_ShmName builds the name from it.
    shm_unlink(Plat_ShmName(COMMBOARDINFO_SHM_NAME).c_str());  // tests only: touchhub keeps the block
    unsetenv("TOUCHHUB_SHM_SUFFIX");
    // start-up's scan decision and the tray menu still see both switches
    EXPECT_EQ(g_stCfgCommon.writeflash, 1);
    EXPECT_EQ(g_stCfgLightTest.lighttest, 1);
    g_stCfgCommon.writeflash = 0;
    g_stCfgLightTest.lighttest = 0;
    EXPECT_EQ(g_nIsMTOK.load(), 2);
    // Nothing takes the first request, so the flag stays 1 and the later value, 7, replaces 5.
    Pub_SwitchWorkMode(5);
    Pub_SwitchWorkMode(7);
    EXPECT_EQ(g_nSwitchWorkModeReq.load(), 1);
    EXPECT_EQ(g_nSwitchWorkModeValue.load(), 7);
    EXPECT_EQ(Pub_CalcPenDownSpeed(3, PENTYPE_DOWN, 0), -1);
    m_clock.Advance(500);
    EXPECT_EQ(Pub_CalcPenDownSpeed(3, PENTYPE_DOWN, 0), -1);
    // The last argument 1 ends the count and gives points per second: 2 * 1000 / 500 = 4. Until
    // then the calls answer -1.
    EXPECT_EQ(Pub_CalcPenDownSpeed(3, 0, 1), 4);  // 2 points in 500 ms
    EXPECT_EQ(Pub_CalcPenDownSpeed(255, 1, 0), -1);
}

TEST_F(CPipelineTest, AutoStartEntryIsWrittenAndEmptiedNotRemoved) {
    QTemporaryDir dir;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    // Redirects the entry into the temporary folder, so the user's real autostart settings stay
    // untouched.
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    EXPECT_EQ(Pub_ConfigAppAutoStart(1), 0);
    const QString file = dir.path() + "/autostart/Tessboard.desktop";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray on = f.readAll();
    f.close();
    EXPECT_TRUE(on.contains("Exec=\""));
    EXPECT_FALSE(on.contains("Hidden=true"));
    EXPECT_EQ(Pub_ConfigAppAutoStart(0), 0);
    // The second open must succeed too: switching off rewrites the file with an empty Exec and
    // Hidden=true, which desktops treat as a deleted entry.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray off = f.readAll();
    EXPECT_TRUE(off.contains("Exec=\n"));
    EXPECT_TRUE(off.contains("Hidden=true"));
    qputenv("XDG_CONFIG_HOME", old);
}

TEST_F(CPipelineTest, SystemVolumeFromPactl) {
    QTemporaryDir dir;
    const QString script = dir.path() + "/pactl";
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n[ \"$1\" = get-sink-volume ] || exit 1\n"
            "echo 'Volume: front-left: 39321 /  60% / -13.31 dB,   front-right: 39321 /  60% / -13.31 dB'\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The folder goes in front, so this script is found before an installed pactl.
    qputenv("PATH", dir.path().toLocal8Bit() + ":" + oldPath);
    int volume = -1;
    EXPECT_TRUE(GetSystemVolume(&volume));
    EXPECT_EQ(volume, 60);
    EXPECT_FALSE(GetSystemVolume(nullptr));
    qputenv("PATH", dir.path().toLocal8Bit());  // no pactl at all
    f.remove();
    EXPECT_FALSE(GetSystemVolume(&volume));
    qputenv("PATH", oldPath);
}
