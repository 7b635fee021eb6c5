/*
 * Writes small board.dat files and checks how their [0] group fills a BOARDINFO. The first three
 * tests go through Read, which stores the text, clears the record and calls GetBoardCommonInfo, so
 * a field the reader leaves alone is seen as 0. The result is 0 on success, -2 when a needed key
 * is missing and -1 when the file or a pointer is. The last test asks for single keys, where each
 * accessor has its own failure values.
 */
#include "ConfigFixture.h"
#include "store/BoardInfoFile.h"

#include <QFile>
#include <cstring>

namespace {
// A text after the slash is a comment and is not stored, and serialnum= counts as present although
// it is empty.
const char* kMandatory =
    "[0]\nsubtype=IR86 / model\nboardtype=13 / multi-touch\nserialnum=\nbomno=B-1\nexpresskey=2\nlefthotkeynum=3\n"
    "righthotkeynum=3\nbottomhotkeynum=0\nhotkeywidth=60\nhotkeyheight=50\nhotkeyinterval=10\nhardkeynum=0\nkeytype=1\n";
// The values rise from 1 to 16 in key order, so nHotBY1 = 16 comes from the last key.
const char* kCorners =
    "SCRX0=1\nSCRY0=2\nSCRX1=3\nSCRY1=4\nhotLX0=5\nhotLY0=6\nhotLX1=7\nhotLY1=8\nhotRX0=9\nhotRY0=10\nhotRX1=11\n"
    "hotRY1=12\nhotBX0=13\nhotBY0=14\nhotBX1=15\nhotBY1=16\n";
}  // namespace

class BoardInfoFileTest : public ConfigFixture {
protected:
    QByteArray Path() const { return QFile::encodeName(CfgFile("board.dat")); }
    int Read(const QString& text, BOARDINFO* b, bool all = true) {
        Write("board.dat", text);
        memset(b, 0, sizeof(*b));
        return GetBoardCommonInfo(0, b, Path().constData(), all);
    }
};

TEST_F(BoardInfoFileTest, MandatoryKeysAloneGiveTheDefaults) {
    BOARDINFO b;
    ASSERT_EQ(Read(QString(kMandatory) + kCorners, &b), 0);
    EXPECT_STREQ(b.acSubType, "IR86");
    EXPECT_EQ(b.nBoardType, 13);
    EXPECT_STREQ(b.szSerialNum, "");
    EXPECT_STREQ(b.acBomNo, "B-1");
    EXPECT_EQ(b.nHotBY1, 16);
    // The text has no keys for these; the record was zeroed, so the nonzero values are the
    // reader's own defaults.
    EXPECT_EQ(b.nNoDriverKx, 4096);
    EXPECT_EQ(b.nNoDriverKy, 4096);
    EXPECT_EQ(b.sXPixelRatio, 16);
    EXPECT_EQ(b.sYPixelRatio, 9);
    EXPECT_EQ(b.sPenRange, 100);
    EXPECT_EQ(b.sEraserRange, 750);
    for (int g : b.anSideGain) EXPECT_EQ(g, -1);
    EXPECT_EQ(b.nExtraGenParmNum, 0);
    EXPECT_EQ(b.nParmNum, 0);
}

TEST_F(BoardInfoFileTest, MissingKeys) {
    g_nDebugLevel = 6;
    BOARDINFO b;
    QString noInterval = QString(kMandatory).replace("hotkeyinterval=10\n", "");
    EXPECT_EQ(Read(noInterval + kCorners, &b), -2);
    EXPECT_EQ(b.nHotkeyHeight, 50);  // read up to the missing key
    EXPECT_TRUE(GuiLog().contains("0/hotkeyinterval not found in " + CfgFile("board.dat")));
    // Board type 7 needs no corners; other types fail at SCRX0.
    EXPECT_EQ(Read(QString(kMandatory).replace("boardtype=13", "boardtype=7"), &b), 0);
    EXPECT_EQ(Read(kMandatory, &b), -2);
    EXPECT_TRUE(GuiLog().contains("0/SCRX0 not found in"));
    // parmnum is reported but does not fail.
    EXPECT_EQ(Read(QString(kMandatory) + kCorners, &b), 0);
    EXPECT_TRUE(GuiLog().contains("0/parmnum not found in"));
    EXPECT_EQ(GetBoardCommonInfo(0, &b, CfgFile("none.dat").toLocal8Bit().constData(), true), -1);
    EXPECT_EQ(GetBoardCommonInfo(0, nullptr, Path().constData(), true), -1);
    EXPECT_EQ(GetBoardCommonInfo(0, &b, nullptr, true), -1);
}

