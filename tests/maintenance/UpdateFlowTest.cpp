// The whole update flow against a loopback HTTP server: one good update, and
// every way it can go wrong. A failed update leaves the program and
// configuration folders byte-identical, keeps this (old) instance running,
// tells the user in a box and clears the page flag.
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "app/MainWindow.h"
#include "maintenance/UpdateFixture.h"
#include "maintenance/UpdateSwap.h"
#include "maintenance/VxoUpdate.h"
#include "platform/Prompt.h"
#include "support/LoopbackHttp.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QProgressDialog>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
const char* kOs = "Debian12";
const char* kOld = "26.01.01";
const char* kNew = "26.12.17";
const char* kPkg = "touchhub-26.12.17.zip";

// One installed old version with its own server, keys and a good signed package; a test spoils one
// thing and then runs the flow. ok carries setup failures out of the constructor, where gtest's
// ASSERT macros cannot be used. Hooks, prompt and timeouts are global, so two objects must not
// live at the same time: the destructor of one would take them from the other.
class UpdateFlowBase {
public:
    UpdateFlowBase() {
        env.UseInProcess();
        prog = env.ProgramDir();
        WriteTextFile(prog + "/Config/serverconfig.dat", QStringLiteral("[COMMON]\nversion=%1\n").arg(kOld));
        ok = SetConfigDirPath() == 0;
        cfg = QString::fromLocal8Bit(g_szConfigPath);
        WriteTextFile(prog + "/touchhub", "#!/bin/sh\necho old\n");
        chmod(QFile::encodeName(prog + "/touchhub").constData(), 0755);
        keys = Upd_MakeKeys();
        WriteTextFile(prog + "/Config/update.pub", QString::fromLatin1(keys.publicText));
        SetClientUrl(QString::fromLatin1(http.Base()) + "/u");
        MakePackage(kNew, true);
        Plat_SetPrompt(&prompt);
        // Takes the place of the real exec, which would replace the test process: 0 means started,
        // another value is the errno of a failed start.
        Update_SetExecHook([this](const QString& program) {
            execed << program;
            return execErrno;
        });
        VxoUpdate::SetTimeoutsForTest(3000, 400);
        g_gui_bPageOpen = 0;
    }
    ~UpdateFlowBase() {
        Update_SetExecHook(nullptr);
        Update_SetRenameHook(nullptr);
        Plat_SetPrompt(nullptr);
        VxoUpdate::SetTimeoutsForTest(5000, 60000);
        chmod(QFile::encodeName(prog).constData(), 0755);
    }
    void SetClientUrl(const QString& url) {
        WriteTextFile(cfg + "/ClientUpdate.xml",
                      QStringLiteral("<?xml version=\"1.0\"?>\n<AutoUpdater><WinOs><OsVersion>%1</OsVersion></WinOs>"
                                     "<Updater><UpdateConfigUrl>%2</UpdateConfigUrl><Version>%3</Version>"
                                     "<LastUpdateTime>old</LastUpdateTime></Updater></AutoUpdater>\n")
                          .arg(kOs, url, kOld));
    }
    // Builds, signs and serves a package whose touchhub says version.
    void MakePackage(const QString& version, bool withLang) {
        // A new folder and archive for each call: 7z adds to an archive that exists, so the
        // lang.dat packed by the constructor's call would otherwise still be in the archive of the
        // NoLangDat case.
        const QString dir = env.Root() + "/pkgsrc-" + QString::number(++m_nPackages);
        Upd_MakePackageFolder(dir, version, env.Root() + "/marker");
        if (!withLang) QFile::remove(dir + "/lang.dat");
        const QString zip = dir + ".zip";
        QStringList names{"touchhub", "UnifiedDevice.xml"};
        if (withLang) names << "lang.dat";
        ok = ok && Upd_Zip(zip, dir, names);
        QFile f(zip);
        f.open(QIODevice::ReadOnly);
        package = f.readAll();
        http.Set(QByteArray("/u/") + kPkg, package);
        // The manifest names kNew whatever version the script prints. For a script that says
        // 26.12.16 the hashes and the signature are therefore right, and only the program's own
        // answer disagrees.
        manifest = Upd_Manifest(kOs, kNew, Upd_Md5(zip), Upd_Sha256(zip), kPkg, QString::fromLatin1(http.Base()) + "/u");
        http.Set("/u/UpdateConfig.xml", manifest);
        http.Set("/u/UpdateConfig.xml.sig", Upd_Sign(manifest, keys));
    }
    // Runs the flow as the tray launcher does, until it has ended.
    int RunFlow() {
        // Taken after the case was arranged, so what it spoiled on purpose counts as the state to
        // be kept.
        before = Upd_Snapshot({prog, cfg});
        // Set first, so that a 0 afterwards shows that the flow cleared it.
        g_gui_bPageOpen = 1;
        flow = std::make_unique<VxoUpdate>();
        QElapsedTimer t;
        t.start();
        // Handles events in slices of at most 20 ms while the flow works. A flow that hangs comes
        // back as kRunning after 30 s, which no test accepts.
        while (flow->FlowState() == VxoUpdate::kRunning && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return flow->FlowState();
    }
    // The question for the new version may come first, so the box that ended the flow is the last
    // one; no box at all gives an empty string.
    QString LastBox() const {
        const auto e = prompt.Entries();
        return e.empty() ? QString() : e.back().text;
    }

    CTestEnv env;
    CLoopbackHttp http;
    CRecordingPrompt prompt;
    UpdateKeys keys;
    QString prog, cfg;
    QByteArray package, manifest;
    QStringList execed;
    int execErrno = 0;
    bool ok = true;
    QMap<QString, QByteArray> before;
    // Declared after env, http and prompt, so it is destroyed before them and never outlives what
    // it works with.
    std::unique_ptr<VxoUpdate> flow;

private:
    int m_nPackages = 0;
};

struct FailureCase {
    std::string name;
    std::function<void(UpdateFlowBase&)> arrange;
    int textId;  // the box that ends the flow
};

// gtest finds this through the namespace of FailureCase; without it a failing case would be
// printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UpdateFlowFailure : public ::testing::TestWithParam<FailureCase> {};

// The list is built when gtest registers the tests, before an UpdateFlowBase exists, so each case
// holds a function that is applied later to a complete, working setup.
std::vector<FailureCase> FailureCases() {
    std::vector<FailureCase> v = {
        {"PackageTampered", [](UpdateFlowBase& f) { f.http.Set(QByteArray("/u/") + kPkg, f.package + "x"); }, 410},
        {"ManifestEditedNotSigned",
         [](UpdateFlowBase& f) {
             // Changes a copy in two places, the version and the package name, while the signature
             // served still belongs to the unchanged text.
             QByteArray m = f.manifest;
             f.http.Set("/u/UpdateConfig.xml", m.replace("26.12.17", "26.12.18"));
         },
         417},
        {"SignatureMissing", [](UpdateFlowBase& f) { f.http.Set("/u/UpdateConfig.xml.sig", CLoopbackHttp::Response{404, "no", "", -1, -1}); }, 408},
        {"PackageCutOff",
         [](UpdateFlowBase& f) {
             CLoopbackHttp::Response r;
             r.body = f.package;
             r.cutAfter = f.package.size() / 2;
             f.http.Set(QByteArray("/u/") + kPkg, r);
         },
         408},
        {"RefusedPort",
         [](UpdateFlowBase& f) {
             // Port 0 lets the system pick a free port. Its number is read while the server still
             // listens; after the close nothing answers there, so a connection is refused.
             QTcpServer closed;
             closed.listen(QHostAddress::LocalHost, 0);
             const quint16 port = closed.serverPort();
             closed.close();
             f.SetClientUrl(QStringLiteral("http://127.0.0.1:%1/u").arg(port));
         },
         407},
        {"Stall",
         [](UpdateFlowBase& f) {
             CLoopbackHttp::Response r;
             r.body = f.package;
             // The connection goes quiet instead of closing; that has a text of its own, 415,
             // while a package cut off in the middle gives 408.
             r.stallAfter = 100;
             f.http.Set(QByteArray("/u/") + kPkg, r);
         },
         415},
        {"Redirect",
         [](UpdateFlowBase& f) {
             CLoopbackHttp::Response r;
             r.status = 302;
             r.location = f.http.Base() + "/elsewhere/UpdateConfig.xml";
             f.http.Set("/u/UpdateConfig.xml", r);
             // The target holds the good manifest, so a client that followed the redirect could
             // carry on; 408 shows that it stopped at the 302.
             f.http.Set("/elsewhere/UpdateConfig.xml", f.manifest);
         },
         408},
        {"NoLangDat", [](UpdateFlowBase& f) { f.MakePackage(kNew, false); }, 417},
        {"VersionMismatch", [](UpdateFlowBase& f) { f.MakePackage("26.12.16", true); }, 417},
        {"FailingSevenZip",
         [](UpdateFlowBase& f) {
             const QString bin = f.env.Root() + "/bin";
             QDir().mkpath(bin);
             // Only l, the listing, reaches the real program; another command exits with 2. The
             // setup's own package was zipped before this script came first in PATH.
             WriteTextFile(bin + "/7z", "#!/bin/sh\nif [ \"$1\" = l ]; then exec /usr/bin/7z \"$@\"; fi\nexit 2\n");
             chmod(QFile::encodeName(bin + "/7z").constData(), 0755);
             qputenv("PATH", QFile::encodeName(bin) + ":" + qgetenv("PATH"));
         },
         417},
        {"ReadOnlyProgramFolder", [](UpdateFlowBase& f) { chmod(QFile::encodeName(f.prog).constData(), 0555); }, 417},
        {"NoKey", [](UpdateFlowBase& f) { QFile::remove(f.prog + "/Config/update.pub"); }, 418},
        {"ExecFails", [](UpdateFlowBase& f) { f.execErrno = ENOEXEC; }, 417},
    };
    // The k-th step of the swap fails, for every step of it.
    for (int k = 1; k <= 14; ++k)
        v.push_back({"RenameFails" + std::to_string(k),
                     [k](UpdateFlowBase&) {
                         // Steps count from 1, and 0 lets a step go ahead. k is captured by value,
                         // as the hook runs long after the loop and this function have ended.
                         Update_SetRenameHook([k](int n, const QString&, const QString&) { return n == k ? EIO : 0; });
                     },
                     417});
    return v;
}
}  // namespace

