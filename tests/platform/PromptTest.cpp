/*
 * Checks that message boxes are answered without a user, by the headless default or by a prompt
 * set with Plat_SetPrompt, and that a raised signal reaches a callback through Qt's event loop.
 */
#include "platform/Prompt.h"
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <gtest/gtest.h>

TEST(Prompt, HeadlessAnswersWithTheDefault) {
    ASSERT_TRUE(Plat_IsHeadless());  // tests run with TOUCHHUB_HEADLESS=1
    QMessageBox box(QMessageBox::Question, "Title", "<b>Save</b> now?", QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    EXPECT_EQ(Plat_ExecBox(box), QMessageBox::No);
    // Markup is taken out of the log line: "<b>Save</b> now?" becomes "Save now?".
    EXPECT_EQ(Plat_BoxLine(box), "touchhub: Title: Save now?");
    EXPECT_EQ(Plat_ShowBox(QMessageBox::Warning, "W", "x"), QMessageBox::Ok);
}

TEST(Prompt, RecordingFakeSeesEveryBox) {
    CRecordingPrompt fake;
    Plat_SetPrompt(&fake);
    Plat_ShowBox(QMessageBox::Warning, "Warning", "touchhub is already running.");
    // Taken out before the asserts: a failed ASSERT returns at once, and the fake is a local.
    Plat_SetPrompt(nullptr);
    ASSERT_EQ(fake.Entries().size(), 1u);
    EXPECT_EQ(fake.Entries()[0].title, "Warning");
    EXPECT_EQ(fake.Entries()[0].text, "touchhub is already running.");
}

TEST(QuitSignals, SignalReachesTheEventLoop) {
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
        int got = 0;
        CQuitSignals quitSignals([&got](int s) { got = s; });
        // Must hold before raise(): the default action of these signals ends the process.
        ASSERT_TRUE(quitSignals.IsInstalled());
        raise(sig);
        QElapsedTimer t;
        t.start();
        while (got == 0 && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(got, sig);
    }
}
