/*
 * Runs the readers of the shipped data files on files written into the private folder and checks
 * the global tables they fill: IRUSBTypeInfo, MultiIRTypeInfo, HotkeySolutionTable, g_cCommPcb and
 * g_cPcbDesign; projector.dat goes into an array the test passes in. A typical test raises
 * g_nDebugLevel, writes a file, calls the reader, then compares table entries and lines of the gui
 * log. Because the tables outlive a test, DataFilesTest resets them before and after. Good,
 * missing, garbage, cut and oversized files are covered, and one test saves the auto-calibration
 * keys and reads them back.
 */
#include "ConfigFixture.h"
#include "irengine/PcbDesignDat.h"
#include "store/DataFiles.h"
#include "store/IniFile.h"
#include "store/ProjectorDat.h"
#include "store/ServerConfig.h"
#include "irengine/PcbDesign.h"
#include "maintenance/BoardModels.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <memory>

namespace {
// The list is checked in both directions against the source folder, so a data file added or
// removed there needs its name changed here too.
const char* const kShipped[] = {kszUnifiedDeviceXml, kszIrUsbDat, kszMultiIrDat, kszPcbDesignDat,
                                kszCommPcbDat,       kszProjectorDat, kszLangDat,    kszClientUpdateXml,
                                kszBoardModelsDat,   kszHotkeyLayoutsDat};

// TOUCHHUB_SOURCE_DIR has to be a string literal, or QStringLiteral does not accept it.
QString SourceConfigDir() { return QStringLiteral(TOUCHHUB_SOURCE_DIR) + "/data/Config"; }

// Installs a recording prompt for the life of the object.
struct PromptRecorder {
    CRecordingPrompt prompt;
    // The address is handed over, so the recorder has to outlive its use; the destructor body
    // clears the pointer before the member prompt is destroyed.
    PromptRecorder() { Plat_SetPrompt(&prompt); }
    ~PromptRecorder() { Plat_SetPrompt(nullptr); }
};
}  // namespace

class DataFilesTest : public ConfigFixture {
protected:
    // The folder is set up before the tables are reset, and TearDown goes the other way round.
    void SetUp() override {
        ConfigFixture::SetUp();
        DataFiles_ResetTables();
        PcbDesign_ResetTables();
    }
    void TearDown() override {
        DataFiles_ResetTables();
        PcbDesign_ResetTables();
        ConfigFixture::TearDown();
    }
};

TEST_F(DataFilesTest, ShippedFileNamesAreTheNamesTheReadersOpen) {
    const QStringList files = QDir(SourceConfigDir()).entryList(QDir::Files);
    for (const char* name : kShipped) EXPECT_TRUE(files.contains(QString::fromLatin1(name))) << name;  // exact case
    for (const QString& f : files) {
        bool known = false;
        for (const char* name : kShipped) known = known || f == QLatin1String(name);
        EXPECT_TRUE(known) << f.toStdString() << " is shipped but no reader opens it";
    }
}

TEST_F(DataFilesTest, AFreshStartReadsEveryShippedFileFromTheConfigurationFolder) {
    for (const char* name : kShipped) QFile::copy(SourceConfigDir() + "/" + name, CfgFile(name));
    // Level 7 is the highest used here, so the search for trouble words below sees more than the
    // error lines.
    g_nDebugLevel = 7;
    PromptRecorder rec;
    const QByteArray xml = QFile::encodeName(CfgFile(kszUnifiedDeviceXml));
    EXPECT_EQ(GetXMLInfo(xml.constData()), 3);
    EXPECT_EQ(ReadIRUSBDat(), 0);
    EXPECT_EQ(ReadMultiIRDat(), 0);
    EXPECT_EQ(ReadCommPcbDat(), 0);
    EXPECT_EQ(ReadPcbDesignDat(), 0);
    std::unique_ptr<PROJECTORINFO[]> proj(new PROJECTORINFO[PROJECTOR_MAX_MODELS]());
    int count = 0;
    // The table ends where group 3 has no Name, and that end is reported as -1 even after a good
    // read. The count, not the return value, tells how many models were stored.
    EXPECT_EQ(ReadProjectorDat(proj.get(), &count), -1);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(rec.prompt.Entries().empty());
    EXPECT_EQ(IRUSBTypeInfo[1].type, 0x1A);
    EXPECT_EQ(g_nMultiIRTypeNum, 2);
    EXPECT_EQ(g_cCommPcb.Count(), 2);
    EXPECT_EQ(g_cPcbDesign.Count(), 3);
    // 11 is the number of the calibrate function, as the HotkeySolutionTable test below shows.
    EXPECT_EQ(HotkeySolutionTable[0][0].function, 11);
    EXPECT_STREQ(proj[1].dev.szName, "Classroom projector 2");
    const QString log = GuiLog();
    // Searches the whole log for words of trouble; the normal end-of-table lines checked further
    // down contain none of them.
    for (const char* bad : {"error", "not exists", "cut", "dropped", "ignored", "more than"})
        EXPECT_FALSE(log.contains(bad, Qt::CaseInsensitive)) << bad << "\n" << log.toStdString();
    // The normal ends of the tables.
    EXPECT_TRUE(log.contains("no 4/type in ir_usb.dat"));
    EXPECT_TRUE(log.contains("no 3/subtype in multi_ir.dat"));
    EXPECT_TRUE(log.contains("no 3/Name in projector.dat"));
}