TEST_P(UpdateFlowFailure, LeavesTheOldProgramInPlace) {
    UpdateFlowBase f;
    ASSERT_TRUE(f.ok);
    GetParam().arrange(f);
    const QByteArray path = qgetenv("PATH");
    const int state = f.RunFlow();
    qputenv("PATH", path);
    chmod(QFile::encodeName(f.prog).constData(), 0755);
    EXPECT_EQ(state, VxoUpdate::kEnded);
    EXPECT_EQ(Upd_Snapshot({f.prog, f.cfg}), f.before);
    EXPECT_EQ(g_gui_bPageOpen, 0);
    EXPECT_TRUE(f.LastBox().startsWith(GetLangStr(GetParam().textId))) << f.LastBox().toStdString();
    EXPECT_FALSE(QFile::exists(f.env.Root() + "/marker"));  // the package's program never ran
    // Nothing is left in the download folder but empty room for the next try.
    EXPECT_TRUE(QDir(QString::fromLocal8Bit(g_gui_szDownloadTemp)).entryList(QDir::Files).isEmpty() ||
                GetParam().textId == 418 || GetParam().name == "ReadOnlyProgramFolder");
    if (GetParam().name == "ExecFails") {
        // The one case that gets as far as the start: the files were already swapped, so the equal
        // snapshot above also proves the way back.
        EXPECT_EQ(f.execed, QStringList{f.prog + "/touchhub"});
    } else {
        EXPECT_TRUE(f.execed.isEmpty());
    }
    if (GetParam().name == "PackageTampered") {
        // A package with the wrong hash is fetched again: three downloads in all before text 410.
        EXPECT_EQ(f.http.Hits(QByteArray("/u/") + kPkg), 3);
    }
    if (GetParam().textId == 418 || GetParam().name == "ReadOnlyProgramFolder") {
        EXPECT_EQ(f.http.Hits("/u/UpdateConfig.xml"), 0);  // nothing was sent
    }
}

