// The built-in Wi-Fi choice of the settings window: with the AP function at
// index 1, OK reads the access-point module's parameters (a fake module on
// loopback, reached as the gateway of "lo") into the access-point record;
// without a module, or with one that has no SSID, the record keeps what it
// held and the settings are saved all the same.
#include "store/Folders.h"
#include "app/Startup.h"
#include "app/GuiInit.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "boardservices/AccessPoint.h"
#include "platform/Prompt.h"
#include "settings/SetConfigDetail.h"
#include "support/FakeAPModule.h"
#include "support/TestEnv.h"
#include "ui_SetConfig.h"

#include <QDir>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

extern int g_gui_bPageOpen;

namespace {
enum MODULE { kNoModule, kAnswers, kNoSsid, kLongSsid };

struct WIFICASE {
    const char* name;
    int fileShowMenu;  // AP/showmenu in the user file
    int pick;          // the index the user chooses, -1 none
    MODULE module;
    const char* ssid;  // the record afterwards
    const char* pwd;
    const char* ssid5;
    bool asked;        // the module was connected
};

void PrintTo(const WIFICASE& c, std::ostream* os) { *os << c.name; }

// 31 ASCII bytes and a two-byte character: 33 bytes for a 32-byte field.
const char kLongSsidText[] = "abcdefghijklmnopqrstuvwxyzABCDE\xC3\xA9";

class SetConfigWifi : public ::testing::TestWithParam<WIFICASE> {
protected:
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GuiInit();
        const QString sys = env.Root() + "/sys", proc = env.Root() + "/proc";
        QDir().mkpath(sys + "/class/net");
        QDir().mkpath(proc + "/net");
        WriteTextFile(proc + "/net/route",
                      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                      "lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
        AP_SetRoots(sys.toUtf8().constData(), proc.toUtf8().constData());
        Plat_SetPrompt(&prompt);
        g_gui_bPageOpen = 0;
    }
    void TearDown() override {
        Plat_SetPrompt(nullptr);
        AP_Disconnect();
        AP_SetRoots(nullptr, nullptr);
        AP_SetModulePort(0);
        g_stCfgAP.szInterface[0] = 0;
        g_stCfgAP.showmenu = 0;
        memset(&g_stAPInfo, 0, sizeof(g_stAPInfo));
        g_gui_bPageOpen = 0;
        CloseLogFiles();
    }
    QString User() const { return QString::fromLocal8Bit(g_szConfigPath) + "/serverconfig.dat"; }
    CTestEnv env;
    CRecordingPrompt prompt;
};

TEST_P(SetConfigWifi, OkReadsTheModuleIntoTheRecordOrKeepsIt) {
    const WIFICASE& c = GetParam();
    {
        CIniFile f(User());
        f.SetValue("AP/showmenu", c.fileShowMenu);
        f.SetValue("AP/interface", "lo");
        f.SetValue("AP/ndef", "join-room7");
        ASSERT_TRUE(f.Sync());
    }
    ASSERT_EQ(Startup_LoadSettings(), 0);
    // what the record held before the save
    snprintf(g_stAPInfo.ssid, sizeof(g_stAPInfo.ssid), "%s", "old-ssid");
    snprintf(g_stAPInfo.pwd, sizeof(g_stAPInfo.pwd), "%s", "old-pwd");
    snprintf(g_stAPInfo.IP, sizeof(g_stAPInfo.IP), "%s", "10.0.0.5");

    std::unique_ptr<CFakeAPModule> module;
    if (c.module == kNoModule) {
        AP_SetModulePort(1);  // nothing listens there
    } else {
        module = std::make_unique<CFakeAPModule>();
        module->SetValue(AP_INDEX_SSID, c.module == kNoSsid ? "" : c.module == kLongSsid ? kLongSsidText : "room7");
        module->SetValue(AP_INDEX_PWD, "pw123456");
        module->SetValue(AP_INDEX_SSID5G, "room7-5g");
        module->SetValue(AP_INDEX_PWD5G, "pw5g5678");
        AP_SetModulePort(module->Port());
    }

    SetConfigDetail w;
    w.show();
    g_gui_bPageOpen = 1;
    Ui::SetConfig* ui = w.Form();
    EXPECT_EQ(ui->apSettingBox->currentIndex(), c.fileShowMenu);
    if (c.pick >= 0) ui->apSettingBox->setCurrentIndex(c.pick);
    ui->okBtn->click();

    EXPECT_STREQ(g_stAPInfo.ssid, c.ssid);
    EXPECT_STREQ(g_stAPInfo.pwd, c.pwd);
    EXPECT_STREQ(g_stAPInfo.ssid_5G, c.ssid5);
    EXPECT_STREQ(g_stAPInfo.ndef, "join-room7");  // never a module value
    if (c.asked && c.module != kNoSsid) {
        EXPECT_STREQ(g_stAPInfo.apip, "127.0.0.1");  // the gateway
        EXPECT_STREQ(g_stAPInfo.IP, "127.0.0.1");    // the PC's address beside it
    }
    if (module) {
        EXPECT_EQ(module->m_nConnections.load() > 0, c.asked);
        if (c.asked && c.module != kNoSsid) {
            std::vector<int> asked;
            for (const BYTES& f : module->Frames()) asked.push_back(f[3]);
            EXPECT_EQ(asked, (std::vector<int>{2, 3, 4, 5}));
        }
    }
    // the settings are saved whatever the module did
    EXPECT_EQ(CIniFile(User()).Value("AP/showmenu").toInt(), c.pick >= 0 ? c.pick : c.fileShowMenu);
    EXPECT_EQ(CIniFile(User()).Value("AP/ndef"), "join-room7");
    EXPECT_TRUE(prompt.Entries().empty());
    EXPECT_EQ(g_gui_bPageOpen, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetConfigWifi,
    ::testing::Values(
        WIFICASE{"OnInTheFile", 1, -1, kAnswers, "room7", "pw123456", "room7-5g", true},
        WIFICASE{"ChosenInTheWindow", 0, 1, kAnswers, "room7", "pw123456", "room7-5g", true},
        WIFICASE{"NoModule", 0, 1, kNoModule, "old-ssid", "old-pwd", "", false},
        WIFICASE{"ModuleWithoutSsid", 1, -1, kNoSsid, "old-ssid", "old-pwd", "", true},
        WIFICASE{"LongSsidCutAtACharacter", 1, -1, kLongSsid, "abcdefghijklmnopqrstuvwxyzABCDE", "pw123456",
                 "room7-5g", true},
        WIFICASE{"OffAsksNothing", 1, 0, kAnswers, "old-ssid", "old-pwd", "", false}),
    [](const ::testing::TestParamInfo<WIFICASE>& i) { return std::string(i.param.name); });
}  // namespace
