// The tube texts read the current multi-IR record and the latest values of
// the value tables: side per mirroring, PCB and position, live and stored values.
#include "tests/multiirviews/ViewsFixture.h"

#include <QFile>

namespace {
class TubeText : public CViewsTest {
protected:
    void SetUp() override {
        CViewsTest::SetUp();
        // every text as its id, so the tests see which text went where
        QString lang;
        for (int id : {554, 555, 556, 557, 558, 559, 560, 576, 579})
            lang += QStringLiteral("[STRID_%1]\nLANG_ENG=<%1>\nLANG_CHS=<%1>\n").arg(id);
        WriteTextFile(QString::fromLocal8Bit(g_szConfigPath) + "/lang.dat", lang);
    }
};
}  // namespace

// Small frame: bottom 0..19 (PCBs 0..9, 10..19), right 20..31, top 32..51
// (PCBs 32..41, 42..51), left 52..63.
TEST_F(TubeText, SideAsSeenThroughTheMirroring) {
    struct CASE {
        int send;
        const char* where;   // PCB and position part
        const char* side[4]; // side text for mirroring 0..3
    };
    const CASE cases[] = {
        {5, "1<559>PCB<576>6<559><579>", {"<555>", "<555>", "<557>", "<557>"}},
        {25, "1<559>PCB<576>6<559><579>", {"<556>", "<558>", "<556>", "<558>"}},
        {45, "2<559>PCB<576>4<559><579>", {"<557>", "<557>", "<555>", "<555>"}},
        {60, "1<559>PCB<576>9<559><579>", {"<558>", "<556>", "<558>", "<556>"}},
    };
    const char* sideOf[] = {"<555>", "<556>", "<557>", "<558>"};
    for (size_t i = 0; i < 4; ++i) {
        const CASE& c = cases[i];
        QString pos = "unchanged";
        GetTubePosText(c.send, pos);
        EXPECT_EQ(pos, QString(sideOf[i]) + c.where) << c.send;   // the record's own side
        for (int m = 0; m < 4; ++m) {
            g_gui_nMultiIRMirror = m;
            QString text;
            GetTubeErrDetailText(c.send, 3, 77, 0, &text);
            const QString colon = c.send < 20 ? ":" : ": ";
            EXPECT_EQ(text, "<560>:3, <554>" + colon + QString::number(c.send) + ", " + c.side[m] + c.where + ", AD:77")
                << c.send << " mirroring " << m;
        }
    }
}

TEST_F(TubeText, LiveValuesAndIdsOffEverySide) {
    SetValue(8, 5, 1999, 2000);
    QString text;
    GetTubeErrDetailText(5, 8, 77, 1, &text);
    EXPECT_EQ(text, "<560>:8, <554>:5, <555>1<559>PCB<576>6<559><579>, AD:1999");
    // an emitter the receiver has no value for reads 0, and nothing is inserted
    GetTubeErrDetailText(6, 8, 77, 1, &text);
    EXPECT_TRUE(text.endsWith(", AD:0"));
    EXPECT_EQ(g_mapMultiIRCurValue[8].count(6), 0u);
    // a receiver outside the tables reads 0
    GetTubeErrDetailText(6, 75, 77, 1, &text);
    EXPECT_TRUE(text.endsWith(", AD:0"));
    // between two PCBs of a side: PCB and position -1
    g_gui_stCurMultiIRInfo.bottomPcbEnd[0] = 7;
    GetTubePosText(8, text);
    EXPECT_EQ(text, "<555>-1<559>PCB<576>-1<559><579>");
    // off every side: unchanged
    text = "unchanged";
    GetTubePosText(64, text);
    GetTubeErrDetailText(64, 1, 2, 0, &text);
    GetTubeErrDetailText(-1, 1, 2, 0, &text);
    EXPECT_EQ(text, "unchanged");
    GetTubeErrDetailText(5, 1, 2, 0, nullptr);   // no output: nothing
}
