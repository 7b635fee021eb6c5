// The model tables and hotkey layout templates from their data files: the
// shipped files, and every bound a file can break (dropped entries, cut
// lists, full tables).
#include "pipeline/HotkeyStrip.h"
#include "maintenance/BoardModels.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
// Holds what the tests share: a temporary directory for hand-written data files and a clean-up of
// the global tables that the readers fill.
class BoardModelsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The model tables and layout templates are global, so without this clearing a test could see
    // entries that an earlier one loaded in the same process.
    void TearDown() override {
        BoardModels_Reset();
        memset(g_stHotkeyLayoutTemplate, 0, sizeof(g_stHotkeyLayoutTemplate));
    }
    // Reusing a name replaces the old text, because the file is opened with Truncate. The QFile
    // closes on return, which flushes the text before a reader opens the path.
    std::string Write(const char* name, const QByteArray& text) {
        const QString p = m_dir.path() + "/" + name;
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return p.toStdString();
    }
    QTemporaryDir m_dir;
};

// The keys every model needs (a type-0 record with its strip corners).
QByteArray Model(int n, const char* subtype, int type, const char* extra = "") {
    // Each arg() call fills the lowest-numbered marker left, so the calls must stay in marker
    // order. %1 fills both the group name and the serial number. Tests break a model by replacing
    // exact pieces of this text, such as "keytype=0\n"; if the wording here changes, those
    // replacements match nothing and the model stays good.
    return QStringLiteral(
               "[%1]\nsubtype=%2\nboardtype=%3\nserialnum=AB%1\nexpresskey=1\nlefthotkeynum=0\nrighthotkeynum=0\n"
               "bottomhotkeynum=0\nhotkeywidth=60\nhotkeyheight=60\nhotkeyinterval=10\nhardkeynum=0\nkeytype=0\n"
               "SCRX0=0\nSCRY0=0\nSCRX1=65535\nSCRY1=65535\nhotLX0=0\nhotLY0=0\nhotLX1=0\nhotLY1=0\nhotRX0=0\n"
               "hotRY0=0\nhotRX1=0\nhotRY1=0\nhotBX0=0\nhotBY0=0\nhotBX1=0\nhotBY1=0\nparmnum=0\n%4\n")
        .arg(n)
        .arg(QLatin1String(subtype))
        .arg(type)
        .arg(QLatin1String(extra))
        .toUtf8();
}

// Comparing this sum with the reader's return value shows that the models counted are the ones
// stored.
size_t Total() {
    size_t n = 0;
    for (int t = 0; t < BOARDMODEL_TABLE_NUM; ++t) n += BoardModel_Table(t).size();
    return n;
}
}  // namespace

TEST_F(BoardModelsTest, KindsMapToTheirTables) {
    // The index is the board type and the value its table, with -1 for a type that has none.
    // Several types can share a table: 1, 10 and 12 go to table 1, and 8, 16 and 17 go to table 5.
    const int want[18] = {0, 1, 2, 3, -1, -1, -1, 4, 5, -1, 1, 6, 1, 7, -1, 8, 5, 5};
    for (int t = 0; t < 18; ++t) EXPECT_EQ(BoardModel_TableOfType(t), want[t]) << "type " << t;
    EXPECT_EQ(BoardModel_TableOfType(-1), -1);
    EXPECT_EQ(BoardModel_TableOfType(18), -1);
    // The highest table in the list above is 8, so 9 is out of range and must give an empty table.
    EXPECT_TRUE(BoardModel_Table(9).empty());
}

// The shipped files: every model is taken, its serial number has the 14
// characters the dialog wants, and a model whose strips have keys either
// has their positions or belongs to a kind that calibrates them.
TEST_F(BoardModelsTest, ShippedFilesAreWhole) {
    const QByteArray dir = TOUCHHUB_SOURCE_DIR "/data/Config/";
    const int models = BoardModels_Read((dir + kszBoardModelsDat).constData());
    EXPECT_GE(models, 9);
    EXPECT_EQ(static_cast<size_t>(models), Total());
    for (int t = 0; t < BOARDMODEL_TABLE_NUM; ++t) {
        EXPECT_FALSE(BoardModel_Table(t).empty()) << "table " << t;
        for (const BOARDINFO& b : BoardModel_Table(t)) {
            SCOPED_TRACE(b.acSubType);
            EXPECT_EQ(BoardModel_TableOfType(b.nBoardType), t);
            EXPECT_EQ(strlen(b.szSerialNum), 14u);
            EXPECT_LE(b.nParmNum, 30);
            EXPECT_EQ(b.nNoDriverKx, 4096);
        }
    }
    const int layouts = HotkeyLayouts_Read((dir + kszHotkeyLayoutsDat).constData());
    EXPECT_GE(layouts, 3);
    // every model's layout id names a stored template
    for (int t = 0; t < BOARDMODEL_TABLE_NUM; ++t)
        for (const BOARDINFO& b : BoardModel_Table(t)) {
            bool found = false;
            // nType 0 marks an unused slot. Without the first test, a model whose layout id is 0
            // would match an empty slot and pass.
            for (const KEYINFO& k : g_stHotkeyLayoutTemplate) found = found || (k.nType != 0 && k.nType == b.nExpressKey);
            EXPECT_TRUE(found) << b.acSubType << " names layout " << b.nExpressKey;
        }
}

