// Every built program answers --help before anything of it starts, the
// manuals' relative links (README.md, docs/*.md) lead to files and headings
// that exist, the simulator's manual and help list the families boardsim
// takes, and the benchmark manual names only figures its programs report.
#include "support/TestEnv.h"
#include "tools/boardsim/ProgramFamilies.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
QSet<QString> FilesUnder(const QString& root) {
    QSet<QString> s;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) s.insert(it.next());
    return s;
}

// The anchors a Markdown page offers: its headings as GitHub makes them (lower
// case; everything but letters, digits, blanks, '-' and '_' dropped; blanks
// made '-'; a repeated heading gets -1, -2, ...).
QSet<QString> Anchors(const QString& text) {
    QSet<QString> out;
    bool fence = false;
    for (const QString& line : text.split('\n')) {
        if (line.startsWith("```")) fence = !fence;
        if (fence || !line.startsWith('#')) continue;
        QString h = line;
        h.remove(QRegularExpression("^#+\\s*"));
        QString slug;
        for (const QChar c : h.trimmed().toLower())
            if (c.isLetterOrNumber() || c == '-' || c == '_') slug += c;
            else if (c == ' ') slug += '-';
        QString unique = slug;
        for (int n = 1; out.contains(unique); ++n) unique = slug + "-" + QString::number(n);
        out.insert(unique);
    }
    return out;
}

// The relative links of one Markdown page that do not resolve: "target: why".
// Links in code (fenced blocks, indented lines, `spans`) are not links.
QStringList BrokenLinks(const QString& path) {
    QStringList bad;
    const QString text = ReadTextFile(path);
    const QDir base = QFileInfo(path).dir();
    static const QRegularExpression link("\\[[^\\]]*\\]\\(([^)\\s]+)(?:\\s+\"[^\"]*\")?\\)");
    static const QRegularExpression span("`[^`]*`");
    bool fence = false;
    for (QString line : text.split('\n')) {
        if (line.startsWith("```")) fence = !fence;
        if (fence || line.startsWith("    ")) continue;
        line.remove(span);
        for (auto it = link.globalMatch(line); it.hasNext();) {
            const QString target = it.next().captured(1);
            if (target.contains(QRegularExpression("^[a-zA-Z][a-zA-Z0-9+.-]*:"))) continue;  // http:, mailto:
            const int hash = target.indexOf('#');
            const QString file = hash < 0 ? target : target.left(hash);
            const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
            const QString resolved = file.isEmpty() ? path : base.absoluteFilePath(file);
            if (!QFileInfo::exists(resolved)) {
                bad << target + ": no such file";
                continue;
            }
            if (!anchor.isEmpty() && (!resolved.endsWith(".md") || !Anchors(ReadTextFile(resolved)).contains(anchor)))
                bad << target + ": no such heading";
        }
    }
    return bad;
}

// The names in backticks in the first column of the simulator manual's
// family table (the table whose header starts "| families |").
QSet<QString> ManualFamilies(const QString& text) {
    QSet<QString> out;
    static const QRegularExpression name("`([^`]+)`");
    bool table = false;
    for (const QString& line : text.split('\n')) {
        if (line.startsWith("| families |")) {
            table = true;
            continue;
        }
        if (!table) continue;
        if (!line.startsWith('|')) break;
        for (auto it = name.globalMatch(line.section('|', 1, 1)); it.hasNext();) out.insert(it.next().captured(1));
    }
    return out;
}

// The family names of boardsim's help: its lines "  GROUP: name name ..."
// under the line that starts "families".
QSet<QString> HelpFamilies(const QString& help) {
    QSet<QString> out;
    bool block = false;
    for (const QString& line : help.split('\n')) {
        if (line.startsWith("families")) {
            block = true;
            continue;
        }
        if (!block) continue;
        if (!line.startsWith("  ") || !line.contains(':')) break;
        for (const QString& w : line.section(':', 1).split(' ', Qt::SkipEmptyParts)) out.insert(w);
    }
    return out;
}

// The names of a set, sorted, as one line (what a failure prints).
std::string Sorted(const QSet<QString>& s) {
    QStringList l = s.values();
    l.sort();
    return l.join(' ').toStdString();
}

QStringList Manuals() {
    const QString src = QStringLiteral(TOUCHHUB_SOURCE_DIR);
    QStringList pages{src + "/README.md"};
    for (const QString& f : QDir(src + "/docs").entryList({"*.md"}, QDir::Files, QDir::Name))
        pages << src + "/docs/" + f;
    return pages;
}
}  // namespace

TEST(ProgramHelp, EveryProgramAnswersHelpWithItsUsageAndStartsNothing) {
    const char* const programs[] = {"touchhub",   "wmsend",      "boardsim",   "pointerwatch",
                                    "aligner",    "updatesign",  "factorysettings", "usbkit_add",
                                    "usbkit_drop", "hidkit_add", "hidkit_drop"};
    CTestEnv env;
    const QStringList environment = env.Environment({"TOUCHHUB_UDEV_ROOT=" + env.Root() + "/udev"});
    for (const char* name : programs) {
        for (const char* option : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(name) + " " + option);
            const QSet<QString> before = FilesUnder(env.Root());
            QProcess p;
            p.setEnvironment(environment);
            p.setWorkingDirectory(env.Root());
            p.start(QStringLiteral(TOUCHHUB_BIN_DIR) + "/" + name, {option});
            ASSERT_TRUE(p.waitForStarted(10000));
            if (!p.waitForFinished(30000)) {
                p.kill();
                p.waitForFinished(5000);
                ADD_FAILURE() << "started instead of answering";
                continue;
            }
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 0);
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            EXPECT_TRUE(out.startsWith(QStringLiteral("usage: ") + name)) << out.toStdString();
            EXPECT_GT(out.count('\n'), 3) << "more than the usage line";
            EXPECT_TRUE(out.contains("xit code")) << out.toStdString();
            EXPECT_TRUE(p.readAllStandardError().isEmpty());
            EXPECT_EQ(FilesUnder(env.Root()), before) << "nothing written";
        }
    }
}