TEST_F(BoardInfoFileTest, SpecialKeysExtraParametersAndLimits) {
    BOARDINFO b;
    QString base = QString(kMandatory) + kCorners;
    // specialkey=1 makes the reader look for the nine keys, which are hex: 5A is stored as 0x5A
    // and 1FF keeps its low byte 0xFF. Without them the same line gives -2 below.
    EXPECT_EQ(Read(base + "specialkey=1\nleftk0=5A\nleftk1=1\nleftk2=2\nrightk0=3\nrightk1=4\nrightk2=5\nbottomk0=6\n"
                          "bottomk1=7\nbottomk2=1FF / low byte\n",
                   &b),
              0);
    EXPECT_EQ(b.aucSpecialKey[0], 0x5A);
    EXPECT_EQ(b.aucSpecialKey[8], 0xFF);
    EXPECT_EQ(Read(base + "specialkey=1\n", &b), -2);
    // Extra parameters are decimal and one byte each: 300 - 256 = 44. The missing P1 is no error
    // and stays 0.
    EXPECT_EQ(Read(base + "extranum=3\nP0=7\nP2=300\n", &b), 0);
    EXPECT_EQ(b.nExtraGenParmNum, 3);
    EXPECT_EQ(b.aucExtraGenParm[0], 7);
    EXPECT_EQ(b.aucExtraGenParm[1], 0);
    EXPECT_EQ(b.aucExtraGenParm[2], 300 & 0xFF);
    // Oversized: a count past the record and texts past their fields.
    g_nDebugLevel = 3;
    // The 30-byte subtype keeps 19 bytes and its terminator in the field of 20, and nlport keeps
    // the low byte, 258 - 256 = 2.
    EXPECT_EQ(Read(base.replace("subtype=IR86", "subtype=" + QString(30, 'S')) + "extranum=9000\nmaxpointsnum=6\n"
                       "nlport=258\n",
                   &b),
              0);
    EXPECT_EQ(b.nExtraGenParmNum, 8036);
    EXPECT_EQ(strlen(b.acSubType), 19u);
    EXPECT_EQ(b.nMaxPoints, 6);
    EXPECT_EQ(b.ucNlPort, 2);
    EXPECT_EQ(b.nGesStartY2, b.nGesStartY);
    const QString log = GuiLog();
    EXPECT_TRUE(log.contains("0/extranum = 9000: the record holds 8036 extra parameters"));
    EXPECT_TRUE(log.contains("subtype: 30 bytes do not fit a field of 20"));
    // Reading without the extended keys stops after the gesture keys.
    EXPECT_EQ(Read(QString(kMandatory) + kCorners + "supportges=1\nmirroring=1\n", &b, false), 0);
    EXPECT_EQ(b.nSupportGes, 1);
    // mirroring=1 is in the text but lies beyond the short read, so the 0 set by Read remains, and
    // the 4096 default is not applied either.
    EXPECT_EQ(b.nMirroring, 0);
    EXPECT_EQ(b.nNoDriverKx, 0);
}

TEST_F(BoardInfoFileTest, SingleKeyAccessors) {
    Write("board.dat", "[0]\nboardtype=13 / comment\nname=  text / note\nhex=zz\n");
    const QByteArray p = Path();
    EXPECT_EQ(GetBoardInfoCfgValue(0, "boardtype", p.constData()), 13);
    EXPECT_EQ(GetBoardInfoCfgValue(0, "missing", p.constData()), -1);
    EXPECT_STREQ(GetBoardInfoCfgString(0, "name", p.constData()), "text");
    EXPECT_STREQ(GetBoardInfoCfgString(0, "missing", p.constData()), "-1");
    EXPECT_EQ(GetBoardInfoCfgString(0, "name", nullptr), nullptr);
    EXPECT_EQ(GetBoardInfoCfgString(0, "name", "/nonexistent/board.dat"), nullptr);
    uint8_t out = 9;
    // out starts at 9, so the 0 shows that a bad hex text overwrites it. The same 13 that reads as
    // decimal above is 0x13 = 19 here.
    EXPECT_EQ(GetBoardInfoCfgCharHex(0, "hex", &out, p.constData()), 253);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(GetBoardInfoCfgCharHex(0, "boardtype", &out, p.constData()), 0);
    EXPECT_EQ(out, 0x13);
    EXPECT_EQ(GetBoardInfoCfgCharHex(0, "hex", &out, "/nonexistent/board.dat"), 255);
}
