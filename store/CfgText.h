#pragma once
// Texts from the settings and data files into fixed-size fields.
#include <QByteArray>
#include <QString>
#include <cstddef>

// Copies text into a field of size bytes, zero-filling the rest. A text that
// does not fit is cut at a character boundary to size-1 bytes and logged at
// level 3 (fn, key). Returns 1 when the text was cut, else 0.
int CopyCfgText(char* field, size_t size, const QByteArray& utf8, const char* fn, const char* key);
inline int CopyCfgText(char* field, size_t size, const QString& text, const char* fn, const char* key) {
    return CopyCfgText(field, size, text.toUtf8(), fn, key);
}

// The UTF-8 prefix of text that fits in maxBytes bytes without splitting a character.
QByteArray CutUtf8(const QByteArray& utf8, size_t maxBytes);
