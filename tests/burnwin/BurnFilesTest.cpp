// The burn tool's file sets and checks: the private configuration image, the
// classification of a model folder, the check code, the serial-number rule
// and prefix, and the burn block built from a board-information file.
#include "maintenance/BurnBlock.h"
#include "maintenance/BurnFiles.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {
// The image keeps its line count as a 32-bit integer in the machine's byte order at offset 280.
// memcpy reads it because img has no guaranteed alignment.
int32_t LineCount(const uint8_t* img) {
    int32_t n = 0;
    memcpy(&n, img + 280, 4);
    return n;
}
// Rows are 32 bytes each and start right after the count, so row 0 is at 284 and row 2 at 348. k
// is not range-checked.
std::vector<uint8_t> Row(const uint8_t* img, int k) {
    return std::vector<uint8_t>(img + 284 + 32 * k, img + 284 + 32 * k + 32);
}
// Pads the given values with zeros to a full row, so comparing with Row() also proves that the
// rest of the row is zero. head may hold at most 32 values because v is indexed without a check.
std::vector<uint8_t> Bytes(std::initializer_list<int> head) {
    std::vector<uint8_t> v(32, 0);
    int i = 0;
    for (int b : head) v[i++] = static_cast<uint8_t>(b);
    return v;
}
}  // namespace

