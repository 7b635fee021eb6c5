/*
 * Exercises the steps an update has to pass: comparing versions, verifying the manifest's
 * signature, parsing the offer, matching digests, then listing and extracting the archive into a
 * staging folder. Most tests walk a table and print the row's label on failure, so a new case is
 * usually one more row. The meaning of a result differs by function: the comparison gives 1 for a
 * newer server version, while the digest and archive checks give 0 for success. The archive tests
 * work on zips made on the spot, and their steps share files only within one test.
 */
#include "maintenance/UpdateCheck.h"
#include "maintenance/UpdateFixture.h"
#include "maintenance/UpdateSwap.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(UpdateCheck, VersionComparison) {
    struct { const char* server; const char* client; int expected; } cases[] = {
        {"15.10.21", "15.10.20", 1},
        {"15.10.20", "15.10.20", 0},
        {"15.9.30", "15.10.1", -1},
        {"15.10.20.1", "15.10.20", 1},
        {"15.11", "15.10.20", -1},   // fewer components: not compared
        {"1.10", "1.9", 1},          // components compare as numbers
        {"26.01.05", "25.12.31", 1},
        {"", "", -1},                // no components on either side
        {"1..2", "1.1", 1},          // empty pieces are skipped
        {"2a.1", "2.0", 1},          // leading digits only
    };
    for (const auto& c : cases)
        EXPECT_EQ(Update_CompareVersions(QString::fromLatin1(c.server), QString::fromLatin1(c.client)), c.expected)
            << c.server << " vs " << c.client;
    // Outside the comparison's limits: never newer.
    EXPECT_EQ(Update_CompareVersions(QString(400, '1'), QStringLiteral("1")), -1);
    // 101 components make 201 characters, about half the length refused above, so this row is
    // about the number of components. Without a limit the longer version would count as newer and
    // give 1.
    QStringList many;
    for (int i = 0; i < 101; ++i) many << QStringLiteral("1");
    EXPECT_EQ(Update_CompareVersions(many.join('.'), QStringLiteral("1")), -1);
}

