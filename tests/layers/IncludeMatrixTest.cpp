// scripts/includematrix --check on small trees: every way an #include can be
// written reaches the folder the compiler would open, and each fault of the
// layer order fails the check with a line that names it.
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace {
// Lays out small source trees in temporary folders, runs scripts/includematrix on them as child
// processes, and compares the exit code and the combined output with what is expected. WriteTree
// fills a folder, RunChecks starts one process for each root and returns the results in the order
// of the roots, and RunCheck is the same for a single root. The two table tests rely on that
// order: row i of the table, root i and run i belong together. The temporary folders must outlive
// the runs, since they are removed with their objects. Two tests run the script on the real source
// tree instead.
struct CHECKRUN {
    // Stays -1 when the process did not start, ran out of time or crashed. The tests expect 0 or
    // 1, so such a run cannot pass.
    int nExit = -1;
    QString szOut;
};

// Runs the check on each tree at once (a run is mostly the interpreter's start).
std::vector<CHECKRUN> RunChecks(const QStringList& roots, const QStringList& extra = {"--check"}) {
    // QProcess can be neither copied nor moved, and the vector may grow while earlier children
    // already run, so it holds pointers.
    std::vector<std::unique_ptr<QProcess>> procs;
    for (const QString& root : roots) {
        procs.push_back(std::make_unique<QProcess>());
        // start() does not wait for the child, which is what lets the runs overlap. The extra
        // arguments come before --root; with an empty list the script gets only --root and the
        // folder.
        procs.back()->start(QStringLiteral(TOUCHHUB_SOURCE_DIR) + "/scripts/includematrix",
                            QStringList(extra) << "--root" << root);
    }
    std::vector<CHECKRUN> runs(procs.size());
    // The processes are waited for in the order they were started. A later one goes on running
    // meanwhile, so run i belongs to root i whichever child ends first.
    for (size_t i = 0; i < procs.size(); ++i) {
        QProcess& p = *procs[i];
        // The limits hold for each process separately: 60 seconds to start, then 240 seconds to
        // finish.
        if (!p.waitForStarted(60000) || !p.waitForFinished(240000)) {
            p.kill();
            // kill() returns at once; this short wait lets the child end before the loop moves on.
            p.waitForFinished(5000);
            runs[i].szOut = "did not finish";
            continue;
        }
        // The exit code means something only after a normal exit, so a crash is turned into -1.
        runs[i].nExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // Standard error is appended after standard output, so a row that expects silence also
        // fails on an error message from the interpreter, and the failure text shows it.
        runs[i].szOut = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    }
    return runs;
}

// One root gives exactly one result, so front() is valid.
CHECKRUN RunCheck(const QString& root, const QStringList& extra = {"--check"}) {
    return RunChecks({root}, extra).front();
}

// Each pair is a path relative to root, with '/' between folders, and the text of the file. It can
// be called again on the same root to add files to a tree.
void WriteTree(const QString& root, const std::vector<std::pair<const char*, const char*>>& files) {
    for (const auto& f : files) {
        const QString path = root + "/" + f.first;
        // Creates all the missing parent folders, so a pair may name a deep path such as
        // newpart/deep/N.h without listing its folders.
        QDir().mkpath(QFileInfo(path).path());
        WriteTextFile(path, f.second);
    }
}

// A ranked tree with one header in each folder the cases include.
const std::vector<std::pair<const char*, const char*>> kBaseTree = {
    {"platform/P.h", "#pragma once\n"},
    {"store/S.h", "#pragma once\n#include \"platform/P.h\"\n"},
    {"devices/D.h", "#pragma once\n"},
    {"devices/flash/F.h", "#pragma once\n"},
    {"gui/G.h", "#pragma once\n#include \"store/S.h\"\n"},
    {"calibration/C.h", "#pragma once\n#include \"gui/G.h\"\n"},
    {"maintenance/M.h", "#pragma once\n#include \"gui/G.h\"\n"},
    {"app/A.h", "#pragma once\n"},
    {"tools/sim/Sim.h", "#pragma once\n"},
    {"docs/layers.md", "# not sources\n"},
};
}  // namespace

TEST(IncludeMatrix, TheRealTreeHasNoLayerFault) {
    // A clean check prints nothing, so both the exit code and the silence are required.
    const CHECKRUN r = RunCheck(QStringLiteral(TOUCHHUB_SOURCE_DIR));
    EXPECT_EQ(r.nExit, 0) << r.szOut.toStdString();
    EXPECT_TRUE(r.szOut.isEmpty()) << r.szOut.toStdString();
}

TEST(IncludeMatrix, EachFormOfIncludeAndEachFault) {
    const struct {
        const char* name;
        // Path and contents of the files written on top of the base tree.
        std::vector<std::pair<const char*, const char*>> files;
        int exit;
        const char* expect;  // a line of the output ("" when the check is silent)
    } cases[] = {
        {"quoted, downward", {{"gui/G.cpp", "#include \"store/S.h\"\n#include \"G.h\"\n"}}, 0, ""},
        {"quoted, upward", {{"store/S.cpp", "#include \"gui/G.h\"\n"}}, 1,
         "upward include: store/S.cpp -> gui/G.h"},
        {"quoted, spaced directive", {{"store/S.cpp", "  #  include   \"app/A.h\"\n"}}, 1,
         "upward include: store/S.cpp -> app/A.h"},
        {"quoted with ../, upward", {{"store/S.cpp", "#include \"../gui/G.h\"\n"}}, 1,
         "upward include: store/S.cpp -> ../gui/G.h"},
        {"quoted with ../../ from a subfolder, upward", {{"devices/flash/F.cpp", "#include \"../../app/A.h\"\n"}}, 1,
         "upward include: devices/flash/F.cpp -> ../../app/A.h"},
        {"quoted with ../ inside its own folder", {{"devices/flash/F.cpp", "#include \"../D.h\"\n"}}, 0, ""},
        {"quoted subfolder of its own folder", {{"devices/D.cpp", "#include \"flash/F.h\"\n"}}, 0, ""},
        {"quoted with ./, its own folder", {{"gui/G.cpp", "#include \"./G.h\"\n"}}, 0, ""},
        {"quoted with ./, found from the root, upward", {{"store/S.cpp", "#include \"./gui/G.h\"\n"}}, 1,
         "upward include: store/S.cpp -> ./gui/G.h"},
        {"quoted, the file's own folder wins over the root",
         {{"store/gui/G.h", "#pragma once\n"}, {"store/S.cpp", "#include \"gui/G.h\"\n"}}, 0, ""},
        {"angle bracket of a project folder, downward", {{"gui/G.cpp", "#include <store/S.h>\n"}}, 0, ""},
        {"angle bracket of a project folder, upward", {{"store/S.cpp", "#include <gui/G.h>\n"}}, 1,
         "upward include: store/S.cpp -> gui/G.h"},
        {"angle bracket of system headers",
         {{"platform/P.cpp", "#include <sys/types.h>\n#include <X11/Xlib.h>\n#include <QWidget>\n#include <cstdio>\n"}},
         0, ""},
        {"generated header without a folder", {{"store/S.cpp", "#include \"BuildDate.h\"\n"}}, 0, ""},
        {"generated header in a higher folder", {{"store/S.cpp", "#include \"app/ui_Form.h\"\n"}}, 1,
         "upward include: store/S.cpp -> app/ui_Form.h"},
        {"a layer including the tools", {{"gui/G.cpp", "#include \"tools/sim/Sim.h\"\n"}}, 1,
         "upward include: gui/G.cpp -> tools/sim/Sim.h (tools/ is not part of the program)"},
        {"the tests and tools include any layer",
         {{"tests/app/T.cpp", "#include \"app/A.h\"\n#include \"../../tools/sim/Sim.h\"\n"},
          {"tools/sim/Sim.cpp", "#include <app/A.h>\n"}},
         0, ""},
        {"one page folder using another", {{"maintenance/M.cpp", "#include \"calibration/C.h\"\n"}}, 0, ""},
        {"two page folders including each other",
         {{"maintenance/M.cpp", "#include \"calibration/C.h\"\n"}, {"calibration/C.cpp", "#include \"maintenance/M.h\"\n"}},
         1, "same-rank cycle: calibration/C.cpp -> maintenance/M.h (maintenance/ includes calibration/ too)"},
        {"an unranked folder with sources", {{"newpart/N.cpp", "int n;\n"}}, 1,
         "unranked folder: newpart/ holds sources but has no rank (scripts/includematrix LAYERS)"},
        {"an unranked folder with a header only", {{"newpart/deep/N.h", "#pragma once\n"}}, 1,
         "unranked folder: newpart/"},
        {"a build folder", {{"build-x/CMakeCache.txt", ""}, {"build-x/moc_A.cpp", "#include \"../app/A.h\"\n"}}, 0,
         ""},
    };
    // A QTemporaryDir deletes its folder when destroyed, so this vector has to live until
    // RunChecks has returned.
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    QStringList roots;
    // All the trees are written before the first process starts, so that one RunChecks call can
    // run them side by side.
    for (const auto& c : cases) {
        dirs.push_back(std::make_unique<QTemporaryDir>());
        ASSERT_TRUE(dirs.back()->isValid());
        // The base tree goes in first and the row's own files after it.
        WriteTree(dirs.back()->path(), kBaseTree);
        WriteTree(dirs.back()->path(), c.files);
        roots << dirs.back()->path();
    }
    const std::vector<CHECKRUN> runs = RunChecks(roots);
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        const CHECKRUN& r = runs[i];
        // Adds the row's name to a failure inside this iteration; the index alone would say
        // little.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.nExit, c.exit) << r.szOut.toStdString();
        // The expected text may be just a part of a line, as with "unranked folder: newpart/", and
        // further output does not fail the row. An empty text demands no output at all.
        if (*c.expect) EXPECT_TRUE(r.szOut.contains(c.expect)) << r.szOut.toStdString();
        else EXPECT_TRUE(r.szOut.isEmpty()) << r.szOut.toStdString();
    }
}

