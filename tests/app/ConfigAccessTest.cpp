/*
 * Reads and writes single settings through the path-based helpers, against small files written by
 * each test. The getters report trouble in the value itself: -100 for a missing key or file, -1
 * for a null argument and, in the variants that strip a trailing comment, -99 for an empty value.
 * Language texts take two steps: GetLangInfo turns g_nLanguage into a code, and the lookups then
 * use that code, so it has to run after every change of the number.
 */
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QLocale>
#include <cstring>
#include <gtest/gtest.h>

namespace {
// Encodes a path the way the file system wants it. The temporary lives until the end of the full
// expression, long enough for the call it is passed to.
QByteArray B(const QString& s) { return QFile::encodeName(s); }
}  // namespace

TEST(ConfigAccess, OneKeyAccessors) {
    CTestEnv env;
    const QString p = env.Root() + "/s.dat";
    WriteTextFile(p, "[COMMON]\ndebuglevel=word\nmanufacture=17\nversion=26.12.16\n");
    EXPECT_EQ(GetConfigValue("COMMON/manufacture", B(p)), 17);
    EXPECT_EQ(GetConfigValue("COMMON/debuglevel", B(p)), 0);      // a word reads as 0
    EXPECT_EQ(GetConfigValue("COMMON/portable", B(p)), -100);     // missing
    EXPECT_EQ(GetConfigValue(nullptr, B(p)), -1);
    EXPECT_EQ(GetConfigValue("COMMON/x", nullptr), -1);
    EXPECT_EQ(GetConfigValue("COMMON/manufacture", B(env.Root() + "/none.dat")), -100);
    EXPECT_EQ(GetConfigString("common/VERSION", B(p)), "26.12.16");
    EXPECT_EQ(GetConfigString("COMMON/none", B(p)), "");
    EXPECT_EQ(GetConfigString(nullptr, B(p)), "");
}

TEST(ConfigAccess, AnnotatedValuesLoseTheirComment) {
    CTestEnv env;
    const QString p = env.Root() + "/ir_usb.dat";
    WriteTextFile(p, "[T]\nn=12 // twelve keys\nempty=\nblank=   \nd=2.5//half\nname=IR-80 // model\ninner=a/b\n"
                     "word=abc\n");
    // Columns are the results as int, double and text. The cut is made at the first slash, even a
    // single one, so a/b reads as a. 2.5 gives 0 as an int, because the fraction makes the whole
    // text no integer. A missing key gives -100 as an int but 0.0 as a double.
    struct { const char* key; int i; double d; const char* s; } cases[] = {
        {"T/n", 12, 12.0, "12"},     {"T/empty", -99, -99.0, ""}, {"T/blank", -99, -99.0, ""},
        {"T/d", 0, 2.5, "2.5"},      {"T/name", 0, 0.0, "IR-80"}, {"T/inner", 0, 0.0, "a"},
        {"T/word", 0, 0.0, "abc"},   {"T/missing", -100, 0.0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetNoteCfgValue(c.key, B(p)), c.i) << c.key;
        EXPECT_DOUBLE_EQ(GetNoteCfgDoubleValue(c.key, B(p)), c.d) << c.key;
        EXPECT_EQ(GetNoteCfgString(c.key, B(p)), QString::fromUtf8(c.s)) << c.key;
    }
    EXPECT_EQ(GetNoteCfgValue(nullptr, B(p)), -1);
    EXPECT_DOUBLE_EQ(GetNoteCfgDoubleValue("T/n", nullptr), -1.0);
}

TEST(ConfigAccess, ChangeConfigInfoWritesOnlyExistingFiles) {
    CTestEnv env;
    env.UseInProcess();
    const QString p = env.Root() + "/s.dat";
    ChangeConfigInfo("COMMON/checkboard", 0, B(p));
    EXPECT_FALSE(QFile::exists(p));  // a missing file is not created
    WriteTextFile(p, "; keep me\n[COMMON]\ncheckboard=2\n");
    // The key is matched without regard to case, but the line keeps its own spelling, and the
    // comment above it survives.
    ChangeConfigInfo("common/CHECKBOARD", 0, B(p));
    EXPECT_EQ(ReadTextFile(p), "; keep me\n[COMMON]\ncheckboard=0\n");
}

TEST(ConfigAccess, CalibrationTableIsWrittenWhole) {
    CTestEnv env;
    env.UseInProcess();
    const QString p = env.Root() + "/s.dat";
    WriteTextFile(p, "[COMMON]\nversion=1\n");
    // Gives every point its own value, with y the negative of x, so a mixed-up row, column or axis
    // shows: row 5, point 16 must read 5016 as px16, and row 0, point 3 must read -3 as py3.
    for (int s = 0; s < 6; ++s)
        for (int i = 0; i < 17; ++i) g_pCalibratePoints[s][i] = {s * 1000 + i, -(s * 1000 + i)};
    ChangeCalibrateInfo(B(p));
    EXPECT_EQ(GetConfigValue("PointInfo5/px16", B(p)), 5016);
    EXPECT_EQ(GetConfigValue("PointInfo0/py3", B(p)), -3);
    EXPECT_EQ(GetConfigString("COMMON/version", B(p)), "1");
}

TEST(ConfigAccess, LanguageTexts) {
    CTestEnv env;
    env.UseInProcess();
    snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", B(env.Root() + "/cfg").constData());
    WriteTextFile(env.Root() + "/cfg/serverconfig.dat", "[LANGUAGE]\n1=CHS\n2=ENG\n10=GER\n");
    WriteTextFile(env.Root() + "/cfg/lang.dat", "[STRID_476]\nLANG_ENG=running\nLANG_GER=laeuft\n");
    g_nLanguage = 10;
    GetLangInfo();
    EXPECT_EQ(g_strLangCode, "GER");
    GetLocalStr(476);
    EXPECT_EQ(g_strLocalStr, "laeuft");
    GetLocalStr(9999);
    EXPECT_EQ(g_strLocalStr, "0");  // a missing id shows "0"
    g_nLanguage = 17;               // no code for 17: English
    // Until this call the old code GER is still in force.
    GetLangInfo();
    EXPECT_EQ(g_strLangCode, "ENG");
    EXPECT_EQ(GetLangStr(476), "running");
    QFile::remove(env.Root() + "/cfg/lang.dat");
    EXPECT_EQ(GetLangStr(476), "");  // no lang.dat: every text empty
}

TEST(ConfigAccess, LanguageFromTheCountry) {
    struct { QLocale::Country c; int n; } cases[] = {
        {QLocale::Germany, 10}, {QLocale::China, 1},     {QLocale::Iran, 15},  {QLocale::Afghanistan, 15},
        {QLocale::Taiwan, 11},  {QLocale::HongKong, 11}, {QLocale::Syria, 16}, {QLocale::RepublicOfKorea, 7},
        {QLocale::Brazil, 2},   {QLocale::UnitedStates, 2},
    };
    // Brazil and the United States both give 2, the number the table in the test above maps to
    // ENG.
    for (const auto& c : cases) EXPECT_EQ(LanguageForCountry(c.c, nullptr), c.n) << c.c;
}

TEST(ConfigAccess, PasswordFormRoundTrips) {
    for (const char* pw : {"", "a", "secret", "P@ss w0rd!"}) {
        char stored[300] = {0}, back[300] = {0};
        ScrambleCfgPassword(pw, stored);
        ASSERT_EQ(strlen(stored), 2 * strlen(pw));
        // The stored form is twice as long as the password. Odd positions hold filler, for which
        // only the range is checked; the even ones hold the password backwards.
        for (size_t i = 1; i < strlen(stored); i += 2) {
            EXPECT_GE(stored[i], 65);
            EXPECT_LE(stored[i], 121);
        }
        DescrambleCfgPassword(stored, back);
        EXPECT_STREQ(back, pw);
    }
    char out[300] = {0};
    DescrambleCfgPassword("dxcyba", out);  // even positions d c b, reversed
    EXPECT_STREQ(out, "bcd");
}
