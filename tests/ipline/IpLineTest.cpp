// The address editors driven with real key events: every key goes to the field
// that has the focus at that moment, as on a desktop.
#include "settings/IpLine.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A top-level window holding one line, shown and active.
struct LINEWINDOW {
    // The line is a child of top, so Qt deletes it together with the window; pLine needs no delete
    // and stays valid as long as the struct does.
    LINEWINDOW(int nWidth, int nHeight, int nType) {
        pLine = new ipLine(&top);
        pLine->move(10, 10);
        pLine->Init(nWidth, nHeight, nType);
        // This works while the window is still hidden, because a window's focusWidget() is the
        // child that last asked for the focus, whether or not the window is active yet.
        nInitFocus = FocusIndex();  // before the window's activation hands out a focus
        top.resize(nWidth + 20, nHeight + 20);
        top.show();
        QApplication::setActiveWindow(&top);
        (void)QTest::qWaitForWindowActive(&top);  // focus is followed through the window's focus widget
    }
    // The field that has the focus, -1 when none of the line's fields has it.
    int FocusIndex() const { return pLine->Fields().indexOf(qobject_cast<IPInputEdit*>(top.focusWidget())); }
    QStringList Texts() const {
        QStringList lst;
        for (const IPInputEdit* p : pLine->Fields()) lst << p->text();
        return lst;
    }
    // Types a sequence: plain characters, and {bs} {left} {right} {home} {end} for keys.
    void Type(const QString& szKeys) {
        // The target is looked up again for each key, since a key may itself move the focus. A
        // failed ASSERT leaves only Type, so the calling test goes on with its own checks.
        for (int i = 0; i < szKeys.size(); ++i) {
            QWidget* pTarget = top.focusWidget();
            ASSERT_NE(pTarget, nullptr);
            if (szKeys[i] == '{') {
                const int nEnd = szKeys.indexOf('}', i);
                ASSERT_GT(nEnd, i);
                const QString szName = szKeys.mid(i + 1, nEnd - i - 1);
                // The last branch takes every remaining name, not just "end", so a further key
                // needs its own branch above it.
                const Qt::Key key = szName == "bs"     ? Qt::Key_Backspace
                                    : szName == "left" ? Qt::Key_Left
                                    : szName == "right" ? Qt::Key_Right
                                    : szName == "home" ? Qt::Key_Home
                                                       : Qt::Key_End;
                QTest::keyClick(pTarget, key);
                // Continues at the closing brace, which ++i then steps over. In "{bs}9" nEnd is 3,
                // the name is the two characters from index 1, and the next key read is the 9 at
                // index 4.
                i = nEnd;
            } else {
                QTest::keyClick(pTarget, szKeys[i].toLatin1());
            }
        }
    }
    QWidget top;
    ipLine* pLine;
    int nInitFocus = -1;
};

// One row: the keys typed into the first field of a new line, and the state expected after the
// last key.
struct KEYCASE {
    const char* szName;
    int nType;
    const char* szKeys;
    QStringList lstFields;
    int nFocus;   // field with the focus afterwards
    // The rows leave it unchecked where the text is selected, and give a position everywhere else.
    int nCursor;  // its cursor position, -1 unchecked
    // True means that the whole text of the focused field is selected, not just a part of it.
    bool bSelected;
    const char* szText;  // ipLine::text()
};

}  // namespace

TEST(IpLine, KeySequencesTable) {
    const QStringList lstNew4 = {"0", "0", "0", "0"};
    // An address field moves on as soon as no further digit could fit: 25 can still become 250 to
    // 255 and stays, while 26 would give at least 260. In "19.{bs}{bs}2" the full stop selects the
    // "0" of field 1, the first backspace deletes it, and the second goes back behind "19". The 2
    // then makes 192 and moves on to field 1, now empty, so nothing is selected there.
    const std::vector<KEYCASE> cases = {
        {"new line reads Zero", 0, "", lstNew4, 0, 1, false, "Zero"},
        // "0" is there when typing starts: 1 -> "01" -> "1", then 19, then 192
        {"192 moves on after the third digit", 0, "192", {"192", "0", "0", "0"}, 1, -1, true, "192.0.0.0"},
        {"30 moves on after the second digit", 0, "30", {"30", "0", "0", "0"}, 1, -1, true, "30.0.0.0"},
        {"25 stays", 0, "25", {"25", "0", "0", "0"}, 0, 2, false, "25.0.0.0"},
        {"07 leaves 7 and stays", 0, "07", {"7", "0", "0", "0"}, 0, 1, false, "7.0.0.0"},
        // the backspaces go back into the full "168"; the full stop then moves on
        {"whole address typed", 0, "192168{bs}{bs}.1.7", {"192", "168", "1", "7"}, 3, 1, false, "192.168.1.7"},
        {"full stop in an empty field does nothing", 0, "{bs}.", {"", "0", "0", "0"}, 0, 0, false, ".0.0.0"},
        {"full stop moves on with the next text selected", 0, "19.", {"19", "0", "0", "0"}, 1, -1, true, "19.0.0.0"},
        {"full stop in the last field stays", 0, "1.2.3.4.", {"1", "2", "3", "4"}, 3, 1, false, "1.2.3.4"},
        {"typing over the selected next field", 0, "19.168", {"19", "168", "0", "0"}, 2, -1, true, "19.168.0.0"},
        {"backspace at position 0 goes back to position 2", 0, "19.{bs}{bs}", {"19", "", "0", "0"}, 0, 2, false,
         "19..0.0"},
        {"backspace back then a digit completes the field", 0, "19.{bs}{bs}2", {"192", "", "0", "0"}, 1, 0, false,
         "192..0.0"},
        {"left at position 0 goes to the previous field", 0, "19.{home}{left}", {"19", "0", "0", "0"}, 0, 2, false,
         "19.0.0.0"},
        {"left in the first field stays", 0, "{home}{left}", lstNew4, 0, 0, false, "Zero"},
        {"right at the end goes to the next field", 0, "5{right}", {"5", "0", "0", "0"}, 1, 1, false, "5.0.0.0"},
        {"right inside the text moves the cursor only", 0, "5{home}{right}", {"5", "0", "0", "0"}, 0, 1, false,
         "5.0.0.0"},
        {"right in the last field stays", 0, "{right}{right}{right}{right}{right}", lstNew4, 3, 1, false, "Zero"},
        {"no digit above 255 is taken", 0, "26", {"26", "0", "0", "0"}, 1, -1, true, "26.0.0.0"},
        {"every field cleared reads Empty", 0, "{bs}{right}{bs}{right}{bs}{right}{bs}", {"", "", "", ""}, 3, 0, false,
         "Empty"},
        // "Empty" needs every field empty: one empty field gives the joined text
        {"one field cleared is not Empty", 0, "1{right}{bs}", {"1", "", "0", "0"}, 1, 0, false, "1..0.0"},
        {"first field cleared is not Empty", 0, "{bs}", {"", "0", "0", "0"}, 0, 0, false, ".0.0.0"},
        {"MAC ab becomes AB and moves on", 1, "{bs}{bs}ab", {"AB", "FF", "FF", "FF", "FF", "FF"}, 1, -1, true,
         "AB-FF-FF-FF-FF-FF"},
        {"MAC bytes typed over the selection", 1, "{bs}{bs}0a1b2c", {"0a", "1b", "2c", "FF", "FF", "FF"}, 3, -1, true,
         "0a-1b-2c-FF-FF-FF"},
        {"MAC takes no other letters", 1, "{bs}{bs}g-z1", {"1", "FF", "FF", "FF", "FF", "FF"}, 0, 1, false,
         "1-FF-FF-FF-FF-FF"},
        {"MAC full field takes nothing more", 1, "{end}7", {"FF", "FF", "FF", "FF", "FF", "FF"}, 0, 2, false,
         "FF-FF-FF-FF-FF-FF"},
    };
    for (const KEYCASE& c : cases) {
        SCOPED_TRACE(c.szName);
        // A new window for each row, so that no text, focus or selection carries over from the row
        // before.
        LINEWINDOW w(201, c.nType == 0 ? 21 : 23, c.nType);
        // Init focuses a field only on an address line, so the start is set here for both types.
        // Focus given this way selects nothing: the first row expects the cursor behind "0" and no
        // selection.
        w.pLine->Fields().front()->setFocus(Qt::OtherFocusReason);
        w.Type(QString::fromLatin1(c.szKeys));
        EXPECT_EQ(w.Texts(), c.lstFields);
        // Fatal, because the cursor and selection checks below are only meaningful for the field
        // the row names.
        ASSERT_EQ(w.FocusIndex(), c.nFocus);
        const IPInputEdit* pFocus = w.pLine->Fields()[c.nFocus];
        if (c.nCursor >= 0) {
            EXPECT_EQ(pFocus->cursorPosition(), c.nCursor);
        }
        EXPECT_EQ(pFocus->hasSelectedText(), c.bSelected);
        if (c.bSelected) {
            EXPECT_EQ(pFocus->selectedText(), pFocus->text());
        }
        EXPECT_EQ(w.pLine->text(), QString::fromLatin1(c.szText));
    }
}

