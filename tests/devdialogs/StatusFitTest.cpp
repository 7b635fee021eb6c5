// The IR-parameter and LAN pages keep their fixed window sizes (300 x 215 and
// 400 x 200), and every status text either page can show, in heading size and
// in every language of lang.dat, fits its label: nothing is cut at the window's
// bottom and no button, edit, slider or choice is squeezed below its own
// minimum height. The longest state of each page goes to tests/artifacts/.
// The texts themselves: lang.dat names each id once (a second section of the
// same id would silently win), and the English texts the pages join keep a
// blank or a stop at each seam.
#include "store/ConfigAccess.h"
#include "app/Startup.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "app/GuiInit.h"
#include "gui/PageFrame.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "devicedialogs/SetIRParam.h"
#include "devicedialogs/SetLanParam.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {
struct PAGECASE {
    const char* name;
    std::function<QWidget*()> make;
    std::function<QLabel*(QWidget*)> status;
    QSize size;
    std::vector<int> ok, err;  // the page's green and red texts
};

// Where a widget lies in its window.
QRect InWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// Every visible control keeps its minimum height and lies inside the window.
void ExpectNothingSqueezed(QWidget* page, const char* what) {
    std::vector<QWidget*> controls;
    for (QWidget* c : page->findChildren<QPushButton*>()) controls.push_back(c);
    for (QWidget* c : page->findChildren<QLineEdit*>()) controls.push_back(c);
    for (QWidget* c : page->findChildren<QSlider*>()) controls.push_back(c);
    for (QWidget* c : page->findChildren<QRadioButton*>()) controls.push_back(c);
    for (QWidget* c : controls) {
        if (!c->isVisible()) continue;
        EXPECT_GE(c->height(), c->minimumSizeHint().height()) << what << " " << c->metaObject()->className();
        EXPECT_TRUE(page->rect().contains(InWindow(c))) << what << " " << c->metaObject()->className();
    }
}
}  // namespace

class StatusFit : public ::testing::Test {
protected:
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GetDriverVersion(g_szDriverVersion);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        m_strLang = g_strLangCode;
    }
    void TearDown() override { g_strLangCode = m_strLang; }
    CTestEnv env;
    QString m_strLang;
};

TEST_F(StatusFit, EveryStatusTextFitsTheFixedPage) {
    auto lan = [](int mode) {
        return [mode]() -> QWidget* {
            g_stCfgLan.enableLan = mode;
            return new SetLanParam;
        };
    };
    auto lanStatus = [](QWidget* w) { return static_cast<SetLanParam*>(w)->m_labStatus; };
    const std::vector<int> lanOk = {kTextApplied, 572, 573};
    const std::vector<int> lanErr = {509, 511, 538, 539, 574, 575, kTextFailed};
    const PAGECASE pages[] = {
        {"ir", [] { return new SetIRParam; }, [](QWidget* w) { return static_cast<SetIRParam*>(w)->m_labStatus; },
         QSize(300, 215), {513}, {514, kTextFailed}},
        {"lan_notused", lan(0), lanStatus, QSize(400, 200), lanOk, lanErr},
        {"lan_ip", lan(1), lanStatus, QSize(400, 200), lanOk, lanErr},
        {"lan_mac", lan(2), lanStatus, QSize(400, 200), lanOk, lanErr},
    };
    for (const char* lang : {"ENG", "CHS"}) {
        g_strLangCode = QLatin1String(lang);
        for (const PAGECASE& p : pages) {
            std::unique_ptr<QWidget> w(p.make());
            w->show();
            QApplication::processEvents();
            EXPECT_EQ(w->size(), p.size) << p.name;
            QLabel* label = p.status(w.get());
            QString longest;
            int longestHeight = -1;
            for (bool green : {true, false}) {
                for (int id : green ? p.ok : p.err) {
                    const QString what = QStringLiteral("%1 %2 text %3").arg(lang, p.name).arg(id);
                    SCOPED_TRACE(what.toStdString());
                    ASSERT_FALSE(GetLangStr(id).isEmpty());
                    if (green) PageStatusOk(label, id);
                    else PageStatusError(label, id);
                    QApplication::processEvents();
                    const int need = label->heightForWidth(label->width());
                    EXPECT_LE(need, label->height()) << "the text needs more lines than its label shows";
                    EXPECT_TRUE(w->rect().contains(InWindow(label))) << "the label runs out of the window";
                    ExpectNothingSqueezed(w.get(), p.name);
                    if (need > longestHeight) {
                        longestHeight = need;
                        longest = label->text();
                    }
                }
            }
            label->setText(longest);
            QApplication::processEvents();
            QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
            const QString png = QStringLiteral(TOUCHHUB_BIN_DIR "/tests/artifacts/devdialogs_%1_longest_%2.png")
                                    .arg(QLatin1String(p.name), QString::fromLatin1(lang).toLower());
            EXPECT_TRUE(w->grab().save(png));
        }
    }
}

TEST_F(StatusFit, EveryTextIdOnceAndJoinedTextsKeepTheirBlanks) {
    const QString lang = ReadTextFile(QStringLiteral(TOUCHHUB_SOURCE_DIR "/data/Config/lang.dat"));
    QMap<QString, int> seen;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("^\\[(STRID_\\d+)\\]"),
                                                            QRegularExpression::MultilineOption)
                                             .globalMatch(lang);
    while (it.hasNext()) ++seen[it.next().captured(1)];
    ASSERT_GT(seen.size(), 100);
    for (auto i = seen.cbegin(); i != seen.cend(); ++i) EXPECT_EQ(i.value(), 1) << i.key().toStdString();

    // The access-point page's joined status texts (reading, NFC hand-over, input rules).
    g_strLangCode = QStringLiteral("ENG");
    const std::vector<std::vector<int>> joined = {{717, 652, 611}, {744, 591}, {744, 546}, {640, 599}, {712, 599},
                                                  {711, 599}, {712, 2251}};
    for (const std::vector<int>& ids : joined) {
        for (size_t k = 1; k < ids.size(); ++k) {
            const QString left = GetLangStr(ids[k - 1]), right = GetLangStr(ids[k]);
            ASSERT_FALSE(left.isEmpty() || right.isEmpty()) << ids[k - 1] << " " << ids[k];
            EXPECT_FALSE(left.back().isLetterOrNumber() && right.front().isLetterOrNumber())
                << "\"" << (left + right).toStdString() << "\" glues two words";
        }
    }
}