TEST_F(DataFilesTest, MissingFilesAreLoggedAndLeaveTheTables) {
    g_nDebugLevel = 3;
    // A mark set beforehand, like the count of 7 below: both have to survive the failed reads.
    IRUSBTypeInfo[0].type = 5;
    EXPECT_EQ(ReadIRUSBDat(), -1);
    EXPECT_EQ(ReadMultiIRDat(), -1);
    EXPECT_EQ(ReadCommPcbDat(), -1);
    EXPECT_EQ(ReadPcbDesignDat(), -1);
    int count = 7;
    std::unique_ptr<PROJECTORINFO[]> proj(new PROJECTORINFO[PROJECTOR_MAX_MODELS]());
    EXPECT_EQ(ReadProjectorDat(proj.get(), &count), -1);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(GetXMLInfo(nullptr), -1);
    // A null path gives -1 and a file that cannot be opened gives 100; neither can be taken for a
    // number of solutions, which ends at 40.
    EXPECT_EQ(GetXMLInfo(QFile::encodeName(CfgFile("none.xml")).constData()), 100);
    EXPECT_EQ(IRUSBTypeInfo[0].type, 5);
    const QString log = GuiLog();
    const QString dir = CfgDir();
    EXPECT_TRUE(log.contains("file:" + dir + "/ir_usb.dat not exists"));
    EXPECT_TRUE(log.contains("   file:" + dir + "/multi_ir.dat not exists!!!"));
    EXPECT_TRUE(log.contains("file:" + dir + "/commpcb.dat not exists!!!"));
    EXPECT_TRUE(log.contains("file:" + dir + "/pcbdesign.dat not exists!!!"));
    EXPECT_TRUE(log.contains("file:" + dir + "/projector.dat not exists"));
    EXPECT_TRUE(log.contains("szXmlFilePath == NULL"));
    EXPECT_TRUE(log.contains("open File:" + dir + "/none.xml error"));
}

// ------------------------------------------------------------- ir_usb.dat

TEST_F(DataFilesTest, IrUsbTableEndsAtTheFirstGroupWithoutType) {
    PromptRecorder rec;
    // Group 1 has the hex type 1A (16 + 10 = 26), an empty lefthotkeynum and no width, group 2 has
    // no width either, and group 3 is absent so that group 4 lies behind the end.
    Write(kszIrUsbDat,
          "[1]\ntype=1A / comment\nexpresskey=2\nlefthotkeynum=\nrighthotkeynum=3\nlevelhotkeynum=4\nheight=5\n"
          "interval=6\n"
          "[2]\ntype=2\nexpresskey=1\nlefthotkeynum=1\nrighthotkeynum=1\nlevelhotkeynum=1\nheight=1\ninterval=1\n"
          "[4]\ntype=3\n");
    g_nDebugLevel = 3;
    EXPECT_EQ(ReadIRUSBDat(), 0);
    EXPECT_EQ(IRUSBTypeInfo[0].type, 26);
    EXPECT_EQ(IRUSBTypeInfo[0].leftkeynum, -99);  // empty counts are kept as -99
    EXPECT_EQ(IRUSBTypeInfo[0].width, 60);         // missing: the fallback
    EXPECT_EQ(IRUSBTypeInfo[1].width, 60);
    EXPECT_EQ(IRUSBTypeInfo[0].interval, 6);
    EXPECT_EQ(IRUSBTypeInfo[2].type, 0);           // group 4 is not read
    // Two groups without width: one box in the whole run.
    ASSERT_EQ(rec.prompt.Entries().size(), 1u);
    EXPECT_TRUE(rec.prompt.Entries()[0].text.contains("ir_usb.dat"));
    // Both widths are still missing in the second reading, yet the recorder gets no further box.
    EXPECT_EQ(ReadIRUSBDat(), 0);
    EXPECT_EQ(rec.prompt.Entries().size(), 1u);
    const QString log = GuiLog();
    EXPECT_TRUE(log.contains("Get 1/width error!!"));
    EXPECT_TRUE(log.contains("no 3/type in ir_usb.dat"));
}

// ------------------------------------------------------------- multi_ir.dat