// gtest accepts only letters, digits and underscores in these names, and no name twice.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateFlowFailure, ::testing::ValuesIn(FailureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return i.param.name; });

TEST(UpdateFlow, GoodPackageIsInstalledAndStarted) {
    UpdateFlowBase f;
    ASSERT_TRUE(f.ok);
    const QByteArray oldExe = ReadTextFile(f.prog + "/touchhub").toUtf8();
    const QString question = GetLangStr(401) + kNew;  // lang.dat is replaced by the update
    // The exec hook returns 0, so the test process survives the start of the new version and can
    // look at the result.
    EXPECT_EQ(f.RunFlow(), VxoUpdate::kInstalled);
    EXPECT_EQ(f.execed, QStringList{f.prog + "/touchhub"});
    EXPECT_EQ(g_gui_bPageOpen, 0);
    EXPECT_TRUE(ReadTextFile(f.prog + "/touchhub").contains("26.12.17"));
    EXPECT_EQ(ReadTextFile(f.prog + "/old_touchhub").toUtf8(), oldExe);
    EXPECT_TRUE(ReadTextFile(f.cfg + "/lang.dat").contains("new 26.12.17"));
    EXPECT_EQ(GetConfigString("COMMON/version", QFile::encodeName(f.cfg + "/version.dat")), kNew);
    EXPECT_EQ(GetConfigString("COMMON/version", QFile::encodeName(f.prog + "/Config/version.dat")), kNew);
    EXPECT_EQ(GetConfigString("COMMON/version", QFile::encodeName(f.prog + "/Config/serverconfig.dat")), kNew);
    EXPECT_EQ(GetConfigString("COMMON/version", QFile::encodeName(f.cfg + "/serverconfig.dat")), kNew);
    EXPECT_TRUE(ReadTextFile(f.cfg + "/ClientUpdate.xml").contains("<Version>26.12.17</Version>"));
    // The question was asked with the offered version; no other box.
    ASSERT_EQ(f.prompt.Entries().size(), 1u);
    EXPECT_EQ(f.prompt.Entries()[0].text, question);
    EXPECT_EQ(f.http.Hits(QByteArray("/u/") + kPkg), 1);
    // Downloads and staging are gone.
    EXPECT_TRUE(QDir(QString::fromLocal8Bit(g_gui_szDownloadTemp))
                    .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST(UpdateFlow, NoNewerVersionAndUnconfiguredInstall) {
    {
        UpdateFlowBase f;
        ASSERT_TRUE(f.ok);
        f.SetClientUrl(QString());  // the factory ClientUpdate.xml has no server
        EXPECT_EQ(f.RunFlow(), VxoUpdate::kEnded);
        EXPECT_EQ(f.LastBox(), GetLangStr(403));
        EXPECT_EQ(g_gui_bPageOpen, 0);
        EXPECT_EQ(f.http.Hits("/u/UpdateConfig.xml"), 0);
    }
    {
        UpdateFlowBase f;
        ASSERT_TRUE(f.ok);
        // Correctly signed, but it offers the version already installed. The made-up hashes have
        // the right lengths, 32 and 64 digits, and are not compared with a file, as no package is
        // fetched.
        const QByteArray same = Upd_Manifest(kOs, kOld, QString(32, 'a'), QString(64, 'b'), kPkg, "http://h/u");
        f.http.Set("/u/UpdateConfig.xml", same);
        f.http.Set("/u/UpdateConfig.xml.sig", Upd_Sign(same, f.keys));
        EXPECT_EQ(f.RunFlow(), VxoUpdate::kEnded);
        EXPECT_EQ(f.LastBox(), GetLangStr(412));
        EXPECT_EQ(f.http.Hits(QByteArray("/u/") + kPkg), 0);
    }
}

namespace {
// Answers like the recording prompt and keeps a picture of the new-version question.
class CPicturePrompt : public IPlatPrompt {
public:
    // The box is shown and its events are handled before grab, so that the picture has the final
    // layout. The default answer lets the flow go on to the download.
    int Exec(QMessageBox& box) override {
        box.show();
        QCoreApplication::processEvents();
        if (box.text().startsWith(GetLangStr(401))) saved = box.grab().save(Artifact("update-question.png"));
        box.hide();
        return Plat_BoxDefaultAnswer(box);
    }
    static QString Artifact(const char* name) {
        QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
        return QString(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name;
    }
    bool saved = false;
};
}  // namespace

// Runs its own loop instead of RunFlow, because it has to look at the dialog while the download is
// still going on.
TEST(UpdateFlow, PicturesOfTheQuestionAndTheProgressAndClosingEndsTheFlow) {
    UpdateFlowBase f;
    ASSERT_TRUE(f.ok);
    CPicturePrompt pictures;
    Plat_SetPrompt(&pictures);
    // Longer than in the constructor, so that the stalled download stays open while the loop waits
    // and the pictures are taken.
    VxoUpdate::SetTimeoutsForTest(5000, 20000);
    CLoopbackHttp::Response r;
    r.body = f.package;
    // A third of the package arrives, enough for a progress above 0 but not for a finished
    // download.
    r.stallAfter = f.package.size() / 3;
    f.http.Set(QByteArray("/u/") + kPkg, r);
    f.before = Upd_Snapshot({f.prog, f.cfg});
    g_gui_bPageOpen = 1;
    VxoUpdate flow;
    QElapsedTimer t;
    t.start();
    QProgressDialog* progress = flow.ProgressDialog();
    // The manifest's download shows progress too: wait for the package's, after the question.
    const QString packageLabel = GetLangStr(414) + kPkg;
    while (!(pictures.saved && progress->isVisible() && progress->labelText() == packageLabel &&
             progress->value() > 0) &&
           t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(progress->isVisible());
    EXPECT_TRUE(pictures.saved);
    EXPECT_EQ(progress->labelText(), packageLabel);
    EXPECT_EQ(progress->windowTitle(), GetLangStr(400));
    EXPECT_TRUE(progress->grab().save(CPicturePrompt::Artifact("update-progress.png")));
    // Closing the dialog mid-download ends the flow: nothing is installed later.
    flow.close();
    EXPECT_EQ(flow.FlowState(), VxoUpdate::kEnded);
    EXPECT_EQ(g_gui_bPageOpen, 0);
    EXPECT_FALSE(progress->isVisible());
    // Twenty more rounds give a late reply or a queued event the chance to change something before
    // the folders are compared.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(Upd_Snapshot({f.prog, f.cfg}), f.before);
    EXPECT_TRUE(f.execed.isEmpty());
}