// The matrix counts the includes it follows, in every spelling.
TEST(IncludeMatrix, TheMatrixCountsEverySpelling) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteTree(dir.path(), kBaseTree);
    // Three spellings of one header, plus a system header that must not be counted. With the
    // include already in the base tree's gui/G.h, the gui row should show 4 under store.
    WriteTree(dir.path(), {{"gui/G.cpp", "#include \"store/S.h\"\n#include \"../store/S.h\"\n#include <store/S.h>\n"
                                         "#include <string>\n"}});
    // The empty braces pass an empty list, not the default argument, so --check is left out and
    // the script prints the matrix.
    const CHECKRUN r = RunCheck(dir.path(), {});
    EXPECT_EQ(r.nExit, 0) << r.szOut.toStdString();
    const QStringList lines = r.szOut.split('\n');
    const QStringList header = lines.value(0).split(' ', Qt::SkipEmptyParts);
    const int col = header.indexOf("store") - 3;  // "from \ to" are three words
    QStringList gui;
    // The blank after gui keeps out a folder whose name merely begins with it.
    for (const QString& l : lines)
        if (l.startsWith("gui ")) gui = l.split(' ', Qt::SkipEmptyParts);
    // These two assertions end the test before gui[col + 1] could be read outside the list.
    ASSERT_GE(col, 0) << r.szOut.toStdString();
    ASSERT_GT(gui.size(), col + 1) << r.szOut.toStdString();
    EXPECT_EQ(gui[col + 1], "4") << "three in G.cpp, one in G.h: " << r.szOut.toStdString();
    EXPECT_TRUE(r.szOut.contains("layer faults: 0")) << r.szOut.toStdString();
}