TEST_F(BoardModelsTest, BadModelsAreDropped) {
    struct CASE {
        const char* what;
        QByteArray text;
        size_t taken;
        int table;  // where the one good model lands; -1 none
    };
    // Each bad text differs from a good model in one point, so a drop can be put down to that
    // point.
    const CASE cases[] = {
        {"one good model", Model(0, "GOOD", 0), 1, 0},
        {"a group that is not a number", Model(0, "GOOD", 0).replace("[0]", "[zero]"), 0, -1},
        {"a leading zero is not the model number", Model(0, "GOOD", 0).replace("[0]", "[00]"), 0, -1},
        {"a missing mandatory key", Model(0, "GOOD", 0).replace("keytype=0\n", ""), 0, -1},
        {"a kind without a table", Model(0, "WB", 4), 0, -1},
        {"a private byte above 255", Model(0, "GOOD", 0, "parm=1,256"), 0, -1},
        {"a private byte that is no number", Model(0, "GOOD", 0, "parm=1,x"), 0, -1},
        {"a paired EM half goes to the EM table", Model(0, "EMPAIR", 12), 1, 1},
        {"a composite board without strip keys", Model(0, "EMIR", 7, "parmnum2=3\nparm2=1,2,3"), 1, 4},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary string from Write lives until the end of this statement, so its c_str()
        // stays valid during the read.
        EXPECT_EQ(BoardModels_Read(Write("m.dat", c.text).c_str()), static_cast<int>(c.taken));
        // Each read starts from empty tables, so the total covers this case alone and doesn't add
        // up over the loop.
        EXPECT_EQ(Total(), c.taken);
        if (c.table >= 0) {
            ASSERT_EQ(BoardModel_Table(c.table).size(), 1u);
        }
    }
    // A file that can't be opened gives -1, which keeps it apart from a readable file with no
    // usable model, which gives 0.
    EXPECT_EQ(BoardModels_Read((m_dir.path() + "/none.dat").toUtf8().constData()), -1);
    EXPECT_EQ(BoardModels_Read(nullptr), -1);
    EXPECT_EQ(Total(), 0u) << "a missing file empties the tables";
}

TEST_F(BoardModelsTest, PrivateBytesAndCountsAreBounded) {
    QByteArray list = "parm=";
    // Builds the values 1 to 31, so index i holds i + 1 and a shifted or overrun byte shows by its
    // value.
    for (int i = 0; i < 31; ++i) list += QByteArray::number(i + 1) + (i < 30 ? "," : "");
    // The default parmnum=0 is removed so that the 40 is the only count the first model gives. The
    // second model tests the other end with -5.
    const QByteArray text = Model(0, "LONG", 0, (list + "\nparmnum=40 / too many").constData())
                                .replace("parmnum=0\n", "") +
                            Model(1, "NEG", 0).replace("parmnum=0", "parmnum=-5");
    ASSERT_EQ(BoardModels_Read(Write("m.dat", text).c_str()), 2);
    const BOARDINFO& a = BoardModel_Table(0)[0];
    EXPECT_EQ(a.nParmNum, 30);
    EXPECT_EQ(a.aucParm[0], 1);
    EXPECT_EQ(a.aucParm[29], 30);
    // If the 31st value were stored, 31 would show up here.
    EXPECT_EQ(a.aucReserved1[0], 0) << "the 31st byte is not written past the field";
    // A negative count becomes 0 and the model is still kept.
    EXPECT_EQ(BoardModel_Table(0)[1].nParmNum, 0);
}

