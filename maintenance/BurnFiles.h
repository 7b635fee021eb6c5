#pragma once
// The file sets of the burn tool window: a model folder "app/<model>" with
// its application image (*bin*), general configuration (com*) and private
// configuration (pri*), the check code "MD5Code.txt", the private
// configuration image and the serial-number rule.
//
// Private configuration image (8400 bytes, the layout of a BOARDINFO's
// configuration-image fields):
//   0..279    zero
//   280..283  n, the number of value lines (int32, little endian)
//   284+32k   value line k: up to 32 bytes, the rest zero
// A value line is a line holding "="; its values are the text after the
// first "=", trimmed and split at single blanks (two blanks give an empty
// value, read as 0), each read as a hexadecimal number of which the low byte
// is kept ("zz" reads as 0). The image has room for 253 lines; a file with
// more is refused rather than cut.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

#define BURN_PRIVATE_IMAGE_LEN 8400
#define BURN_PRIVATE_LINE_MAX 253
#define BURN_PRIVATE_LINE_LEN 32
#define BURN_SERIAL_LEN 14
#define BURN_SERIAL_PREFIX_LEN 8

// Results of the private configuration readers (>= 0: the number of value lines).
enum { kPrivateTooManyLines = -2 };

// Fills the image from the file's text: the number of value lines, or
// kPrivateTooManyLines (the image is then all zero).
int BurnFiles_ParsePrivateConfig(const QByteArray& text, uint8_t aImage[BURN_PRIVATE_IMAGE_LEN]);
// The same from a file; a file that cannot be opened gives the zero image and 0.
int BurnFiles_ReadPrivateConfig(const QString& path, uint8_t aImage[BURN_PRIVATE_IMAGE_LEN]);
// The whole file (empty when the path is empty or the file cannot be read).
QByteArray BurnFiles_ReadWholeFile(const QString& path);
// True when the file's size is 0, also when it does not exist.
bool BurnFiles_IsFileEmpty(const QString& path);

// The three files of a model folder, by name (first rule that matches:
// "bin" in the name, then "com" at its start, then "pri" at its start; the
// later of two names for one rule wins).
struct BURNFILESET {
    int nEntries = 0;  // *.bin and *.dat entries of the folder
    QString strApp, strConfig, strPrivate;
};
// The *.bin and *.dat entries of the folder, sorted by name ignoring case.
QStringList BurnFiles_ListModelFolder(const QString& dir);
BURNFILESET BurnFiles_Classify(const QString& dir, const QStringList& names);

// The check code of a set: MD5 of the application bytes followed by the private bytes.
QString BurnFiles_CheckCode(const QByteArray& app, const QByteArray& priv);
// Whether the check code file's text (trimmed) equals the set's code, case-sensitively.
bool BurnFiles_CheckCodeMatches(const QString& md5FileText, const QByteArray& app, const QByteArray& priv);

// The label text of the serial-number check of typed against expected
// ("(长度为14位)", "(前八位不同)", "(不能包含空格)" or "(正确)"); *pOk true only for "(正确)".
QString BurnFiles_SerialCheck(const QString& typed, const QString& expected, bool* pOk);
// The serial-number prefix of a general configuration file's text: the first
// line holding "serialnum", without "serialnum=", cut to 8 characters and
// trimmed; empty when no line holds it.
QString BurnFiles_SerialPrefix(const QByteArray& text);