// Each third-party library is linked by the lowest layer library whose
// folders include its headers, and by no other; the layer libraries and their
// link lines come from the tree's CMakeLists.txt files.
TEST(IncludeMatrix, ThirdPartyLibrariesAreLinkedByTheLayerThatUsesThem) {
    // These trees do not use kBaseTree. The three link strings are put into generated
    // CMakeLists.txt texts, and files adds the sources whose includes decide which layer uses a
    // library.
    const struct {
        const char* name;
        // Text for the library's link line, empty when it links nothing third-party. A variable
        // works too: ${STORE_LIBS} stands for PkgConfig::QRENCODE through the set() line in the
        // root file.
        const char* platformLinks;
        const char* storeLinks;
        const char* pagesLinks;
        std::vector<std::pair<const char*, const char*>> files;
        int exit;
        const char* expect;
    } cases[] = {
        {"linked by the layer that uses it", "", "", "PkgConfig::SODIUM", {{"maintenance/U.cpp", "#include <sodium.h>\n"}},
         0, ""},
        {"linked below the layer that uses it", "", "PkgConfig::SODIUM", "", {{"maintenance/U.cpp", "#include <sodium.h>\n"}},
         1, "third-party: libsodium is linked by touchhub_store; the lowest layer that includes it is touchhub_pages "
            "(maintenance/)"},
        {"linked twice", "", "PkgConfig::SODIUM", "PkgConfig::SODIUM", {{"maintenance/U.cpp", "#include <sodium.h>\n"}},
         1, "third-party: libsodium is linked by touchhub_pages, touchhub_store;"},
        {"linked above a lower user", "", "", "PkgConfig::SODIUM",
         {{"maintenance/U.cpp", "#include <sodium.h>\n"}, {"store/U.cpp", "#include <sodium.h>\n"}}, 1,
         "third-party: libsodium is linked by touchhub_pages; the lowest layer that includes it is touchhub_store (store/)"},
        {"linked through a list variable", "", "${STORE_LIBS}", "", {{"calibration/U.cpp", "#include <qrencode.h>\n"}}, 1,
         "third-party: libqrencode is linked by touchhub_store; the lowest layer that includes it is touchhub_pages "
         "(calibration/)"},
        {"used but linked by no layer", "", "", "", {{"calibration/U.cpp", "#include <qrencode.h>\n"}}, 1,
         "third-party: libqrencode is linked by no layer library; the lowest layer that includes it is touchhub_pages"},
        {"linked but used by no layer", "", "", "PkgConfig::QRENCODE", {{"tests/T.cpp", "#include <qrencode.h>\n"}}, 1,
         "third-party: libqrencode is linked by touchhub_pages, but no layer includes its headers"},
        {"the tests' includes do not count", "", "", "", {{"tests/T.cpp", "#include <sodium.h>\n#include <QTcpSocket>\n"}},
         0, ""},
        {"a Qt class header found in its module", "Qt5::Core", "", "Qt5::Network",
         {{"platform/U.cpp", "#include <QString>\n"}, {"store/U.cpp", "#include <QTcpSocket>\n"}}, 1,
         "third-party: Qt Network is linked by touchhub_pages; the lowest layer that includes it is touchhub_store (store/)"},
        {"a Qt header with its module", "Qt5::Core", "Qt5::Network",
         "", {{"platform/U.cpp", "#include <QtCore/QString>\n"}, {"store/U.cpp", "#include <QtNetwork/QTcpSocket>\n"}}, 0,
         ""},
        {"a Qt module linked again above", "Qt5::Core", "Qt5::Core", "", {{"platform/U.cpp", "#include <QString>\n"}}, 1,
         "third-party: Qt Core is linked by touchhub_platform, touchhub_store;"},
        {"X11 and its extensions apart", "${X11_X11_LIB}", "${X11_XTest_LIB}", "",
         {{"platform/U.cpp", "#include <X11/Xlib.h>\n#include <X11/extensions/XTest.h>\n"}}, 1,
         "third-party: XTest is linked by touchhub_store; the lowest layer that includes it is touchhub_platform"},
    };
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    QStringList roots;
    for (const auto& c : cases) {
        dirs.push_back(std::make_unique<QTemporaryDir>());
        const QTemporaryDir& dir = *dirs.back();
        ASSERT_TRUE(dir.isValid());
        // The commented-out link line is a trap: if it were read, the row "linked by the layer
        // that uses it" would see libsodium linked by touchhub_store as well and fail.
        // touchhub_pages covers two folders, so an include in calibration/ or maintenance/ counts
        // for the same library.
        const QString root = QString("set(STORE_LIBS PkgConfig::QRENCODE)\n"
                                     "# target_link_libraries(touchhub_store PUBLIC PkgConfig::SODIUM) (a comment)\n"
                                     "touchhub_layer(touchhub_store store)\n"
                                     "target_link_libraries(touchhub_store PUBLIC touchhub_platform %1)\n"
                                     "touchhub_layer(touchhub_pages calibration maintenance)\n"
                                     "target_link_libraries(touchhub_pages PUBLIC touchhub_store %2)\n")
                                 .arg(c.storeLinks, c.pagesLinks);
        // The platform library is declared in its own folder with add_library, not touchhub_layer,
        // so the rows that link it pass only if the check reads both files and both forms.
        const QString platform = QString("add_library(touchhub_platform STATIC P.cpp)\n"
                                         "target_link_libraries(touchhub_platform PUBLIC %1)\n")
                                     .arg(c.platformLinks);
        // WriteTree takes bare char pointers, so the converted texts are kept in locals that
        // outlive the call.
        const QByteArray rootText = root.toUtf8(), platformText = platform.toUtf8();
        // Every layer folder gets a source. The include in store/S.cpp points downward, so the
        // layer order adds no fault of its own to the rows that expect silence.
        WriteTree(dir.path(), {{"CMakeLists.txt", rootText.constData()},
                               {"platform/CMakeLists.txt", platformText.constData()},
                               {"platform/P.cpp", "\n"},
                               {"store/S.cpp", "#include \"platform/P.h\"\n"},
                               {"calibration/C.cpp", "\n"},
                               {"maintenance/M.cpp", "\n"}});
        // The rows name their files U.cpp or T.cpp, so they add to the sources above and replace
        // none.
        WriteTree(dir.path(), c.files);
        roots << dir.path();
    }
    const std::vector<CHECKRUN> runs = RunChecks(roots);
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        const CHECKRUN& r = runs[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.nExit, c.exit) << r.szOut.toStdString();
        // Some rows stop at the semicolon: "linked by touchhub_pages, touchhub_store;" fixes the
        // full list of linking libraries and its order, and leaves the rest of the line open.
        if (*c.expect) EXPECT_TRUE(r.szOut.contains(c.expect)) << r.szOut.toStdString();
        else EXPECT_TRUE(r.szOut.isEmpty()) << r.szOut.toStdString();
    }
}

// The manual names the ranks the check holds the tree to.
TEST(IncludeMatrix, TheManualNamesTheRanksTheCheckHolds) {
    const CHECKRUN r = RunCheck(QStringLiteral(TOUCHHUB_SOURCE_DIR), {"--ranks"});
    // After a failed run the output would be an error text, and comparing it with the manual would
    // mean nothing.
    ASSERT_EQ(r.nExit, 0) << r.szOut.toStdString();
    const QString ranks = r.szOut.trimmed();
    // Also rules out an empty list, for which the search below would look for two backquotes in a
    // row, and a code block in the manual could match that.
    ASSERT_TRUE(ranks.startsWith("platform < store < ")) << ranks.toStdString();
    // simplified() turns each run of blanks and line breaks into one blank, so a rank list wrapped
    // over two lines in the manual still matches.
    const QString manual =
        ReadTextFile(QStringLiteral(TOUCHHUB_SOURCE_DIR) + "/docs/architecture.md").simplified();
    // The backquotes at both ends require the whole list: a manual that names an extra rank before
    // or after it does not match.
    EXPECT_TRUE(manual.contains("`" + ranks + "`")) << ranks.toStdString();
}
