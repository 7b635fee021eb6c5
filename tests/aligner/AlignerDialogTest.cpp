// aligner's dialogs offscreen: their controls where the dialog units put
// them, the context menu with the About entry, the boxes of the request to
// the server; each state is written to tests/artifacts/aligner-*.png.
#include "aligner/AlignerDialog.h"
#include "platform/Prompt.h"
#include "support/TestEnv.h"
#include "tests/aligner/FakeServer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
// Creates the directory on each call, so any single test can run on its own; mkpath succeeds when
// the directory is already there.
QString Artifact(const QString& name) {
    const QString dir = QStringLiteral(TOUCHHUB_BIN_DIR "/tests/artifacts");
    QDir().mkpath(dir);
    return dir + "/" + name;
}

// The pending events are processed between show and grab so that layout and painting have been
// handled before the picture is taken. A picture that cannot be written fails the test under its
// file name.
void Save(QWidget* w, const QString& name) {
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(Artifact(name), "PNG")) << name.toStdString();
}

// Shows every box, keeps a picture of it and answers OK.
class CGrabbingPrompt : public IPlatPrompt {
public:
    // Stands in for the modal loop, which would wait for a user. The texts are recorded first,
    // then the box is pictured and hidden, and the answer is the one Plat_BoxDefaultAnswer gives
    // for it.
    int Exec(QMessageBox& box) override {
        m_texts << box.text();
        m_titles << box.windowTitle();
        if (!m_szFile.isEmpty()) Save(&box, m_szFile);
        box.hide();
        return Plat_BoxDefaultAnswer(box);
    }
    QStringList m_texts, m_titles;
    // Empty means that no picture is kept; the texts are recorded either way.
    QString m_szFile;
};

// Routes the boxes of the code under test to the member prompt for the length of one test. The
// prompt is a member, so its pointer has to be taken back before the fixture is destroyed.
class CAlignerDialogTest : public ::testing::Test {
protected:
    void SetUp() override { Plat_SetPrompt(&m_prompt); }
    void TearDown() override {
        // Posts still under way are flushed while the prompt is installed, so a box they might
        // raise is still answered by it.
        Wm_FlushPosts(2000);
        Plat_SetPrompt(nullptr);
    }
    CTestEnv m_env;
    CGrabbingPrompt m_prompt;
};
}  // namespace

TEST_F(CAlignerDialogTest, ControlsSitWhereTheDialogUnitsPutThem) {
    AlignerDialog d;
    const QFont f = Aligner_DialogFont();
    EXPECT_EQ(d.windowTitle(), "aligner");
    EXPECT_EQ(d.size(), Aligner_DluRect(f, 0, 0, 320, 200).size());
    struct CTRL { const char* name; const char* text; int x, y, w, h; } ctrls[] = {
        {"ok", "确定", 260, 7, 50, 14},
        {"cancel", "取消", 263, 179, 50, 14},
    };
    // Controls are found by object name, so the names "ok" and "cancel" are part of what the
    // dialog must keep. ASSERT stops the test before a missing button is dereferenced.
    for (const CTRL& c : ctrls) {
        QPushButton* b = d.findChild<QPushButton*>(c.name);
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(b->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(b->geometry(), Aligner_DluRect(f, c.x, c.y, c.w, c.h)) << c.name;
    }
    EXPECT_TRUE(d.findChild<QPushButton*>("ok")->isDefault());
    QLabel* text = d.findChild<QLabel*>("text1000");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QString::fromUtf8("TODO: 在这里设置对话控制。"));
    EXPECT_EQ(text->geometry(), Aligner_DluRect(f, 26, 69, 265, 23));
    // dialog units: x by a quarter of the average character width, y by an eighth of the height
    const QFontMetrics fm(f);
    // 8 units across are 8 / 4 = 2 average widths and 16 down are 16 / 8 = 2 heights, while a size
    // of 4 by 8 is exactly one character cell.
    EXPECT_EQ(Aligner_DluRect(f, 8, 16, 4, 8),
              QRect(2 * fm.averageCharWidth(), 2 * fm.height(), fm.averageCharWidth(), fm.height()));
    const QPixmap icon = Aligner_IconPixmap();
    EXPECT_EQ(icon.size(), QSize(47, 45));
    EXPECT_TRUE(icon.save(Artifact("aligner-icon.png"), "PNG"));
    Save(&d, "aligner-dialog.png");
}

TEST_F(CAlignerDialogTest, OkAndCancelCloseTheDialog) {
    struct CASE { const char* button; int result; } cases[] = {{"ok", QDialog::Accepted}, {"cancel", QDialog::Rejected}};
    for (const CASE& c : cases) {
        // A new dialog for each button, so neither visibility nor result carries over from the
        // case before.
        AlignerDialog d;
        d.show();
        d.findChild<QPushButton*>(c.button)->click();
        EXPECT_FALSE(d.isVisible()) << c.button;
        EXPECT_EQ(d.result(), c.result) << c.button;
    }
}

TEST_F(CAlignerDialogTest, ContextMenuHoldsTheAboutEntryAfterASeparator) {
    AlignerDialog d;
    int nAbout = 0;
    // Replaces the running of the About dialog with a counter, so the test does not block in a
    // modal dialog. It has to be set before the menu entry is triggered.
    d.m_fnRunAbout = [&](AlignerAboutDialog& about) {
        ++nAbout;
        EXPECT_EQ(about.windowTitle(), QString::fromUtf8("关于 aligner"));
    };
    d.show();
    std::unique_ptr<QMenu> menu = d.BuildContextMenu();
    const QList<QAction*> acts = menu->actions();
    ASSERT_EQ(acts.size(), 3);
    EXPECT_TRUE(acts[1]->isSeparator());
    EXPECT_EQ(acts[2]->text(), QString::fromUtf8("关于 aligner(&A)..."));
    Save(menu.get(), "aligner-context-menu.png");
    acts[2]->trigger();
    EXPECT_EQ(nAbout, 1);
    // the About command with any of its low four bits; nothing else opens it
    struct CMD { int id; int about; } cmds[] = {{0x10, 1}, {0x13, 1}, {0x1F, 1}, {0x0F, 0}, {0x20, 0}, {0xF010, 0}};
    // Masking the low four bits turns 0x13 and 0x1F into 0x10, the About command. 0x0F becomes 0
    // and 0x20 stays itself; 0xF010 shows that the higher bits count too.
    for (const CMD& c : cmds) {
        nAbout = 0;
        d.OnSysCommand(c.id);
        EXPECT_EQ(nAbout, c.about) << std::hex << c.id;
    }
    EXPECT_TRUE(d.isVisible());
    // Comes last because it closes the dialog; the check before it shows that none of the commands
    // above did so.
    acts[0]->trigger();  // close
    EXPECT_FALSE(d.isVisible());
}

TEST_F(CAlignerDialogTest, AboutDialogShowsVersionAndIcon) {
    AlignerAboutDialog about;
    const QFont f = Aligner_DialogFont();
    EXPECT_EQ(about.windowTitle(), QString::fromUtf8("关于 aligner"));
    EXPECT_EQ(about.width(), Aligner_DluRect(f, 0, 0, 235, 55).width());
    QLabel* v = about.findChild<QLabel*>("version");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->text(), QString::fromUtf8("aligner 1.0 版"));
    EXPECT_EQ(v->geometry(), Aligner_DluRect(f, 40, 10, 119, 8));
    QLabel* icon = about.findChild<QLabel*>("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap(Qt::ReturnByValue).size(), QSize(47, 45));
    EXPECT_TRUE(icon->geometry().bottom() < about.height());
    QPushButton* ok = about.findChild<QPushButton*>("ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->geometry(), Aligner_DluRect(f, 178, 7, 50, 14));
    // The picture is taken before the click, since OK ends the dialog.
    Save(&about, "aligner-about.png");
    ok->click();
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

// Runs the start-up request against a server that is absent, answers 0, never answers or answers
// 1, and checks the result, the box and the messages the server saw. The prompt is shared by all
// cases, so its texts are cleared each time.
TEST_F(CAlignerDialogTest, EachOutcomeOfTheRequestShowsItsBox) {
    struct CASE {
        const char* file;
        int nReply;          // 99: no server
        int nResult;
        const char* szText;  // nullptr: no box
        const char* szTrace;
    } cases[] = {
        {"aligner-box-no-server.png", 99, ALIGNER_NO_SERVER, "Driver not run yet!", ""},
        {"aligner-box-no-board.png", 0, ALIGNER_NO_BOARD, "Board not connected yet!", "225s"},
        {"aligner-box-no-reply.png", FAKE_NEVER, ALIGNER_NO_REPLY, "Driver not responding!", "225s"},
        {"", 1, ALIGNER_CALIBRATION_ASKED, nullptr, "225s 400p"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<CFakeServer> server;
        // With 99 the pointer stays empty, so no fake server exists while the dialog makes its
        // request.
        if (c.nReply != 99) server.reset(new CFakeServer(c.nReply));
        m_prompt.m_texts.clear();
        m_prompt.m_szFile = c.file;
        AlignerDialog d;
        // Shortens the wait so that the case without a reply ends after 300 ms.
        d.m_nReplyTimeoutMs = 300;
        EXPECT_EQ(d.OnInitDialog(), c.nResult);
        if (c.szText) {
            // Comparing the whole list also proves that exactly one box was shown.
            EXPECT_EQ(m_prompt.m_texts, QStringList() << c.szText);
            EXPECT_EQ(m_prompt.m_titles.last(), "aligner");
        } else {
            EXPECT_TRUE(m_prompt.m_texts.isEmpty());
        }
        Wm_FlushPosts(2000);
        if (server) {
            // The number of messages to wait for follows from the trace's length: "225s" has 4
            // characters and means one, "225s 400p" has 9 and means two. Waiting first keeps the
            // comparison from running ahead of the server.
            server->WaitCount(std::string(c.szTrace).size() > 4 ? 2 : 1, 2000);
            EXPECT_EQ(server->Trace(), c.szTrace);
        }
    }
}

TEST(AlignerTexts, EnglishByDefaultChineseForLanguageOne) {
    struct CASE { int result; const char* en; const char* zh; } cases[] = {
        {ALIGNER_NO_SERVER, "Driver not run yet!", "驱动程序没有运行!"},
        {ALIGNER_NO_BOARD, "Board not connected yet!", "白板未连接!"},
        {ALIGNER_NO_REPLY, "Driver not responding!", "驱动程序没有响应!"},
        {ALIGNER_CALIBRATION_ASKED, "", ""},
    };
    for (const CASE& c : cases) {
        // The outcome that asks for the calibration has an empty text in both languages, which
        // fits the case above where no box appears.
        EXPECT_EQ(Aligner_BoxText(c.result, 0), QString::fromUtf8(c.en));
        EXPECT_EQ(Aligner_BoxText(c.result, 1), QString::fromUtf8(c.zh));
    }
    AlignerDialog d;
    EXPECT_EQ(d.m_nLanguage, 0);
}