TEST(IpLine, KeysWithTextAreSentAndRemembered) {
    LINEWINDOW w(201, 21, 0);
    IPInputEdit* p0 = w.pLine->Fields()[0];
    QSignalSpy spy(p0, &IPInputEdit::sendMsg);
    // No setFocus is needed, as Init has already given the focus to field 0 of an address line.
    w.Type("{home}2");
    ASSERT_EQ(spy.count(), 1);  // Home has no text
    EXPECT_EQ(spy[0][0].toString(), "2");
    EXPECT_EQ(p0->LastTyped(), "2");
    // Home put the cursor before the "0", so the 2 lands in front of it. 20 can still take a third
    // digit, so the focus stays and the next key reaches p0 as well.
    EXPECT_EQ(p0->text(), "20");
    w.Type("{left}");
    // A key without text is not sent, but it does clear what was remembered.
    EXPECT_EQ(p0->LastTyped(), "");
    EXPECT_EQ(spy.count(), 1);
}

TEST(IpLine, InitLayoutAndFocus) {
    struct LAYOUT {
        // m is the distance from one field to the next and also the field width: the whole part of
        // nWidth / nFields. 155 / 4 gives 38, and 201 / 6 gives 33.
        int nWidth, nHeight, nType, nFields, m, nSepWidth;
        const char* szSep;
        const char* szFirst;
        bool bFocus;
    };
    const std::vector<LAYOUT> rows = {
        {201, 21, 0, 4, 50, 3, ".", "0", true},
        {150, 21, 0, 4, 37, 3, ".", "0", true},
        {155, 21, 0, 4, 38, 3, ".", "0", true},
        {201, 23, 1, 6, 33, 4, "-", "FF", false},
    };
    for (const LAYOUT& r : rows) {
        // Width and type together make the trace number unique, as two rows share the width 201:
        // they read 2010 and 2011.
        SCOPED_TRACE(r.nWidth * 10 + r.nType);
        LINEWINDOW w(r.nWidth, r.nHeight, r.nType);
        EXPECT_EQ(w.pLine->size(), QSize(r.nWidth, r.nHeight));
        // Equal limits mean a fixed size, so a layout around the line cannot stretch it.
        EXPECT_EQ(w.pLine->minimumSize(), w.pLine->maximumSize());
        ASSERT_EQ(w.pLine->Fields().size(), r.nFields);
        ASSERT_EQ(w.pLine->Separators().size(), r.nFields - 1);
        EXPECT_EQ(w.nInitFocus, r.bFocus ? 0 : -1);
        for (int k = 0; k < r.nFields; ++k) {
            const IPInputEdit* p = w.pLine->Fields()[k];
            // Each field starts 2 px to the right of its multiple of m: at width 201 the four
            // address fields are at 2, 52, 102 and 152. The height is 19 for both line heights, 21
            // and 23.
            EXPECT_EQ(p->geometry(), QRect(k * r.m + 2, 1, r.m, 19)) << k;
            EXPECT_EQ(p->text(), r.szFirst);
            EXPECT_FALSE(p->hasFrame());
            EXPECT_EQ(p->maxLength(), r.nType == 0 ? 3 : 2);
            // The fields form a chain in display order, with nullptr at both ends.
            EXPECT_EQ(p->m_pPrev, k > 0 ? w.pLine->Fields()[k - 1] : nullptr);
            EXPECT_EQ(p->m_pNext, k + 1 < r.nFields ? w.pLine->Fields()[k + 1] : nullptr);
        }
        // k is the field to the right of the separator, hence k - 1 in the list. With m = 50 the
        // separators are at 50, 100 and 150.
        for (int k = 1; k < r.nFields; ++k) {
            const QLabel* s = w.pLine->Separators()[k - 1];
            EXPECT_EQ(s->text(), r.szSep);
            EXPECT_EQ(s->x(), k * r.m);
            EXPECT_EQ(s->width(), r.nSepWidth);
        }
    }
    // a second Init builds the line anew, without leftovers of the first
    LINEWINDOW w(201, 21, 0);
    w.pLine->Init(201, 23, 1);
    EXPECT_EQ(w.pLine->Fields().size(), 6);
    // Counts the real child widgets: old fields dropped from the list but still parented to the
    // line would show up here.
    EXPECT_EQ(w.pLine->findChildren<IPInputEdit*>().size(), 6);
    EXPECT_EQ(w.pLine->findChildren<QLabel*>().size(), 5);
    EXPECT_EQ(w.pLine->text(), "FF-FF-FF-FF-FF-FF");
    // Qt keeps a child hidden when it is added to a window already on screen, so the second Init
    // has to show its new fields itself.
    for (const IPInputEdit* p : w.pLine->Fields()) EXPECT_TRUE(p->isVisible());

    // The pictures are for looking at; no result is checked here, so a failed save does not fail
    // the test.
    QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
    LINEWINDOW shot(201, 21, 0);
    shot.pLine->setText("192.168.10.200");
    shot.top.setStyleSheet("background: white");
    shot.top.grab().save(TOUCHHUB_BIN_DIR "/tests/artifacts/ipline_ipv4.png", "PNG");
    // w became a MAC line through the second Init above, so it serves for the second picture.
    w.pLine->setText("00-1A-2B-3C-4D-5E");
    w.top.grab().save(TOUCHHUB_BIN_DIR "/tests/artifacts/ipline_mac.png", "PNG");
}

