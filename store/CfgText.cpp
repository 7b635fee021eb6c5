/*
 * Bounds UTF-8 texts to fixed char fields: CopyCfgText copies what CutUtf8 lets through and logs
 * any loss.
 */
#include "store/CfgText.h"

#include "store/Log.h"

#include <cstring>

QByteArray CutUtf8(const QByteArray& utf8, size_t maxBytes) {
    if (static_cast<size_t>(utf8.size()) <= maxBytes) return utf8;
    // Byte n is the first one dropped. For "aé" (3 bytes) and maxBytes 2, byte 2 is a
    // continuation, so n falls to 1 and "a" remains.
    size_t n = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(utf8[static_cast<int>(n)]) & 0xC0) == 0x80) --n;
    return utf8.left(static_cast<int>(n));
}

int CopyCfgText(char* field, size_t size, const QByteArray& utf8, const char* fn, const char* key) {
    if (!field || size == 0) return 0;
    memset(field, 0, size);
    const QByteArray fit = CutUtf8(utf8, size - 1);
    memcpy(field, fit.constData(), static_cast<size_t>(fit.size()));
    if (fit.size() == utf8.size()) return 0;
    DebugLog(LOG_GUI, fn ? fn : "CopyCfgText", 3, "%s: %d bytes do not fit a field of %d, cut to %d", key ? key : "",
             static_cast<int>(utf8.size()), static_cast<int>(size), static_cast<int>(fit.size()));
    return 1;
}