TEST(BurnFiles, PrivateValueLines) {
    uint8_t img[BURN_PRIVATE_IMAGE_LEN];
    // Two blanks give an empty value (0), 1FF keeps its low byte, zz reads as 0;
    // lines without "=" are neither stored nor counted; CR LF line ends are fine.
    const QByteArray text = "# header\r\nA = 01 2 ff  1FF zz\r\nno value here\nB=7\n=\n";
    // The three counted lines are A, B and the bare "=". img starts uninitialized, so the zero
    // checks below prove that the parser clears what it does not fill.
    ASSERT_EQ(BurnFiles_ParsePrivateConfig(text, img), 3);
    EXPECT_EQ(LineCount(img), 3);
    // The fourth value is the empty one between the two blanks before 1FF. Dropping it would move
    // FF from index 4 to index 3.
    EXPECT_EQ(Row(img, 0), Bytes({0x01, 0x02, 0xFF, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(Row(img, 1), Bytes({0x07}));
    // A line with nothing on either side of "=" still takes a row.
    EXPECT_EQ(Row(img, 2), Bytes({}));
    for (int i = 0; i < 280; ++i) ASSERT_EQ(img[i], 0) << i;
    for (int i = 284 + 3 * 32; i < BURN_PRIVATE_IMAGE_LEN; ++i) ASSERT_EQ(img[i], 0) << i;
    // More than 32 values: the first 32 are kept.
    QByteArray wide = "w=";
    for (int i = 0; i < 40; ++i) wide += QByteArray::number(i + 1, 16) + " ";
    ASSERT_EQ(BurnFiles_ParsePrivateConfig(wide, img), 1);
    // The values run from 1 to 40, written in hex, so the last byte kept is the 32nd value, 32. A
    // 33rd would spill into the first byte of row 1, checked next.
    EXPECT_EQ(Row(img, 0)[31], 32);
    EXPECT_EQ(img[284 + 32], 0);
    // No "=" anywhere: zero image, n = 0.
    ASSERT_EQ(BurnFiles_ParsePrivateConfig("just text\nmore\n", img), 0);
    // img still held the wide row from the parse before, so this also shows that old content does
    // not survive.
    EXPECT_EQ(std::vector<uint8_t>(img, img + BURN_PRIVATE_IMAGE_LEN), std::vector<uint8_t>(BURN_PRIVATE_IMAGE_LEN, 0));
}

TEST(BurnFiles, PrivateFileOfMoreThan253LinesIsRefused) {
    uint8_t img[BURN_PRIVATE_IMAGE_LEN];
    QByteArray full;
    for (int i = 0; i < 253; ++i) full += "k=ff ee\n";
    // 253 lines is the largest accepted count; the last one fills row 252, at 284 + 252 * 32 =
    // 8348.
    ASSERT_EQ(BurnFiles_ParsePrivateConfig(full, img), 253);
    EXPECT_EQ(img[284 + 252 * 32], 0xFF);
    EXPECT_EQ(img[284 + 252 * 32 + 1], 0xEE);
    for (int i = 284 + 253 * 32; i < BURN_PRIVATE_IMAGE_LEN; ++i) ASSERT_EQ(img[i], 0) << i;
    // The 254th line makes the whole text fail instead of being cut off, and the full image from
    // the previous parse is wiped.
    EXPECT_EQ(BurnFiles_ParsePrivateConfig(full + "k=1\n", img), kPrivateTooManyLines);
    EXPECT_EQ(std::vector<uint8_t>(img, img + BURN_PRIVATE_IMAGE_LEN), std::vector<uint8_t>(BURN_PRIVATE_IMAGE_LEN, 0));
    // A file that cannot be opened is the zero image with no lines.
    EXPECT_EQ(BurnFiles_ReadPrivateConfig("/nonexistent/pri.dat", img), 0);
    EXPECT_EQ(LineCount(img), 0);
}

TEST(BurnFiles, ModelFolderClassification) {
    CTestEnv env;
    struct CASE {
        const char* what;
        std::vector<const char*> files;
        // Counts the .bin and .dat files in the listing; the .txt files in the first case are left
        // out.
        int entries;
        const char *app, *config, *priv;
    };
    const CASE cases[] = {
        {"plain set, a text file beside it", {"fw.bin", "com1.dat", "pri1.dat", "MD5Code.txt", "notes.txt"}, 3,
         "fw.bin", "com1.dat", "pri1.dat"},
        {"a fourth .dat", {"fw.bin", "com1.dat", "pri1.dat", "extra.dat"}, 4, "fw.bin", "com1.dat", "pri1.dat"},
        {"com...bin.dat is the application", {"combin.dat", "com2.dat", "pri.dat"}, 3, "combin.dat", "com2.dat",
         "pri.dat"},
        {"later name wins (case ignored)", {"a.bin", "B.bin", "pri.dat"}, 3, "B.bin", "", "pri.dat"},
        // the listing's filters ignore case, the rules do not
        {"rules are case-sensitive", {"fw.BIN", "Com.dat", "pri.dat"}, 3, "", "", "pri.dat"},
    };
    // Gives each case its own folder, so files from one case cannot change the count of the next.
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = env.Root() + QString("/m%1").arg(n++);
        QDir().mkpath(dir);
        // Every file has the same content, so only the names can decide the roles.
        for (const char* f : c.files) WriteTextFile(dir + "/" + f, "x");
        const BURNFILESET s = BurnFiles_Classify(dir, BurnFiles_ListModelFolder(dir));
        EXPECT_EQ(s.nEntries, c.entries);
        // An empty name in the table means that no file was found for that role, which is an empty
        // path rather than the folder itself.
        auto full = [&](const char* name) { return *name ? dir + "/" + name : QString(); };
        EXPECT_EQ(s.strApp, full(c.app));
        EXPECT_EQ(s.strConfig, full(c.config));
        EXPECT_EQ(s.strPrivate, full(c.priv));
    }
}

TEST(BurnFiles, CheckCode) {
    const QByteArray app("\x01\x02\x03 app", 7), priv("p=1 2\n");
    // The code is the lowercase hex MD5 of the application bytes followed by the private file's
    // bytes. The order matters: the last case below swaps them and must fail.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(app + priv, QCryptographicHash::Md5).toHex());
    EXPECT_EQ(BurnFiles_CheckCode(app, priv), md5);
    struct CASE {
        QString text;
        bool ok;
    };
    // Whitespace around the stored code is ignored, but letter case is not, and an empty text
    // never matches.
    const CASE cases[] = {
        {md5, true},          {md5 + "\n", true},   {"  " + md5 + " \r\n", true},
        {md5.toUpper(), false}, {QString(), false}, {BurnFiles_CheckCode(priv, app), false},
    };
    for (const CASE& c : cases) EXPECT_EQ(BurnFiles_CheckCodeMatches(c.text, app, priv), c.ok) << c.text.toStdString();
}

TEST(BurnFiles, SerialNumberRule) {
    struct CASE {
        const char* typed;
        const char* expected;
        const char* label;
        bool ok;
    };
    // Below 8 characters the typed text is compared with the start of the expected one, so "ABCD"
    // only lacks length while "WXYZ" already differs. A 14-character number with a blank inside
    // gets the blank message, not the length one.
    const CASE cases[] = {
        {"", "ABCD1234", "(长度为14位)", false},
        {"ABCD", "ABCD1234", "(长度为14位)", false},
        {"WXYZ", "ABCD1234", "(前八位不同)", false},
        {"ABCD1234", "ABCD1234", "(长度为14位)", false},
        {"ABCD1234 00001", "ABCD1234", "(不能包含空格)", false},
        {"ABCD123400001", "ABCD1234", "(长度为14位)", false},
        {"ABCD12340000X1", "ABCD1234", "(正确)", true},
        {"ABCD12350000X1", "ABCD1234", "(前八位不同)", false},
        // an expected text that is not 8 characters long matches nothing above 8
        {"ABCD12340000X1", "ABCD123", "(前八位不同)", false},
        {"ABCD12340000X1", "ABCD12340000X1", "(前八位不同)", false},
    };
    for (const CASE& c : cases) {
        // Starts as the opposite of the expected result, so a check that never sets ok fails the
        // test.
        bool ok = !c.ok;
        EXPECT_EQ(BurnFiles_SerialCheck(QString::fromUtf8(c.typed), QString::fromUtf8(c.expected), &ok),
                  QString::fromUtf8(c.label))
            << c.typed << " / " << c.expected;
        EXPECT_EQ(ok, c.ok) << c.typed;
    }
}

TEST(BurnFiles, SerialPrefixOfAGeneralConfiguration) {
    struct CASE {
        const char* text;
        const char* prefix;
    };
    // The value is trimmed and cut to 8 characters. In the third case only "serialnum=" is removed
    // from the line, so the "my" before it stays in the prefix.
    const CASE cases[] = {
        {"[0]\nboardtype=7\nserialnum=ABCD1234XYZ\n", "ABCD1234"},
        {"[0]\nserialnum= AB \n", "AB"},
        {"[0]\nmyserialnum=QW12\nserialnum=ZZ\n", "myQW12"},  // the first line naming it, as it stands
        {"[0]\nboardtype=7\n", ""},                            // none: no prefix, nothing can pass
    };
    for (const CASE& c : cases) EXPECT_EQ(BurnFiles_SerialPrefix(c.text), QString::fromUtf8(c.prefix)) << c.text;
}

TEST(BurnBlock, EmptyPathGivesTheMagicOnly) {
    BURNCONFIGBLOCK b;
    // The non-zero fill makes the zero checks below meaningful: those bytes must have been
    // written.
    memset(&b, 0x5A, sizeof(b));
    EXPECT_EQ(BurnBlock_FromFile(QString(), &b), -1);
    EXPECT_EQ(b.stCommInfo.MagicNum, 0xABCD);
    EXPECT_EQ(b.stCommInfo.SumLen, 780);
    // 376 is 171 + 205, the two bytes of 0xABCD. The bytes of SumLen, 3 and 12, are not part of
    // it.
    EXPECT_EQ(b.stCommInfo.CheckSum, 376u);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&b);
    for (size_t i = 0; i < 11872 + 528; ++i) ASSERT_EQ(p[i], 0) << i;
}

TEST(BurnBlock, FieldsOfAFile) {
    CTestEnv env;
    const QString f = env.Root() + "/com.dat";
    WriteTextFile(f,
                  "[0]\nboardtype=7 / combined\nsubtype=12950 WIN\nserialnum=WINTEST1\nbomno=BOM-0123456789ABCDE\n"
                  "expresskey=0\nlefthotkeynum=0\nrighthotkeynum=0\nbottomhotkeynum=0\nhotkeywidth=30\n"
                  "hotkeyheight=40\nhotkeyinterval=5\nhardkeynum=0\nkeytype=2\nmaxpoints=20\nmirroring=1\n"
                  "devicetype=3\nscreenleft=-5\nuartrcvport=2\nxPixelRatio=16\n");
    BURNCONFIGBLOCK b;
    ASSERT_EQ(BurnBlock_FromFile(f, &b), 0);
    const COMMBOARDINFO& c = b.stCommInfo;
    // The file says "7 / combined"; only the leading number is used.
    EXPECT_EQ(b.stBoardInfo.nBoardType, 7);
    EXPECT_EQ(c.BoardType, 7);
    EXPECT_STREQ(c.SubType, "12950 WIN");
    EXPECT_STREQ(c.SN, "WINTEST1");
    // The file's bomno has 19 characters. Comparing exactly 16 bytes of both forms does not depend
    // on a terminator.
    EXPECT_EQ(std::string(c.BomNo, 16), std::string(b.stBoardInfo.acBomNo, 16));
    EXPECT_EQ(c.HotkeyWidth, 30);
    EXPECT_EQ(c.KeyType, 2);
    EXPECT_EQ(c.MaxPoints, 20);
    EXPECT_EQ(c.Mirroring, 1);
    // Compared with the board record rather than the file's 3, so this checks that both forms in
    // the block agree.
    EXPECT_EQ(c.DeviceType, b.stBoardInfo.cDeviceType);
    EXPECT_EQ(c.screenleft, b.stBoardInfo.sScreenLeft);
    // The file has no kx key, so this value comes from the block builder.
    EXPECT_EQ(c.kx, 4096);
    EXPECT_EQ(c.xPixelRatio, b.stBoardInfo.sXPixelRatio);
    EXPECT_EQ(c.MagicNum, 0xABCD);
    // The stored sum must match one computed over the finished record, so a field changed
    // afterwards needs a new sum.
    EXPECT_EQ(c.CheckSum, Pub_CheckSumOfCommBoardInfo(c));
    // The listing: the record's lines in order, text values as text.
    const QStringList lines = BurnBlock_RecordLines(b.stBoardInfo, false);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.mid(0, 4), QStringList({"boardtype=7", "subtype=12950 WIN", "serialnum=WINTEST1",
                                            "bomno=" + QString::fromUtf8(b.stBoardInfo.acBomNo)}));
    // The hotLX0 line is listed only when the second argument is true, even though the file never
    // sets it.
    EXPECT_FALSE(lines.contains("hotLX0=0"));
    EXPECT_TRUE(BurnBlock_RecordLines(b.stBoardInfo, true).contains("hotLX0=0"));
    // A missing mandatory key is reported, the block still built.
    WriteTextFile(f, "[0]\nboardtype=7\nserialnum=WINTEST1\n");
    EXPECT_EQ(BurnBlock_FromFile(f, &b), -2);
    EXPECT_STREQ(b.stCommInfo.SN, "WINTEST1");
}