TEST(ManualLinks, FindsBrokenFilesAndHeadings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir("docs");
    WriteTextFile(dir.path() + "/docs/a.md", "# Page A\n\n## Two words\n\n## Two words\n");
    const struct {
        const char* text;
        int broken;
    } cases[] = {
        {"[a](docs/a.md)", 0},
        {"[a](docs/a.md#page-a) [b](docs/a.md#two-words-1)", 0},
        {"[top](#readme) and a site [x](https://example.org/none)", 0},
        {"`[in code](docs/none.md)`\n\n    [indented](docs/none.md)\n", 0},
        {"```\n[fenced](docs/none.md)\n```\n", 0},
        {"[gone](docs/none.md)", 1},
        {"[bad anchor](docs/a.md#three-words)", 1},
        {"[self](#nowhere)", 1},
        {"[two](docs/b.md) [bad](docs/a.md#page_a)", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteTextFile(dir.path() + "/README.md", QString("# readme\n\n") + c.text + "\n");
        EXPECT_EQ(BrokenLinks(dir.path() + "/README.md").size(), c.broken)
            << BrokenLinks(dir.path() + "/README.md").join("; ").toStdString();
    }
}

TEST(ManualLinks, ReadmeAndDocsLinksResolveAndEveryManualIsListed) {
    const QStringList pages = Manuals();
    ASSERT_GT(pages.size(), 1) << "docs/ holds the manuals";
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        const QStringList bad = BrokenLinks(page);
        EXPECT_TRUE(bad.isEmpty()) << bad.join("\n").toStdString();
    }
    // the README's list of manuals names every page of docs/
    const QString readme = ReadTextFile(pages.first());
    for (int i = 1; i < pages.size(); ++i)
        EXPECT_TRUE(readme.contains("(docs/" + QFileInfo(pages[i]).fileName()))
            << QFileInfo(pages[i]).fileName().toStdString() << " is not listed in README.md";
}

TEST(SimulatorFamilies, ManualAndHelpListEveryFamilyBoardsimTakes) {
    QSet<QString> code;
    for (const boardsim::PROGRAMFAMILY& f : boardsim::ProgramFamilies()) code.insert(QString::fromStdString(f.name));
    ASSERT_FALSE(code.isEmpty());

    const QString manual = ReadTextFile(QStringLiteral(TOUCHHUB_SOURCE_DIR "/docs/simulator.md"));
    const QSet<QString> inManual = ManualFamilies(manual);
    EXPECT_EQ(Sorted(inManual - code), "") << "in docs/simulator.md, not taken by boardsim";
    EXPECT_EQ(Sorted(code - inManual), "") << "taken by boardsim, missing in docs/simulator.md";

    QProcess p;
    p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/boardsim"), {"--help"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QSet<QString> inHelp = HelpFamilies(QString::fromUtf8(p.readAllStandardOutput()));
    EXPECT_EQ(Sorted(inHelp - code), "") << "in boardsim --help, not taken by boardsim";
    EXPECT_EQ(Sorted(code - inHelp), "") << "taken by boardsim, missing in boardsim --help";

    // the check sees a family row that goes missing from the manual
    QStringList rows = manual.split('\n');
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const QString& l) { return l.startsWith("| `lan` |"); }),
               rows.end());
    ASSERT_EQ(rows.size(), manual.count('\n')) << "the manual has one lan row";
    EXPECT_EQ(Sorted(code - ManualFamilies(rows.join('\n'))), "lan");
}

// Every figure the benchmark manual's program table names is one its program
// reports: a counter name in backticks is set by the program's source (or a
// bench header it includes), "items per second" means it counts items.
TEST(BenchmarkFigures, EveryFigureTheManualNamesIsOneItsProgramReports) {
    const QString src = QStringLiteral(TOUCHHUB_SOURCE_DIR);
    static const QRegularExpression row("^\\| `bench_([A-Za-z0-9_]+)` \\|.*\\| ([^|]*) \\|$");
    static const QRegularExpression include("#include \"bench/([A-Za-z0-9_]+\\.h)\"");
    static const QRegularExpression name("`([^`]+)`");
    int rows = 0;
    for (const QString& line : ReadTextFile(src + "/docs/benchmarks.md").split('\n')) {
        const QRegularExpressionMatch m = row.match(line);
        if (!m.hasMatch()) continue;
        ++rows;
        const QString program = "bench_" + m.captured(1);
        SCOPED_TRACE(program.toStdString());
        QString code = ReadTextFile(src + "/bench/" + m.captured(1) + ".cpp");
        ASSERT_FALSE(code.isEmpty()) << "no bench/" << m.captured(1).toStdString() << ".cpp";
        for (auto it = include.globalMatch(code); it.hasNext();) code += ReadTextFile(src + "/bench/" + it.next().captured(1));
        const QString figures = m.captured(2);
        for (auto it = name.globalMatch(figures); it.hasNext();) {
            const QString figure = it.next().captured(1);
            EXPECT_TRUE(code.contains('"' + figure + '"')) << figure.toStdString() << " is not reported";
        }
        if (figures.contains("items per second")) EXPECT_TRUE(code.contains("SetItemsProcessed")) << "counts no items";
    }
    EXPECT_GE(rows, 18) << "the manual's table of programs";
}