// Both functions return 0 for a match and 1 otherwise. The expected text may be in upper case or
// have white space around it, but a digest of the other kind, a changed last digit or an empty
// text does not match.
TEST(UpdateCheck, FileDigests) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/pkg.zip";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    // Closing writes out QFile's buffer; until then the functions, which open the path themselves,
    // could find an empty file.
    f.close();
    const QString md5 = QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
    const QString sha = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    struct { QString expected; int md5Result; int shaResult; } cases[] = {
        {md5, 0, 1},
        {md5.toUpper(), 0, 1},
        {"  " + md5 + "\n", 0, 1},
        {sha, 1, 0},
        {" " + sha.toUpper() + " ", 1, 0},
        {md5.left(31) + "0", 1, 1},
        {QString(), 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileMd5(path, c.expected), c.md5Result) << c.expected.toStdString();
        EXPECT_EQ(FileSha256(path, c.expected), c.shaResult) << c.expected.toStdString();
    }
    // A file that cannot be opened reads as empty.
    EXPECT_EQ(FileMd5(dir.path() + "/none", QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")), 0);
    // This result is compared byte for byte, so it must be lower-case hex without white space,
    // unlike the expected texts above.
    EXPECT_EQ(Update_FileSha256Hex(path), sha.toLatin1());
}

// Each row spoils one input and keeps the others good, so every failure must come back with its
// own code rather than a general mismatch.
TEST(UpdateCheck, ManifestSignature) {
    const UpdateKeys keys = Upd_MakeKeys(), other = Upd_MakeKeys();
    const QByteArray manifest = Upd_Manifest("Debian12", "26.12.17", QString(32, 'a'), QString(64, 'b'), "p.zip",
                                             "http://127.0.0.1/u");
    const QByteArray sig = Upd_Sign(manifest, keys);
    QByteArray flippedManifest = manifest;
    // One bit changes and the length stays the same, so only the signature check can notice it.
    flippedManifest[40] = static_cast<char>(flippedManifest[40] ^ 1);
    QByteArray rawSig = QByteArray::fromBase64(sig.trimmed());
    // The flip is made on the decoded bytes and encoded again. The text remains valid base64 of
    // the right length, so the row reaches the mismatch result and not the one for a malformed
    // signature.
    rawSig[10] = static_cast<char>(rawSig[10] ^ 0x80);
    const QByteArray flippedSig = rawSig.toBase64();
    // The short signature is valid base64, but its 32 characters decode to only 24 bytes. The
    // oversized manifest does not fit its signature either, yet the size is what gets reported, so
    // that check has to come before the mismatch.
    struct { const char* what; QByteArray manifest, sig, key; int expected; } cases[] = {
        {"good", manifest, sig, keys.publicText, kUpdSigOk},
        {"other key", manifest, sig, other.publicText, kUpdSigMismatch},
        {"manifest byte flipped", flippedManifest, sig, keys.publicText, kUpdSigMismatch},
        {"signature byte flipped", manifest, flippedSig, keys.publicText, kUpdSigMismatch},
        {"signature not base64", manifest, "!!!not-base64!!!", keys.publicText, kUpdSigBadSignature},
        {"signature short", manifest, QByteArray(32, 'A'), keys.publicText, kUpdSigBadSignature},
        {"no signature", manifest, QByteArray(), keys.publicText, kUpdSigNoSignature},
        {"no key", manifest, sig, QByteArray(), kUpdSigNoKey},
        {"key not base64", manifest, sig, "*\n", kUpdSigBadKey},
        {"manifest over 1 MiB", QByteArray(kUpdateManifestMax + 1, ' '), sig, keys.publicText, kUpdSigTooLarge},
    };
    for (const auto& c : cases) EXPECT_EQ(Update_VerifySignature(c.manifest, c.sig, c.key), c.expected) << c.what;
}

// The output must stay empty until the signature has been verified, so that a caller cannot go on
// with unverified bytes. The files are added step by step, and the same buffer is passed to all
// three calls to show when it is first filled.
TEST(UpdateCheck, ManifestFilesVerifyBeforeAnythingIsRead) {
    QTemporaryDir dir;
    const UpdateKeys keys = Upd_MakeKeys();
    const QByteArray manifest = Upd_Manifest("Debian12", "26.12.17", QString(32, 'a'), QString(64, 'b'), "p.zip",
                                             "http://127.0.0.1/u");
    WriteTextFile(dir.path() + "/UpdateConfig.xml", QString::fromUtf8(manifest));
    WriteTextFile(dir.path() + "/update.pub", QString::fromLatin1(keys.publicText));
    QByteArray got;
    // No .sig beside the manifest, then no key file: nothing comes out.
    EXPECT_EQ(Update_VerifyManifestFiles(dir.path() + "/UpdateConfig.xml", dir.path() + "/UpdateConfig.xml.sig",
                                         dir.path() + "/update.pub", &got),
              kUpdSigNoSignature);
    EXPECT_TRUE(got.isEmpty());
    WriteTextFile(dir.path() + "/UpdateConfig.xml.sig", QString::fromLatin1(Upd_Sign(manifest, keys)));
    // Manifest and signature are both good by now; only the key path names a file that was never
    // written.
    EXPECT_EQ(Update_VerifyManifestFiles(dir.path() + "/UpdateConfig.xml", dir.path() + "/UpdateConfig.xml.sig",
                                         dir.path() + "/none.pub", &got),
              kUpdSigNoKey);
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(Update_VerifyManifestFiles(dir.path() + "/UpdateConfig.xml", dir.path() + "/UpdateConfig.xml.sig",
                                         dir.path() + "/update.pub", &got),
              kUpdSigOk);
    // The caller gets the very bytes that were signed, so it need not read the file again after
    // the check.
    EXPECT_EQ(got, manifest);
}

TEST(UpdateCheck, OfferValues) {
    // The sha256 is in upper case on purpose: the first row shows that such a digest is accepted.
    const QString md5(32, 'a'), sha(64, 'B');
    // Rows differ from a good manifest in one value, and the code names that value. Asking for an
    // edition the manifest lacks and passing something that is not XML both end as "no version".
    // The last row opens 100000 nested elements, which must be refused for depth rather than
    // followed down.
    struct { const char* what; QByteArray manifest; const char* os; int expected; } cases[] = {
        {"good", Upd_Manifest("Deb", "26.12.17", md5, sha, "touchhub-26.zip", "https://h.example/u"), "Deb",
         kUpdOfferOk},
        {"other edition", Upd_Manifest("Deb", "26.12.17", md5, sha, "p.zip", "http://h/u"), "Win", kUpdOfferNoVersion},
        {"version with letters", Upd_Manifest("Deb", "26.12.x", md5, sha, "p.zip", "http://h/u"), "Deb",
         kUpdOfferBadVersion},
        {"version with a line end", Upd_Manifest("Deb", "26.12\n[X]", md5, sha, "p.zip", "http://h/u"), "Deb",
         kUpdOfferBadVersion},
        {"no time", Upd_Manifest("Deb", "1.2", md5, sha, "p.zip", "http://h/u", ""), "Deb", kUpdOfferNoTime},
        {"md5 short", Upd_Manifest("Deb", "1.2", md5.left(31), sha, "p.zip", "http://h/u"), "Deb", kUpdOfferBadMd5},
        {"no sha256", Upd_Manifest("Deb", "1.2", md5, "", "p.zip", "http://h/u"), "Deb", kUpdOfferBadSha256},
        {"sha256 not hex", Upd_Manifest("Deb", "1.2", md5, QString(64, 'g'), "p.zip", "http://h/u"), "Deb",
         kUpdOfferBadSha256},
        {"name with a path", Upd_Manifest("Deb", "1.2", md5, sha, "../p.zip", "http://h/u"), "Deb", kUpdOfferBadName},
        {"url file", Upd_Manifest("Deb", "1.2", md5, sha, "p.zip", "file:///tmp"), "Deb", kUpdOfferBadUrl},
        {"url ftp", Upd_Manifest("Deb", "1.2", md5, sha, "p.zip", "ftp://h/u"), "Deb", kUpdOfferBadUrl},
        {"not xml", QByteArray("garbage<<"), "Deb", kUpdOfferNoVersion},
        {"nested deep", "<AutoUpdater>" + QByteArray(100000, 'x').replace("x", "<a>"), "Deb", kUpdOfferTooDeep},
    };
    for (const auto& c : cases) {
        UpdateOffer o;
        EXPECT_EQ(Update_ParseOffer(c.manifest, QString::fromLatin1(c.os), &o), c.expected) << c.what;
    }
    UpdateOffer o;
    // Uses the first row again to look at the parsed values, so the good manifest has to stay at
    // the head of the table.
    ASSERT_EQ(Update_ParseOffer(cases[0].manifest, "Deb", &o), kUpdOfferOk);
    EXPECT_EQ(o.version, "26.12.17");
    EXPECT_EQ(o.name, "touchhub-26.zip");
    EXPECT_EQ(o.url, "https://h.example/u");
}

// A plain name can be joined to a folder or passed to a command without changing its meaning:
// separators and ".." would leave the folder, and a leading dash could be read as an option.
TEST(UpdateCheck, PlainFileNames) {
    struct { const char* name; bool ok; } cases[] = {
        {"touchhub-26.12.17.zip", true}, {"a", true}, {"A_b.7z", true}, {"", false}, {".hidden", false},
        {"-rf", false}, {"a/b", false}, {"..", false}, {"a b", false}, {"a\\b", false}, {"ä.zip", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Update_IsPlainFileName(QString::fromUtf8(c.name)), c.ok) << c.name;
    // Every character here is allowed, so only the length of 129 can cause the refusal.
    EXPECT_FALSE(Update_IsPlainFileName(QString(129, 'a')));
}

// gtest builds a new fixture for each test, so each one starts with an empty folder, which
// QTemporaryDir removes again at the end.
class UpdateArchive : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& n) const { return dir.path() + "/" + n; }
};

