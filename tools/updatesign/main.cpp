// updatesign: the publisher's side of update signatures.
//
//   updatesign keygen SECRET PUBLIC   new Ed25519 key pair: SECRET (0600) and
//                                     PUBLIC, each one line of base64; PUBLIC
//                                     is installed as Config/update.pub
//   updatesign sign SECRET FILE       writes FILE.sig: one line, base64 of the
//                                     64-byte signature over FILE's bytes
//   updatesign verify PUBLIC FILE     checks FILE.sig as touchhub does
//
// Exit code 0 on success, 1 on a failed check, 2 on a usage or file error.
#include "maintenance/UpdateCheck.h"

#include <QByteArray>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

namespace {
// Reads the whole file into memory as raw bytes, since a signature covers the exact content. When
// the open fails, *out is left alone.
bool ReadAll(const char* path, QByteArray* out) {
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly)) return false;
    *out = f.readAll();
    return true;
}

// Writes the bytes as one base64 line and replaces the old content. A 64-byte signature becomes 88
// characters plus the newline, so write must return 89; a short write counts as failure.
bool WriteLine(const QByteArray& path, const QByteArray& bytes, mode_t mode) {
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const QByteArray line = bytes.toBase64() + "\n";
    const bool ok = write(fd, line.constData(), static_cast<size_t>(line.size())) == line.size();
    // close stands first so that it runs even after a failed write; the other way round, && would
    // skip it and leak the descriptor. Its own error also makes the result false.
    return close(fd) == 0 && ok;
}

int Usage() {
    fprintf(stderr, "usage: updatesign keygen SECRET PUBLIC | sign SECRET FILE | verify PUBLIC FILE\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs("usage: updatesign keygen SECRET PUBLIC | sign SECRET FILE | verify PUBLIC FILE\n"
              "\n"
              "The publisher's side of online-update signatures (Ed25519, libsodium).\n"
              "  keygen SECRET PUBLIC  a new key pair: SECRET (mode 0600, keep it secret) and PUBLIC,\n"
              "                        one line of base64 each; ship PUBLIC as Config/update.pub\n"
              "  sign SECRET FILE      writes FILE.sig, the signature over FILE's exact bytes\n"
              "  verify PUBLIC FILE    checks FILE.sig as touchhub does; prints \"good signature\"\n"
              "  -h, --help            print this help and exit\n"
              "\n"
              "Exit codes: 0 success, 1 a failed check, 2 usage or a file error.\n",
              stdout);
        return 0;
    }
    // Each of the three commands takes exactly two operands, so argv[2] and argv[3] are present in
    // every branch below.
    if (argc != 4) return Usage();
    // Must come before the other libsodium calls. It returns 1 when the library is already
    // initialised, so only a negative value is an error.
    if (sodium_init() < 0) return 2;
    const char* cmd = argv[1];
    if (strcmp(cmd, "keygen") == 0) {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        // The secret key goes first, and && stops there on failure, so no public key is written
        // whose secret half was not stored. If only the second write fails, the SECRET file stays
        // behind and the exit code is 2.
        const bool ok = WriteLine(argv[2], QByteArray(reinterpret_cast<char*>(sk), sizeof(sk)), 0600) &&
                        WriteLine(argv[3], QByteArray(reinterpret_cast<char*>(pk), sizeof(pk)), 0644);
        // A plain memset on a buffer that is not read again may be optimised away; sodium_memzero
        // is not. It runs before the result is looked at, so the failure path passes through it
        // too.
        sodium_memzero(sk, sizeof(sk));
        if (!ok) fprintf(stderr, "updatesign: cannot write the key files\n");
        return ok ? 0 : 2;
    }
    if (strcmp(cmd, "sign") == 0) {
        QByteArray skText, data;
        if (!ReadAll(argv[2], &skText) || !ReadAll(argv[3], &data)) {
            fprintf(stderr, "updatesign: cannot read %s or %s\n", argv[2], argv[3]);
            return 2;
        }
        // WriteLine ends the key with a newline, which strict decoding would reject as an invalid
        // character, hence the trim.
        auto sk = QByteArray::fromBase64Encoding(skText.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        // crypto_sign_detached takes no key length and reads a full 64 bytes, so a shorter key
        // must be stopped here. A PUBLIC file given by mistake decodes to 32 bytes and is refused.
        if (!sk || sk.decoded.size() != crypto_sign_SECRETKEYBYTES) {
            fprintf(stderr, "updatesign: %s is not a secret key\n", argv[2]);
            return 2;
        }
        unsigned char sig[crypto_sign_BYTES];
        // The signature is made apart from the data, so FILE itself stays unchanged. Its length is
        // fixed at 64 bytes, which is why the length output is null.
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<unsigned long long>(data.size()),
                             reinterpret_cast<const unsigned char*>(sk.decoded.constData()));
        sodium_memzero(sk.decoded.data(), static_cast<size_t>(sk.decoded.size()));
        const QByteArray out = QByteArray(argv[3]) + ".sig";
        if (!WriteLine(out, QByteArray(reinterpret_cast<char*>(sig), sizeof(sig)), 0644)) {
            fprintf(stderr, "updatesign: cannot write %s\n", out.constData());
            return 2;
        }
        return 0;
    }
    if (strcmp(cmd, "verify") == 0) {
        QByteArray pk, data, sig;
        if (!ReadAll(argv[2], &pk) || !ReadAll(argv[3], &data) || !ReadAll((QByteArray(argv[3]) + ".sig").constData(), &sig)) {
            fprintf(stderr, "updatesign: cannot read the key, the file or its .sig\n");
            return 2;
        }
        // Key and signature are passed as the text read from the files, not decoded here. Any
        // result other than kUpdSigOk prints as bad and exits with 1, while an unreadable file has
        // already returned 2.
        const int r = Update_VerifySignature(data, sig, pk);
        printf("%s\n", r == kUpdSigOk ? "good signature" : "BAD signature");
        return r == kUpdSigOk ? 0 : 1;
    }
    // Reached with the right number of arguments but an unknown command.
    return Usage();
}
