// Every text of the reachable pages fits the widget that shows it, in
// English and in Chinese: a label, check box, radio button or push button is
// at least as wide as its text needs, and a combo box as wide as its longest
// item needs. Pages with every optional section shown (MT, TUIO, the
// advanced parameters of a multi-touch frame, the custom hotkey).
#include "store/ConfigAccess.h"
#include "app/Startup.h"
#include "store/Folders.h"
#include "app/GuiInit.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "pipeline/ConnectPool.h"
#include "platform/Prompt.h"
#include "settings/IpLine.h"
#include "settings/SetConfigDetail.h"
#include "support/TestEnv.h"
#include "ui_SetConfig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <gtest/gtest.h>

TEST(SetConfigTextFit, EveryTextFitsItsWidgetInBothLanguages) {
    CTestEnv env;
    env.UseInProcess();
    CreateServerConfigIfMissing();
    ASSERT_EQ(SetConfigDirPath(), 0);
    GuiInit();
    {
        CIniFile f(QString::fromLocal8Bit(g_szConfigPath) + "/serverconfig.dat");
        f.SetValue("COMMON/manufacture", 10);   // the custom hotkey section
        f.SetValue("MT/showMTMenu", 1);
        f.SetValue("TUIO/showtuiomenu", 1);
        ASSERT_TRUE(f.Sync());
    }
    ASSERT_EQ(Startup_LoadSettings(), 0);
    Pool_ResetForTest();
    CONNECTINFO c{};
    c.comNo = 601;
    c.boardType = 8;  // the advanced parameters of a multi-touch frame
    HOTKEYINFO h{};
    FREQINFO fr{};
    ASSERT_GE(g_cPool.AddToPool(c, h, fr), 0);
    CRecordingPrompt prompt;
    Plat_SetPrompt(&prompt);

    for (const char* code : {"ENG", "CHS"}) {
        SCOPED_TRACE(code);
        g_strLangCode = QString::fromLatin1(code);
        SetConfigDetail w;
        w.show();
        Ui::SetConfig* ui = w.Form();
        QStringList clipped;
        for (int page : {0, 1, 5}) {
            ui->stackedWidget->setCurrentIndex(page);
            QApplication::processEvents();
            auto* area = ui->stackedWidget->widget(page)->findChild<QScrollArea*>();
            ASSERT_NE(area, nullptr);
            for (QWidget* x : area->widget()->findChildren<QWidget*>()) {
                if (!x->isVisibleTo(area->widget())) continue;
                // the address editors draw their fields at fixed places of their own
                bool inAddress = false;
                for (QWidget* p = x->parentWidget(); p && !inAddress; p = p->parentWidget())
                    inAddress = qobject_cast<ipLine*>(p) != nullptr;
                if (inAddress) continue;
                int need = 0;
                if (auto* l = qobject_cast<QLabel*>(x)) {
                    if (l->text().isEmpty() || l->wordWrap()) continue;
                    need = l->sizeHint().width();
                } else if (qobject_cast<QAbstractButton*>(x) || qobject_cast<QComboBox*>(x)) {
                    need = x->sizeHint().width();
                } else {
                    continue;
                }
                if (x->width() < need)
                    clipped << QStringLiteral("%1 (%2 < %3)").arg(x->objectName()).arg(x->width()).arg(need);
            }
        }
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(", ").toStdString();
        if (QString(code) == "ENG") {
            ui->stackedWidget->setCurrentIndex(1);
            QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
            ui->scrollAreaWidgetContents_2->grab().save(TOUCHHUB_BIN_DIR "/tests/artifacts/setconfig_page1_all_sections.png");
        }
    }
    g_strLangCode = QStringLiteral("ENG");
    Pool_ResetForTest();
    Plat_SetPrompt(nullptr);
    CloseLogFiles();
}