// Real archives go through the check, one for each way an entry could land outside the target
// folder. junk.zip is no archive, and none.zip is never created; both must be refused as well.
TEST_F(UpdateArchive, ListingRefusesEscapesAndLinks) {
    Upd_MakePackageFolder(Path("pkg"), "26.12.17");
    QDir().mkpath(Path("w/sub"));
    WriteTextFile(Path("w/x"), "x");
    // The link lies in the same folder as the good files but is packed only into link.zip, where
    // -snl makes 7z store it as a link instead of its target's content.
    ASSERT_EQ(symlink("/etc/passwd", QFile::encodeName(Path("pkg/link")).constData()), 0);
    ASSERT_TRUE(Upd_Zip(Path("good.zip"), Path("pkg"), {"touchhub", "UnifiedDevice.xml", "lang.dat"}));
    // -spf makes 7z keep the paths as given, so "../x" from w/sub, which is w/x, goes into the
    // archive with its dots. The next archive keeps an absolute path the same way.
    ASSERT_TRUE(Upd_Zip(Path("dotdot.zip"), Path("w/sub"), {"../x"}, {"-spf"}));
    ASSERT_TRUE(Upd_Zip(Path("abs.zip"), Path("w"), {Path("w/x")}, {"-spf"}));
    ASSERT_TRUE(Upd_Zip(Path("link.zip"), Path("pkg"), {"touchhub", "link"}, {"-snl"}));
    WriteTextFile(Path("junk.zip"), "not an archive");
    struct { const char* archive; int expected; } cases[] = {
        {"good.zip", 0}, {"dotdot.zip", -1}, {"abs.zip", -1}, {"link.zip", -1}, {"junk.zip", -1}, {"none.zip", -1},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_EQ(Update_CheckArchive(Path(c.archive), &why), c.expected) << c.archive << " " << why.toStdString();
    }
}