TEST_F(DataFilesTest, MultiIrRecords) {
    Write(kszMultiIrDat,
          "[1]\nsubtype=LONGSUBTYPE12\nsupportlist=A B C\ntotalrecvnum=2\ntotalsendnum=8 / senders\n"
          "bottompcbnum=2\nbottompcbstart1=1\nbottompcbend1=2\nbottompcbstart2=3\nbottompcbend2=4\n"
          "startid1=0\nendid1=3\nstartid2=4\nendid2=\n");
    EXPECT_EQ(ReadMultiIRDat(), 0);
    EXPECT_EQ(g_nMultiIRTypeNum, 1);
    const MULTIIRTYPEINFO& r = MultiIRTypeInfo[0];
    EXPECT_EQ(r.supportList, QStringList({"A", "B", "C"}));
    EXPECT_EQ(r.totalSendNum, 8);
    // The file gives one sender count; it is stored in both totals.
    EXPECT_EQ(r.totalSendNum2, 8);
    EXPECT_EQ(r.bottomPcbStart[1], 3);
    EXPECT_EQ(r.bottomPcbEnd[1], 4);
    // A range includes both ends: endid1 - startid1 + 1 = 3 - 0 + 1 = 4. The empty endid2 of the
    // next range is kept as -99.
    EXPECT_EQ(r.rangeSize[0], 4);
    EXPECT_EQ(r.rangeEnd[1], -99);
    // Reading again with a shorter sub-type: no trace of the longer one, the same three names.
    Write(kszMultiIrDat, "[1]\nsubtype=S\nsupportlist=A B C\n");
    EXPECT_EQ(ReadMultiIRDat(), 0);
    EXPECT_STREQ(r.subtype, "S");
    // The whole field is compared, since EXPECT_STREQ stops at the terminator and would miss
    // leftover bytes of LONGSUBTYPE12. r refers into the table, so it shows the second reading.
    EXPECT_EQ(0, memcmp(r.subtype, "S\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20));
    EXPECT_EQ(r.supportList.size(), 3);
    EXPECT_EQ(r.totalRecvNum, 2);  // missing keys leave their field
}

// ------------------------------------------------------------- oversized entries

TEST_F(DataFilesTest, OversizedEntriesAreDroppedOrCutWithALogLine) {
    g_nDebugLevel = 3;
    // multi_ir.dat: 95 receiver ranges, 12 PCBs a side, a 25-character sub-type, 51 groups.
    QString multi = "[1]\nsubtype=" + QString(25, 'S') + "\ntotalrecvnum=95\nbottompcbnum=12\n";
    // Start and end are both k, so each entry shows its own number: rangeStart[89] = 90 is the
    // last one that fits, and 91 to 95 are dropped.
    for (int k = 1; k <= 95; ++k) multi += QString("startid%1=%1\nendid%1=%1\n").arg(k);
    for (int k = 1; k <= 12; ++k) multi += QString("bottompcbstart%1=%1\n").arg(k);
    for (int g = 2; g <= 51; ++g) multi += QString("[%1]\nsubtype=T%1\n").arg(g);
    Write(kszMultiIrDat, multi);
    EXPECT_EQ(ReadMultiIRDat(), 0);
    EXPECT_EQ(g_nMultiIRTypeNum, 50);
    EXPECT_EQ(MultiIRTypeInfo[0].totalRecvNum, 90);
    EXPECT_EQ(MultiIRTypeInfo[0].rangeStart[89], 90);
    EXPECT_EQ(MultiIRTypeInfo[0].bottomPcbNum, 10);
    EXPECT_EQ(strlen(MultiIRTypeInfo[0].subtype), 19u);

    // UnifiedDevice.xml: 41 solutions, button ids outside 0..149, a long quoted value.
    QString xml = "<SOLUTIONS>\n";
    for (int s = 1; s <= 41; ++s) xml += QString("<SOLUTION ID=\"%1\">\n<BUTTON ID=\"0\" TYPE=\"APPONLY\"/>\n</SOLUTION>\n").arg(s);
    xml += "</SOLUTIONS>\n";
    Write(kszUnifiedDeviceXml, xml);
    EXPECT_EQ(GetXMLInfo(QFile::encodeName(CfgFile(kszUnifiedDeviceXml)).constData()), 40);
    // The entry of button 149 has the id too, although the file lists only button 0: a solution
    // stamps its id beyond the buttons it names. Solution 41 finds no place.
    EXPECT_EQ(HotkeySolutionTable[39][149].solutionId, 40);
    Write(kszUnifiedDeviceXml,
          "<solutions>\n<solution id=\"9\">\n<button id=\"150\" type=\"SERVERONLY\">\n<button id=\"-1\" type=\"APPONLY\">\n"
          "<button id=\"149\" type=\"SERVERONLY\">\n<function content=\"AVERYLONGFUNCTIONNAME\"/>\n"
          "<button id=\"1\" type=\"COMPOUND\">\n<function content=\"COPY\"/>\n</solution>\n");
    // Starts from empty tables, so that the counts and zeros checked next cannot be left over from
    // the 40 solutions above.
    DataFiles_ResetTables();
    EXPECT_EQ(GetXMLInfo(QFile::encodeName(CfgFile(kszUnifiedDeviceXml)).constData()), 1);
    EXPECT_EQ(HotkeySolutionTable[0][149].type, SERVERONLY);
    // The name has 21 characters, over the limit of 19, so the button keeps its type and gets
    // function 0.
    EXPECT_EQ(HotkeySolutionTable[0][149].function, 0);
    EXPECT_EQ(HotkeySolutionTable[0][1].function, 3);
    // Buttons 149 and 1 count; 150 and -1 do not.
    EXPECT_EQ(HotkeySolutionTable[0][0].buttonCount, 2);

    // pcbdesign.dat and commpcb.dat: names of 20 characters, long texts.
    Write(kszCommPcbDat, "[1]\nname=" + QString(20, 'K') + "\ninterval=8\nrcvnum=2\nsndnum=4\n[2]\nname=" +
                             QString(19, 'K') + "\n");
    Write(kszPcbDesignDat, "[1]\nname=" + QString(20, 'D') + "\n[2]\nname=D2\ncommonpcb=" + QString(30, 'c') +
                               "\nremarks=" + QString(400, 'r') + "\n");
    EXPECT_EQ(ReadCommPcbDat(), 0);
    EXPECT_EQ(ReadPcbDesignDat(), 0);
    EXPECT_EQ(g_cCommPcb.Count(), 1);
    EXPECT_EQ(g_cPcbDesign.Count(), 1);
    // Cut texts stay terminated: 30 bytes become 19, and the 400 of remarks become 299.
    EXPECT_EQ(strlen(g_cPcbDesign.Design(0).commonpcb), 19u);
    EXPECT_EQ(strlen(g_cPcbDesign.Design(0).remarks), 299u);

    // projector.dat: a code of 40 bytes, a name of 80 characters.
    QString code;
    // Builds 0:1:2 and so on up to 40 tokens, of which the code keeps 31.
    for (int i = 0; i < 40; ++i) code += (i ? ":" : "") + QString::number(i % 10);
    Write(kszProjectorDat, "[1]\nName=" + QString(80, 'N') + "\nCheckBit=0\nLenBit=8\nStopBit=1\nBaudrate=9600\nPowerOn=" +
                               code + "\n");
    std::unique_ptr<PROJECTORINFO[]> proj(new PROJECTORINFO[PROJECTOR_MAX_MODELS]());
    int count = 0;
    ReadProjectorDat(proj.get(), &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(proj[0].dev.stPowerOn.len, 31);
    EXPECT_EQ(proj[0].dev.stPowerOn.code[30], 0);  // the 31st token is 30 % 10 = 0
    EXPECT_EQ(proj[0].dev.stPowerOff.len, 0);
    EXPECT_EQ(strlen(proj[0].dev.szName), 63u);

    const QString log = GuiLog();
    for (const char* line : {"1/totalrecvnum = 95 is more than the table holds, 90 are used",
                             "1/bottompcbnum = 12 is more than the table holds, 10 are used",
                             "1/subtype: 25 bytes do not fit a field of 20", "more than 40 solutions",
                             "button id 150 is outside 0..149", "button id -1 is outside 0..149",
                             "value AVERYLONGFUNCTIONNAME is longer than 19 characters",
                             "commpcb.dat group 1: name KKKKKKKKKKKKKKKKKKKK is longer than 19 bytes, dropped",
                             "pcbdesign.dat group 1: name DDDDDDDDDDDDDDDDDDDD is longer than 19 bytes, dropped",
                             "2/commonpcb: 30 bytes do not fit", "2/remarks: 400 bytes", "has more than 31 bytes, cut",
                             "1/Name: 80 bytes do not fit a field of 64"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.toStdString();
}

TEST_F(DataFilesTest, TruncatedAndGarbageFilesReadWithoutHarm) {
    // The length is passed because the first byte is zero. The bytes include an unclosed quote, an
    // unfinished SOLUTION tag and c3 28, which is not valid UTF-8.
    const QByteArray garbage("\x00\xff\xfe[\x01\x02=\"\"\"<SOLUTIONS>\n<SOLUTION ID=\"\n\xc3\x28=\x80", 40);
    for (const char* name : {kszIrUsbDat, kszMultiIrDat, kszCommPcbDat, kszPcbDesignDat, kszProjectorDat,
                             kszUnifiedDeviceXml}) {
        // f is closed at the end of each round, so the bytes are flushed before a reader opens the
        // file.
        QFile f(CfgFile(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    PromptRecorder rec;
    EXPECT_EQ(GetXMLInfo(QFile::encodeName(CfgFile(kszUnifiedDeviceXml)).constData()), 1);
    // These readers return 0 for an unusable text as well; -1 is their answer to a missing file.
    // The counts below show that nothing was stored.
    EXPECT_EQ(ReadIRUSBDat(), 0);
    EXPECT_EQ(ReadMultiIRDat(), 0);
    EXPECT_EQ(ReadCommPcbDat(), 0);
    EXPECT_EQ(ReadPcbDesignDat(), 0);
    std::unique_ptr<PROJECTORINFO[]> proj(new PROJECTORINFO[PROJECTOR_MAX_MODELS]());
    int count = 0;
    EXPECT_EQ(ReadProjectorDat(proj.get(), &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(g_nMultiIRTypeNum, 0);
    EXPECT_EQ(g_cPcbDesign.Count(), 0);
    // A file cut in the middle of a group: what is there is read.
    Write(kszIrUsbDat, "[1]\ntype=5\nexpresskey=1\nlefthotkeynum=2\nrighthotkeynum=2\nlevelhotkeynum=0\nwidth=40\nhei");
    EXPECT_EQ(ReadIRUSBDat(), 0);
    EXPECT_EQ(IRUSBTypeInfo[0].width, 40);
    // The key broke off at hei, so height takes the fallback 60, while the complete width before
    // it is kept.
    EXPECT_EQ(IRUSBTypeInfo[0].height, 60);
}

// ------------------------------------------------------------- UnifiedDevice.xml

TEST_F(DataFilesTest, HotkeySolutionTable) {
    // Solution 7 has its name before its id. Solution 4 mixes known and unknown functions and
    // types, 5 has an APPONLY button that needs no function line, and 6 and 8 stand on either side
    // of the point that stops the reader. The result is 3: solutions 4, 5 and 6. Tags and values
    // match in either case.
    Write(kszUnifiedDeviceXml,
          "<solutions>\n"
          "<solution name=\"x\" id=\"7\">\n<button id=\"0\" type=\"serveronly\">\n<function content=\"undo\"/>\n</solution>\n"
          "<solution id=\"4\">\n<button id=\"2\" type=\"serveronly\">\n<function content=\"calibrate\"/>\n"
          "<button id=\"5\" type=\"compound\">\n<function content=\"nosuchthing\"/>\n"
          "<button id=\"9\" type=\"other\">\n</solution>\n"
          "<SOLUTION ID=\"5\">\n<BUTTON ID=\"1\" TYPE=\"APPONLY\">\n</SOLUTION>\n"
          "<SOLUTION ID=\"6\">\n<BUTTON ID=\"3\" TYPE=\"SERVERONLY\">\n</SOLUTION>\n"
          "<SOLUTION ID=\"8\">\n<BUTTON ID=\"1\" TYPE=\"APPONLY\">\n</SOLUTION>\n");
    EXPECT_EQ(GetXMLInfo(QFile::encodeName(CfgFile(kszUnifiedDeviceXml)).constData()), 3);
    // The solution whose ID is not its first attribute is skipped with its buttons.
    EXPECT_EQ(HotkeySolutionTable[0][0].solutionId, 4);
    EXPECT_EQ(HotkeySolutionTable[0][149].solutionId, 4);
    EXPECT_EQ(HotkeySolutionTable[0][2].type, SERVERONLY);
    EXPECT_EQ(HotkeySolutionTable[0][2].function, 11);
    EXPECT_EQ(HotkeySolutionTable[0][5].type, COMPOUND);
    // An unknown function name gives 0, and the button still counts.
    EXPECT_EQ(HotkeySolutionTable[0][5].function, 0);
    EXPECT_EQ(HotkeySolutionTable[0][9].type, OTHERTYPE);
    // The count of three is stored in entries 0 to 2, whether or not a button has that id; entry 3
    // stays 0.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(HotkeySolutionTable[0][i].buttonCount, 3) << i;
    EXPECT_EQ(HotkeySolutionTable[0][3].buttonCount, 0);
    EXPECT_EQ(HotkeySolutionTable[1][0].solutionId, 5);
    // A SERVERONLY button closed without a function line ends the reading: solution 8 is absent.
    EXPECT_EQ(HotkeySolutionTable[2][0].solutionId, 6);
    EXPECT_EQ(HotkeySolutionTable[3][0].solutionId, 0);
    DataFiles_ResetTables();
    Write(kszUnifiedDeviceXml, "<SOLUTIONS>\n</SOLUTIONS>\n");
    // 1 is also returned when there is no solution, so it is solutionId 0 that shows an empty
    // table.
    EXPECT_EQ(GetXMLInfo(QFile::encodeName(CfgFile(kszUnifiedDeviceXml)).constData()), 1);
    EXPECT_EQ(HotkeySolutionTable[0][0].solutionId, 0);
}

// ------------------------------------------------------------- PCB design files

TEST_F(DataFilesTest, PcbDesignRecords) {
    // Group 2 is missing here, and groups 3 and 4 in the design file: unlike in ir_usb.dat, a gap
    // does not end the reading.
    Write(kszCommPcbDat, "[1]\nname=CP\ninterval=8.5\nrcvnum=2 / per PCB\nsndnum=4\n[3]\nname=CP\ninterval=9\n");
    Write(kszPcbDesignDat,
          "[1]\nname=A\npcbflag=3 / comment\nsndseq2=6\nrcvseq1=5\npcblenlimit=0\nfinishdt=2026-01-02\n"
          "[2]\nname=B\npcbmode=\nworkMode=7\nsndseq0=-3\n[5]\nname=C\nmaxx=12.5\nextendsize=\n");
    g_nDebugLevel = 6;
    EXPECT_EQ(ReadCommPcbDat(), 0);
    EXPECT_EQ(ReadPcbDesignDat(), 0);
    COMMPCBINFO kind;
    ASSERT_EQ(g_cCommPcb.GetCommPcbByName("CP", &kind), 1);
    EXPECT_EQ(g_cCommPcb.Count(), 1);          // the second group replaced the first
    EXPECT_DOUBLE_EQ(kind.interval, 9.0);
    // A missing key gives -100; the 2 of the first group is not carried over.
    EXPECT_EQ(kind.rcvnum, -100);
    EXPECT_DOUBLE_EQ(kind.edge, 5.0);
    ASSERT_EQ(g_cPcbDesign.Count(), 3);
    const PCBDESIGNINFO& a = g_cPcbDesign.Design(g_cPcbDesign.FindDesign("A"));
    EXPECT_EQ(a.pcbflag, 3);
    // A sequence value holds a side and a direction, value = direction * 4 + side: sndseq2=6 gives
    // direction 1 and side 2, rcvseq1=5 gives direction 1 and side 1.
    EXPECT_EQ(a.sndScanSide[2], 2);
    EXPECT_EQ(a.sndScandir[2], 1);
    EXPECT_EQ(a.rcvScanSide[1], 1);
    EXPECT_EQ(a.rcvScandir[1], 1);
    // rcvseq3 is not in the file, so the side is its place in the list, 3.
    EXPECT_EQ(a.rcvScanSide[3], 3);
    // The file says 0, which is replaced by 470, while the 300 in the last test is kept.
    EXPECT_DOUBLE_EQ(a.pcblenlimit, 470.0);
    EXPECT_DOUBLE_EQ(a.pcblenMin, 190.0);
    // Group A has no pcbmode or workMode key, and both default to 1.
    EXPECT_EQ(a.pcbmode, 1);
    EXPECT_EQ(a.workMode, 1);
    EXPECT_STREQ(a.finishdt, "2026-01-02");
    const PCBDESIGNINFO& b = g_cPcbDesign.Design(g_cPcbDesign.FindDesign("B"));
    // -100 marks a missing key and -99 a key without a value, so the two can be told apart.
    EXPECT_EQ(b.pcbflag, -100);
    EXPECT_EQ(b.pcbmode, -99);   // empty values are kept
    EXPECT_EQ(b.workMode, 7);
    EXPECT_EQ(b.sndScanSide[0], 0);  // a value outside 0..7 gives the side in list order
    const PCBDESIGNINFO& c = g_cPcbDesign.Design(g_cPcbDesign.FindDesign("C"));
    EXPECT_DOUBLE_EQ(c.maxx, 12.5);
    EXPECT_DOUBLE_EQ(c.extendSize, -99.0);
    // Level 6 shows the common PCB lines, not the designs.
    const QString log = GuiLog();
    EXPECT_TRUE(log.contains("      Num3, CommPcbName:CP, Interval:9.000000, RcvNum:-100, SndNum:-100"));
    EXPECT_FALSE(log.contains("PcbDesignName"));
    EXPECT_TRUE(log.contains("2/sndseq0 = -3 is not a side"));
}

TEST_F(DataFilesTest, PcbTablesHoldTheirLimits) {
    std::unique_ptr<PCBDESIGNINFO> d(new PCBDESIGNINFO());
    char name[24];
    // D0 to D199 fill the 200 places, and D200 finds none.
    for (int i = 0; i < 201; ++i) {
        snprintf(name, sizeof(name), "D%d", i);
        d->maxx = i;
        g_cPcbDesign.AddPcbDesign(name, *d);
    }
    EXPECT_EQ(g_cPcbDesign.Count(), 200);
    EXPECT_EQ(g_cPcbDesign.FindDesign("D200"), -1);
    d->maxx = 1000;
    // A full table still accepts a name it holds: the record is replaced in place at index 5. An
    // empty name, tried next, is turned away.
    g_cPcbDesign.AddPcbDesign("D5", *d);
    EXPECT_EQ(g_cPcbDesign.Count(), 200);
    EXPECT_DOUBLE_EQ(g_cPcbDesign.Design(5).maxx, 1000);
    g_cPcbDesign.AddPcbDesign("", *d);
    EXPECT_EQ(g_cPcbDesign.Count(), 200);
    for (int i = 0; i < 41; ++i) {
        snprintf(name, sizeof(name), "K%d", i);
        g_cCommPcb.AddCommPcb(name, 10, 2, 4);
    }
    EXPECT_EQ(g_cCommPcb.Count(), 40);
    COMMPCBINFO kind;
    EXPECT_EQ(g_cCommPcb.GetCommPcbByName("K40", &kind), 0);
    EXPECT_EQ(g_cCommPcb.GetCommPcbByName("k39", &kind), 0);  // names compare exactly
    EXPECT_EQ(g_cCommPcb.GetCommPcbByName("K39", &kind), 1);
    // A stamped save needs a valid working record and writes today's date.
    g_cPcbDesign.m_nValid = 0;
    g_cPcbDesign.SavePcbDesign("X", 1);
    EXPECT_EQ(g_cPcbDesign.FindDesign("X"), -1);
    g_cPcbDesign.m_nValid = 1;
    // D1 is already stored, so the save has a place although the table is full.
    g_cPcbDesign.SavePcbDesign("D1", 1);
    EXPECT_EQ(strlen(g_cPcbDesign.Design(1).finishdt), 10u);
    EXPECT_STRNE(g_cPcbDesign.Design(1).finishdt, "0000-00-00");
}

// ------------------------------------------------------------- projector.dat

TEST_F(DataFilesTest, ProjectorRecords) {
    QString text;
    // One arg fills both places of %1, so group 3 gets the name P3. Group 5 with its empty Name
    // ends the table.
    for (int g = 1; g <= 4; ++g)
        text += QString("[%1]\nName=P%1 / model\nCheckBit=0x02\nLenBit=0x08\nStopBit=0x01\nBaudrate=115200\n"
                        "supportlist=X  Y\nPowerOn=7E:30:30:21\nRGBInput=7E:'ABC':\n").arg(g);
    text += "[5]\nName=\n";
    Write(kszProjectorDat, text);
    std::unique_ptr<PROJECTORINFO[]> proj(new PROJECTORINFO[PROJECTOR_MAX_MODELS]());
    int count = 0;
    g_nDebugLevel = 3;
    EXPECT_EQ(ReadProjectorDat(proj.get(), &count), -1);
    EXPECT_EQ(count, 4);
    const PROJECTORINFO& p = proj[3];
    // The record is viewed as raw bytes, so the checks fix its layout: the name in bytes 0 to 63,
    // CheckBit, LenBit and StopBit in 65 to 67, and PowerOn from 128, its length before its code.
    // Moving a field in the struct breaks them.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&p.dev);
    EXPECT_STREQ(p.dev.szName, "P4");
    EXPECT_EQ(bytes[64], 6);
    EXPECT_EQ(bytes[65], 2);
    EXPECT_EQ(bytes[66], 8);
    EXPECT_EQ(bytes[67], 1);
    // 115200 is 0x1C200, stored low byte first: 00 C2 01.
    EXPECT_EQ(bytes[68], 0x00);
    EXPECT_EQ(bytes[69], 0xC2);
    EXPECT_EQ(bytes[70], 0x01);
    EXPECT_EQ(bytes[128], 4);
    EXPECT_EQ(0, memcmp(bytes + 129, "\x7E\x30\x30\x21", 4));
    EXPECT_EQ(p.strPowerOn, "7E,30,30,21");
    EXPECT_EQ(p.dev.stRGBInput.len, 5);  // 7E, the three letters, an empty token
    EXPECT_EQ(0, memcmp(p.dev.stRGBInput.code, "\x7E" "ABC\0", 5));
    // The two spaces leave an empty entry between X and Y, and it is kept.
    EXPECT_EQ(p.supportList, QStringList({"X", "", "Y"}));
    EXPECT_EQ(p.strBaudrate, "115200");
    const QString log = GuiLog();
    EXPECT_TRUE(log.contains("no 5/Name in projector.dat"));
    // A missing command is logged but the model still counts, unlike the missing StopBit below.
    EXPECT_TRUE(log.contains("no 4/PowerOff in projector.dat"));
    // A model without StopBit stops the reading; the models before it count.
    Write(kszProjectorDat, "[1]\nName=A\nCheckBit=0\nLenBit=8\nStopBit=1\nBaudrate=9600\n[2]\nName=B\nCheckBit=0\n"
                           "LenBit=8\nBaudrate=9600\n");
    // count still holds 4 from the first reading.
    count = 0;
    EXPECT_EQ(ReadProjectorDat(proj.get(), &count), -1);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(GuiLog().contains("no 2/StopBit in projector.dat"));
}

// ------------------------------------------------------------- auto-calibration keys

TEST_F(DataFilesTest, AutoCalibrationKeys) {
    // Without serverconfig.dat the save returns -1 and does not create the file; further down, 0
    // stands for a good save and 1 for a failed write.
    EXPECT_EQ(SaveAutoCalInfo(), -1);
    EXPECT_FALSE(QFile::exists(CfgFile("serverconfig.dat")));
    Write("serverconfig.dat", "[COMMON]\nrelease=0\n");
    strcpy(g_stAutoCalInfo[7].SN, "SN-8");
    g_stAutoCalInfo[7].points[16] = {123, -4};
    EXPECT_EQ(SaveAutoCalInfo(), 0);
    ResetServerConfig();
    CIniFile ini(CfgFile("serverconfig.dat"));
    ReadAutoClassField(ini);
    EXPECT_STREQ(g_stAutoCalInfo[7].SN, "SN-8");
    EXPECT_EQ(g_stAutoCalInfo[7].points[16].x, 123);
    EXPECT_EQ(g_stAutoCalInfo[7].points[16].y, -4);
    // Group Auto1 is written too, with 0 for a point that was not set.
    EXPECT_EQ(ini.Value("Auto1/px0"), "0");
    g_stAutoCalInfo[0].points[0].x = 9;
    CIniFile::SetWriteFault([](const QString&) { return true; });
    EXPECT_EQ(SaveAutoCalInfo(), 1);
    // The fault is set on the class, not on one object, so it has to be cleared or later writes
    // would fail as well.
    CIniFile::SetWriteFault(nullptr);
}

TEST_F(DataFilesTest, EmptyFilesAndKeysInAnotherCase) {
    for (const char* name : {kszIrUsbDat, kszMultiIrDat, kszCommPcbDat, kszPcbDesignDat, kszProjectorDat,
                             kszUnifiedDeviceXml})
        Write(name, "");
    PromptRecorder rec;
    EXPECT_EQ(GetXMLInfo(QFile::encodeName(CfgFile(kszUnifiedDeviceXml)).constData()), 1);
    EXPECT_EQ(ReadIRUSBDat(), 0);
    EXPECT_EQ(ReadMultiIRDat(), 0);
    EXPECT_EQ(ReadCommPcbDat(), 0);
    EXPECT_EQ(ReadPcbDesignDat(), 0);
    std::unique_ptr<PROJECTORINFO[]> proj(new PROJECTORINFO[PROJECTOR_MAX_MODELS]());
    int count = 0;
    EXPECT_EQ(ReadProjectorDat(proj.get(), &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(g_nMultiIRTypeNum, 0);
    EXPECT_EQ(g_cCommPcb.Count(), 0);
    EXPECT_EQ(g_cPcbDesign.Count(), 0);
    // An empty ir_usb.dat has no group whose keys could be missing, so no box appears.
    EXPECT_TRUE(rec.prompt.Entries().empty());

    // Keys match without regard to case.
    Write(kszIrUsbDat, "[1]\nTYPE=2\nExpressKey=1\nLEFTHOTKEYNUM=1\nRightHotkeyNum=1\nlevelHOTKEYnum=1\nWIDTH=7\n"
                       "Height=8\nInterval=9\n");
    Write(kszMultiIrDat, "[1]\nSUBTYPE=M\nTotalRecvNum=1\nSTARTID1=4\nEndId1=6\n");
    Write(kszCommPcbDat, "[1]\nNAME=K\nINTERVAL=12\nRCVNUM=4\nSNDNUM=16\n");
    Write(kszPcbDesignDat, "[1]\nNAME=D\nCOMMONPCB=K\nPCBLENLIMIT=300\n");
    Write(kszProjectorDat, "[1]\nname=P\ncheckbit=0\nlenbit=8\nstopbit=1\nBAUDRATE=9600\npoweron=01\n");
    EXPECT_EQ(ReadIRUSBDat(), 0);
    EXPECT_EQ(ReadMultiIRDat(), 0);
    EXPECT_EQ(ReadCommPcbDat(), 0);
    EXPECT_EQ(ReadPcbDesignDat(), 0);
    EXPECT_EQ(ReadProjectorDat(proj.get(), &count), -1);
    EXPECT_EQ(IRUSBTypeInfo[0].interval, 9);
    // Both ends count: 6 - 4 + 1 = 3.
    EXPECT_EQ(MultiIRTypeInfo[0].rangeSize[0], 3);
    EXPECT_EQ(g_cCommPcb.Count(), 1);
    // Design(0) is read next, so the test stops here if the group was not stored.
    ASSERT_EQ(g_cPcbDesign.Count(), 1);
    EXPECT_DOUBLE_EQ(g_cPcbDesign.Design(0).pcblenlimit, 300.0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(proj[0].dev.stPowerOn.len, 1);
    EXPECT_TRUE(rec.prompt.Entries().empty());
}
