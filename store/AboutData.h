#pragma once
// The About text of about.dat (one string in Qt's data-stream form, version
// 15: a 32-bit big-endian byte count, then UTF-16 big-endian characters).
#include <QByteArray>
#include <QString>

// The text of about.dat into the gui log.
void AboutDatToLog();
// The text of about.dat; empty when the file is missing or unreadable.
QString GetAboutData();

// The stream form of one text, and its reverse. Decoding checks the byte
// count against the data: a count past the end, an odd count or a short
// header gives false.
QByteArray AboutData_Encode(const QString& text);
bool AboutData_Decode(const QByteArray& data, QString* pText);
