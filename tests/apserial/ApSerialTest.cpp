// The access-point and projector pages against the NFC reader of an
// integrated machine, played by the simulator on a pty pair: the reader found
// by the real scan, its thread running, the pages' real poll timers reading
// what that thread stores, and the bytes the reader receives.
#include "../apdialogs/ApTestFixture.h"

#include "boardservices/NfcReader.h"
#include "devicedialogs/ProjectorPages.h"
#include "devicedialogs/SetAP.h"
#include "devices/EMCom.h"
#include "pipeline/ConnectPool.h"
#include "tools/boardsim/BoardSimSerial.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

namespace {
typedef std::vector<uint8_t> BYTES;

bool PumpUntil(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

// The data bytes of the first frame of a type the reader received (after "7E len 00 7A type").
BYTES FrameData(const std::vector<BYTES>& frames, int type) {
    for (const BYTES& f : frames)
        if (f.size() > 6 && f[4] == type) return BYTES(f.begin() + 5, f.end() - 1);
    return BYTES();
}

BYTES Bytes(const char* text) { return BYTES(text, text + strlen(text)); }
}  // namespace

class ReaderPages : public CApWorld {
protected:
    void SetUp() override {
        CApWorld::SetUp();
        g_nNFCDeviceType = 0;
        g_cPool.m_nTotalNum = 1;  // the machine's touch board
        g_stCfgScanSet.integratedMachineType = 1;
        g_com_nSavePjtInfoStatus = -1;
    }
    void TearDown() override {
        g_cPool.m_nTotalNum = 0;
        PumpUntil([] { return NFC_ReaderFound() == 0; }, 4000);
        g_nNFCDeviceType = 0;
        g_stCfgScanSet.integratedMachineType = 0;
        g_com_nSavePjtInfoStatus = -1;
        CApWorld::TearDown();
    }
    void StartReader(boardsim::CSerialBoardSim& sim) {
        ASSERT_EQ(sim.Start(), 0);
        ASSERT_EQ(EMCOM_Scan(0, sim.Path().c_str(), 0, 0), 1);
        ASSERT_TRUE(PumpUntil([] { return NFC_ReaderFound() == 1; }, 2000));
    }
};

TEST_F(ReaderPages, ProjectorApplyReachesTheReader) {
    WriteTextFile(cfg + "/projector.dat",
                  "[1]\nName=Alpha\nCheckBit=0x00\nLenBit=0x08\nStopBit=0x01\nBaudrate=9600\n"
                  "PowerOn=7E:30:0D\nPowerOff=7E:31:0D\n"
                  "[2]\nName=Beta\nCheckBit=0x80\nLenBit=0x08\nStopBit=0x01\nBaudrate=19200\n"
                  "PowerOn='PWR ON':0D\nPowerOff='PWR OFF':0D\n");
    boardsim::CSerialBoardSim sim(*boardsim::FindSerialFamily("nfc-pjt"));
    StartReader(sim);
    SetProjector page;
    g_gui_bPageOpen = 1;
    page.show();
    page.comboModel->setCurrentIndex(1);
    page.btApply->click();
    ASSERT_TRUE(PumpUntil([&] { return page.statusLabel->text() == FormatOkText(GetLangStr(498)); }, 9000))
        << page.statusLabel->text().toStdString();
    EXPECT_FALSE(page.PollTimer()->isActive());
    EXPECT_FALSE(page.TimeoutTimer()->isActive());
    EXPECT_EQ(FrameData(sim.Frames(), 0x92), Bytes("PWR ON\r"));
    EXPECT_EQ(FrameData(sim.Frames(), 0x93), Bytes("PWR OFF\r"));

    // two rejected commits: the device fails the request and the page says so
    sim.RejectCommits(2);
    page.btApply->click();
    ASSERT_TRUE(PumpUntil([&] { return page.statusLabel->text() == FormatErrorText(GetLangStr(506)); }, 9000))
        << page.statusLabel->text().toStdString();
}

TEST_F(ReaderPages, AccessPointSetIsHandedToTheReader) {
    boardsim::CSerialBoardSim sim(*boardsim::FindSerialFamily("nfc-pjt"));
    StartReader(sim);
    g_stCfgAP.showmenu = 2;
    SetAP page;
    g_gui_bPageOpen = 1;
    page.show();
    // the hand-over at opening ends first
    ASSERT_TRUE(PumpUntil([&] { return !page.NfcTimer()->isActive(); }, 8000));
    page.iplineEdit->setEnabled(true);
    page.iplineEdit->setText("192.168.8.20");
    page.lineEditSSID->setText("classroom7");
    page.lineEditPwd->setText("abc12345");
    page.ndefEdit->setText("join-me");
    const size_t before = sim.Frames().size();
    page.setBtn->click();
    ASSERT_TRUE(PumpUntil([&] { return !page.NfcTimer()->isActive(); }, 8000));
    EXPECT_EQ(page.labelStatus->text(), FormatOkText(GetLangStr(744) + GetLangStr(591)));
    const std::vector<BYTES> all = sim.Frames();
    const std::vector<BYTES> frames(all.begin() + static_cast<long>(before), all.end());
    const BYTES ssid = FrameData(frames, 0x65);
    EXPECT_NE(std::string(ssid.begin(), ssid.end()).find("classroom7"), std::string::npos);
    const BYTES local = FrameData(frames, 0x67);
    const std::string localText(local.begin(), local.end());
    EXPECT_NE(localText.find("192.168.8.20"), std::string::npos);
    EXPECT_NE(localText.find("join-me"), std::string::npos);
}