// Feeds listing text straight to the parser, which covers entries that are hard to pack for real,
// such as devices and hard links. A link must be caught by its mode letter or by its target line,
// whichever is there.
TEST_F(UpdateArchive, ListingParserTable) {
    // The entries begin after the line of dashes. The Path above it names the archive itself and
    // must not count as an entry, which the "no entries" row shows.
    const QByteArray head = "7-Zip\n\n--\nPath = a.zip\nType = zip\n\n----------\n";
    struct { const char* what; QByteArray body; int expected; } cases[] = {
        {"file and folder", "Path = a\nAttributes =  -rw-r--r--\n\nPath = d\nAttributes = D drwxr-xr-x\n", 0},
        {"windows attributes only", "Path = a\nAttributes = A\n", 0},
        {"link by mode", "Path = l\nMode = lrwxrwxrwx\n", -1},
        {"link by name", "Path = l\nSymbolic Link = /etc\n", -1},
        {"hard link", "Path = h\nHard Link = a\n", -1},
        {"device", "Path = c\nAttributes = A crw-r--r--\n", -1},
        {"dot dot in the middle", "Path = a/../../b\n", -1},
        {"absolute", "Path = /etc/x\n", -1},
        {"backslash", "Path = ..\\x\n", -1},
        {"no entries", "", -1},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_EQ(Update_CheckArchiveListing(head + c.body, &why), c.expected) << c.what;
    }
    EXPECT_EQ(Update_CheckArchiveListing("Path = a\n", nullptr), -1);  // no entry list at all
}

TEST_F(UpdateArchive, ExtractionIntoFreshStaging) {
    Upd_MakePackageFolder(Path("pkg"), "26.12.17");
    ASSERT_TRUE(Upd_Zip(Path("good.zip"), Path("pkg"), {"touchhub", "UnifiedDevice.xml", "lang.dat"}));
    ASSERT_TRUE(Upd_Zip(Path("nolang.zip"), Path("pkg"), {"touchhub", "UnifiedDevice.xml"}));
    // The steps below build on this one: s1 is compared, checked for its version and finally
    // offered again as a folder that already exists.
    ASSERT_EQ(Update_ExtractToStaging(Path("good.zip"), Path("s1")), 0);
    EXPECT_EQ(ReadTextFile(Path("s1/lang.dat")), ReadTextFile(Path("pkg/lang.dat")));
    EXPECT_EQ(Update_CheckStagedVersion(Path("s1"), "26.12.17"), 0);
    EXPECT_EQ(Update_CheckStagedVersion(Path("s1"), "26.12.18"), -1);
    EXPECT_EQ(Update_ExtractToStaging(Path("good.zip"), Path("s1")), -2);  // staging must be new
    // The archive extracts, but lang.dat is missing from it, and that has its own code, -5.
    EXPECT_EQ(Update_ExtractToStaging(Path("nolang.zip"), Path("s2")), -5);
}

TEST_F(UpdateArchive, FailingSevenZip) {
    Upd_MakePackageFolder(Path("pkg"), "26.12.17");
    ASSERT_TRUE(Upd_Zip(Path("good.zip"), Path("pkg"), {"touchhub", "UnifiedDevice.xml", "lang.dat"}));
    // A 7z that lists like the real one but fails to extract.
    QDir().mkpath(Path("bin"));
    // Listing is handed to the real program by its full path, since a plain 7z would find this
    // script again through PATH. Any other command exits with 2, so the archive check passes and
    // only the extraction fails.
    WriteTextFile(Path("bin/7z"), "#!/bin/sh\nif [ \"$1\" = l ]; then exec /usr/bin/7z \"$@\"; fi\nexit 2\n");
    chmod(QFile::encodeName(Path("bin/7z")).constData(), 0755);
    const QByteArray oldPath = qgetenv("PATH");
    // The script's folder comes first so that it is found before the real 7z. The zip had to be
    // made earlier, while PATH was still unchanged.
    qputenv("PATH", QFile::encodeName(Path("bin")) + ":" + oldPath);
    EXPECT_EQ(Update_ExtractToStaging(Path("good.zip"), Path("s")), -3);
    // PATH now names only a folder that does not exist, so no 7z can be found and the result is -1
    // instead of -3.
    qputenv("PATH", QFile::encodeName(Path("nothing")));
    EXPECT_EQ(Update_ExtractToStaging(Path("good.zip"), Path("s3")), -1);
    // The environment belongs to the whole process, so later tests would lose 7z without this. The
    // checks since the change are EXPECT, not ASSERT, so a failure still gets here.
    qputenv("PATH", oldPath);
}