TEST(IpLine, SetTextTable) {
    struct SETCASE {
        int nType;
        const char* szIn;
        QStringList lstFields;
        const char* szText;
    };
    const std::vector<SETCASE> cases = {
        {0, "192.168.1.20", {"192", "168", "1", "20"}, "192.168.1.20"},
        {0, "0.1.2.3", {"0", "1", "2", "3"}, "Zero"},
        {0, "192.168.1", {"0", "0", "0", "0"}, "Zero"},
        {0, "1.2.3.4.5", {"0", "0", "0", "0"}, "Zero"},
        {0, "", {"0", "0", "0", "0"}, "Zero"},
        {0, "00-1A-2B-3C-4D-5E", {"0", "0", "0", "0"}, "Zero"},
        {0, "10...", {"10", "", "", ""}, "10..."},
        {0, "...", {"", "", "", ""}, "Empty"},
        {1, "00-1A-2B-3C-4D-5E", {"00", "1A", "2B", "3C", "4D", "5E"}, "00-1A-2B-3C-4D-5E"},
        // letters only are written in upper case; a byte with a digit keeps its case
        {1, "a1-bc-00-1A-2B-3C", {"a1", "BC", "00", "1A", "2B", "3C"}, "a1-BC-00-1A-2B-3C"},
        {1, "00-1A-2B-3C-4D", {"FF", "FF", "FF", "FF", "FF", "FF"}, "FF-FF-FF-FF-FF-FF"},
        {1, "1.2.3.4", {"FF", "FF", "FF", "FF", "FF", "FF"}, "FF-FF-FF-FF-FF-FF"},
    };
    for (const SETCASE& c : cases) {
        SCOPED_TRACE(std::string(c.szIn) + " type " + std::to_string(c.nType));
        // Both types use the same size here, as only the texts are compared.
        LINEWINDOW w(201, 21, c.nType);
        w.pLine->setText(QByteArray(c.szIn));
        EXPECT_EQ(w.Texts(), c.lstFields);
        EXPECT_EQ(w.pLine->text(), QString::fromLatin1(c.szText));
    }
    // a line that Init never built reads back empty and takes no text
    ipLine bare;
    bare.setText("1.2.3.4");
    EXPECT_EQ(bare.text(), "");
}

TEST(IpLine, EnabledAndReadOnlyActOnTheFields) {
    LINEWINDOW w(201, 21, 0);
    w.pLine->setEnabled(false);
    for (const IPInputEdit* p : w.pLine->Fields()) EXPECT_FALSE(p->isEnabled());
    // Only the fields are switched. The separators and the line itself stay enabled, so
    // isEnabled() on the line does not tell whether it can be edited.
    for (const QLabel* s : w.pLine->Separators()) EXPECT_TRUE(s->isEnabled());
    EXPECT_TRUE(w.pLine->isEnabled());
    w.pLine->setEnabled(true);
    for (const IPInputEdit* p : w.pLine->Fields()) EXPECT_TRUE(p->isEnabled());

    w.pLine->setText("10.0.0.1");
    w.pLine->setReadOnly(true);
    w.pLine->Fields()[3]->setFocus(Qt::OtherFocusReason);
    // Neither key may change the last field: the backspace would clear its "1" and the 9 would be
    // added.
    w.Type("{bs}9");
    EXPECT_EQ(w.pLine->text(), "10.0.0.1");
    w.pLine->setReadOnly(false);
    // The focus is still in the last field, so the same two keys now turn "1" into "9".
    w.Type("{bs}9");
    EXPECT_EQ(w.pLine->text(), "10.0.0.9");
}
