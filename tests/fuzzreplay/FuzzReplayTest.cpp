// Every fuzz target's seed corpus and every input that once made a target
// fail, fed through the same entry functions as the fuzzers, with the normal
// compiler and sanitizers: an input that crashed once stays a test.
#include "fuzz/FuzzTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, FUZZENTRYFN>& Registry() {
    static std::map<std::string, FUZZENTRYFN> s_mTargets;
    return s_mTargets;
}

QStringList InputFiles(const QString& dir) {
    QStringList out;
    QDir d(dir);
    for (const QFileInfo& fi : d.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        out << fi.absoluteFilePath();
    return out;
}

std::vector<std::string> TargetNames() {
    std::vector<std::string> v;
    for (const auto& kv : Registry()) v.push_back(kv.first);
    return v;
}

}  // namespace

bool FuzzReplay_Register(const char* szName, FUZZENTRYFN fn) {
    Registry()[szName] = fn;
    return true;
}

class FuzzReplay : public ::testing::TestWithParam<std::string> {};

// Each input of the target's corpus and regressions runs once; a sanitizer
// report ends the program (the input's path is printed first, so the log
// says which one). A single input taking over 10 s under the sanitizers
// counts as a hang.
TEST_P(FuzzReplay, CorpusAndRegressions) {
    const std::string name = GetParam();
    FUZZENTRYFN fn = Registry().at(name);
    const QString base = QStringLiteral(TOUCHHUB_FUZZ_DIR);
    QStringList files = InputFiles(base + "/corpus/" + QString::fromStdString(name));
    files += InputFiles(base + "/regressions/" + QString::fromStdString(name));
    ASSERT_FALSE(files.isEmpty()) << "fuzz target " << name << " has no seed corpus";
    for (const QString& path : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = f.readAll();
        std::fprintf(stderr, "replay %s\n", path.toUtf8().constData());
        QElapsedTimer t;
        t.start();
        // A heap copy of exactly the input's size, so ASan sees a read past its end.
        std::vector<uint8_t> buf(bytes.begin(), bytes.end());
        fn(buf.empty() ? nullptr : buf.data(), buf.size());
        EXPECT_LT(t.elapsed(), 10000) << "input " << path.toStdString() << " took " << t.elapsed() << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(TargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// Every folder of fuzz/corpus/ belongs to a target that exists.
TEST(FuzzReplayLayout, EveryCorpusHasItsTarget) {
    const QString base = QStringLiteral(TOUCHHUB_FUZZ_DIR);
    for (const char* sub : {"corpus", "regressions"}) {
        QDir d(base + "/" + sub);
        for (const QString& name : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            EXPECT_TRUE(Registry().count(name.toStdString())) << sub << "/" << name.toStdString() << " has no target";
    }
}
