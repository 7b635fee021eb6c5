// Which installations the online update leaves to someone else, and why.
#include "maintenance/UpdateSwap.h"
#include "support/TestEnv.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// One row of the test: how the folders are set up and the exact text expected back. The name
// becomes the last part of the test's name, so gtest needs it unique and made of letters and
// digits.
struct RefusalCase {
    const char* name;
    // arranges the program folder, the configuration folder and dpkg's info folder
    std::function<void(const QString& prog, const QString& cfg, const QString& info)> arrange;
    const char* reason;  // what the text says, with PROG and CFG for the folders; "" allowed
};

// The path goes through encodeName because chmod takes the file system's bytes, not a QString.
void Mode(const QString& path, mode_t m) { chmod(QFile::encodeName(path).constData(), m); }

// The rows are built before a test body runs, when no test folders exist yet. That is why each
// arrange step receives the paths as arguments instead of capturing them.
std::vector<RefusalCase> Cases() {
    return {
        {"WritableFolders", [](const QString&, const QString&, const QString&) {}, ""},
        {"ListedByDpkg",
         [](const QString& prog, const QString&, const QString& info) {
             // The package name in the expected text is the list file's name without .list.
             WriteTextFile(info + "/touchhub.list", "/.\n/opt\n" + prog + "\n" + prog + "/touchhub\n");
         },
         "the program folder PROG is package-managed (Debian package touchhub): it is updated by the package manager"},
        {"ListedWithATrailingSlash",
         [](const QString& prog, const QString&, const QString& info) {
             WriteTextFile(info + "/touchhub.list", prog + "/\n");
         },
         "the program folder PROG is package-managed (Debian package touchhub): it is updated by the package manager"},
        {"DpkgListsOtherFoldersOnly",
         [](const QString& prog, const QString&, const QString& info) {
             // A parent-like path, a child and a sibling sharing the same beginning: none equals
             // the program folder, so a match by prefix would fail this row.
             WriteTextFile(info + "/touchhub.list", "/opt/touchhub\n" + prog + "/Config\n" + prog + "x\n");
         },
         ""},
        {"ReadOnlyProgramFolder",
         [](const QString& prog, const QString&, const QString&) { Mode(prog, 0555); },
         "the program folder PROG is not writable"},
        {"ReadOnlyFactoryFolder",
         [](const QString& prog, const QString&, const QString&) { Mode(prog + "/Config", 0555); },
         "the factory folder PROG/Config is not writable"},
        {"ReadOnlyConfigurationFolder",
         [](const QString&, const QString& cfg, const QString&) { Mode(cfg, 0555); },
         "the configuration folder CFG is not writable"},
        {"MissingConfigurationFolder",
         [](const QString&, const QString& cfg, const QString&) { QDir(cfg).removeRecursively(); },
         "the configuration folder CFG is not writable"},
    };
}
}  // namespace

class InstallRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(InstallRefusal, NamesTheReason) {
    CTestEnv env;
    const QString prog = env.ProgramDir(), cfg = env.UserConfigDir(), info = env.Root() + "/dpkg-info";
    QDir().mkpath(cfg);
    QDir().mkpath(info);
    GetParam().arrange(prog, cfg, info);
    const QString why = Update_InstallRefusal(prog, cfg, info);
    // Write permission comes back only after the check has seen the arranged modes, and before the
    // test ends, since entries of a 0555 folder cannot be deleted. For the removed configuration
    // folder the chmod fails without effect.
    for (const QString& d : {prog, prog + "/Config", cfg}) Mode(d, 0700);
    // The replacement is case-sensitive, so the "Config" in PROG/Config is not taken for CFG. An
    // empty reason stays empty, which is how the rows without a refusal expect no text.
    const QString expected = QString::fromUtf8(GetParam().reason).replace("PROG", prog).replace("CFG", cfg);
    EXPECT_EQ(why.toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallRefusal, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });
