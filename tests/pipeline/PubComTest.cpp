#include "PipelineFixture.h"
#include "app/RiduDodizOvor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <thread>

TEST(PubCom, ATestPointFromAReadThreadArrivesAsAnExactCopy) {
    std::vector<TESTPOINTINFO> got;
    std::vector<int> kinds;
    QObject receiver;  // lives on this (the GUI) thread: deliveries are queued
    QObject::connect(&g_cPubCom, &PUBComClass::GetTestPoint, &receiver, [&](int comNo, int kind, TESTPOINTINFO t) {
        EXPECT_EQ(comNo, 601);
        kinds.push_back(kind);
        got.push_back(t);
    });
    TESTPOINTINFO sent;
    std::thread reader([&] {
        TESTPOINTINFO t;
        for (int i = 0; i < 14; ++i) reinterpret_cast<int*>(&t)[i] = 100 + i;
        sent = t;
        g_cPubCom.PostGetTestPoint(601, 13, t);
        memset(&t, 0xEE, sizeof(t));  // the thread reuses its record at once
    });
    reader.join();
    EXPECT_TRUE(got.empty());  // nothing runs before the GUI thread's event loop
    for (int i = 0; i < 10 && got.empty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(kinds[0], 13);
    EXPECT_EQ(memcmp(&got[0], &sent, sizeof(sent)), 0);
}

TEST(PubCom, SignalsWithoutAMainWindowConnectNothing) {
    Gui_ConnectPubCom(g_pMainWindow);  // no main window yet: nothing to connect, no crash
    g_cPubCom.PostRefreshIRGui();
    g_cPubCom.PostTriggeredToSetconfigAction();
    SUCCEED();
}
