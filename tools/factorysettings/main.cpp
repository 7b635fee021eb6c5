// factorysettings: writes the factory settings file Config/serverconfig.dat
// at build time, with the same code touchhub runs when the file is missing in
// a writable program folder (WriteDefaultServerConfig: COMMON/version from
// this build's date and the factory values of a fixed set of keys; every other
// key is absent and read with its default). An installed program folder is
// read-only, so the build makes the file and the install ships it.
//
//   factorysettings PATH   exit code 0, or 1 when PATH could not be written
#include "store/Version.h"

#include <QFile>
#include <QTextCodec>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs("usage: factorysettings PATH\n"
              "\n"
              "Writes the factory settings file to PATH, replacing what was there: COMMON/version from\n"
              "this build's date and the factory values of the keys a first start needs (sections COMMON,\n"
              "MT, PATH, HOTKEYSET, SCANSET, CONNECTION, LANGUAGE, IRPARAM, LAN and the calibration\n"
              "points PointInfo0..5, Class1..8, Auto1..8). It does not hold every key of serverconfig.dat:\n"
              "a key it leaves out is read with its default, and a line added by hand takes effect.\n"
              "The build runs it to make Config/serverconfig.dat.\n"
              "\n"
              "Exit codes: 0 written, 1 PATH could not be written, 2 usage.\n",
              stdout);
        return 0;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: factorysettings PATH\n");
        return 2;
    }
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    // a fresh file (an old one would keep keys this build no longer writes);
    // the write itself is atomic (a temporary file renamed over the target)
    QFile::remove(QString::fromLocal8Bit(argv[1]));
    WriteDefaultServerConfig(argv[1]);
    if (!QFile::exists(QString::fromLocal8Bit(argv[1]))) return 1;
    return 0;
}