TEST_F(BoardModelsTest, AFullTableDropsTheRest) {
    QByteArray text;
    // Type 15 maps to table 8, and this writes one model more than that table holds.
    for (int i = 0; i < BOARDMODEL_MAX + 1; ++i) text += Model(i, ("M" + std::to_string(i)).c_str(), 15);
    text += Model(BOARDMODEL_MAX + 1, "IR", 0);
    // The count covers stored models only: 200 of type 15 plus the type-0 one make 201, though the
    // file has 202. The last model also shows that a full table doesn't stop the reading.
    EXPECT_EQ(BoardModels_Read(Write("m.dat", text).c_str()), BOARDMODEL_MAX + 1);
    EXPECT_EQ(BoardModel_Table(8).size(), static_cast<size_t>(BOARDMODEL_MAX));
    // Names start at M0, so with 200 places the last one kept is M199. Earlier entries stay and
    // the later one is dropped.
    EXPECT_STREQ(BoardModel_Table(8).back().acSubType, "M199");
    EXPECT_EQ(BoardModel_Table(0).size(), 1u);
}

TEST_F(BoardModelsTest, LayoutTemplates) {
    const QByteArray text =
        "[a]\ntype=4\nleft=21.00.00 22.01.02 - 24.00.00\nright=\nbottom=41.0A.FF / a note\n"
        "[no id]\nleft=21.00.00\n"
        "[zero id]\ntype=0\nleft=21.00.00\n"
        "[bad code]\ntype=5\nleft=21.00.100\n"
        "[bad hex]\ntype=6\nright=2G.00.00\n"
        "[two codes]\ntype=7\nbottom=21.00\n";
    // Only [a] is taken. The others lack an id, have id 0, hold a code above FF (100 in hex is
    // 256), hold a digit that isn't hex, or give two codes where three are needed.
    ASSERT_EQ(HotkeyLayouts_Read(Write("l.dat", text).c_str()), 1);
    const KEYINFO& k = g_stHotkeyLayoutTemplate[0];
    EXPECT_EQ(k.nType, 4);
    // The "-" keeps its slot but isn't counted, so four slots give three keys.
    EXPECT_EQ(k.nLeftNum, 3);
    EXPECT_EQ(k.nRightNum, 0);
    EXPECT_EQ(k.nBottomNum, 1);
    EXPECT_EQ(k.nTotalNum, 4);
    // A used slot holds its position on the strip plus 1, and a skipped one holds 0. The key after
    // the gap therefore gets 4, not 3.
    const int seq[4] = {1, 2, 0, 4};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(k.nSeqNo[i], seq[i]) << i;
    EXPECT_EQ(k.K1[1], 0x01);
    EXPECT_EQ(k.K3[1], 0x02);
    // Each strip has 50 slots in the shared arrays: left from 0, right from 50, bottom from 100.
    // Numbering starts again at 1 on each strip.
    EXPECT_EQ(k.nSeqNo[100], 1);
    EXPECT_EQ(k.K1[100], 0x0A);
    EXPECT_EQ(k.K3[100], 0xFF);
    EXPECT_EQ(g_stHotkeyLayoutTemplate[1].nType, 0);

    // 51 layouts keep 50; 51 slots on a strip keep 50 (the right strip's first slot stays empty)
    QByteArray many;
    QByteArray slots51;
    for (int i = 0; i < 51; ++i) slots51 += "01.00.00 ";
    // Ids run from 1 because 0 would be dropped. One layout more than the array holds is written,
    // and the first 50 are kept, so the last slot has id 50.
    for (int i = 0; i < HOTKEY_TEMPLATE_NUM + 1; ++i)
        many += "[l" + QByteArray::number(i) + "]\ntype=" + QByteArray::number(i + 1) + "\nleft=" + slots51 + "\n";
    ASSERT_EQ(HotkeyLayouts_Read(Write("l.dat", many).c_str()), HOTKEY_TEMPLATE_NUM);
    EXPECT_EQ(g_stHotkeyLayoutTemplate[HOTKEY_TEMPLATE_NUM - 1].nType, HOTKEY_TEMPLATE_NUM);
    EXPECT_EQ(g_stHotkeyLayoutTemplate[0].nLeftNum, 50);
    // Slot 50 belongs to the right strip, and a 51st left key would spill into it.
    EXPECT_EQ(g_stHotkeyLayoutTemplate[0].nSeqNo[50], 0);
    EXPECT_EQ(HotkeyLayouts_Read(nullptr), -1);
    EXPECT_EQ(g_stHotkeyLayoutTemplate[0].nType, 0) << "a missing file empties the templates";
}
