/*
 * Reads a small file whole, with a size cap, and looks up a value in its KEY=value lines.
 */
#include "platform/TextFiles.h"

#include <cstdio>

bool Plat_ReadSmallFile(const std::string& path, std::string& out, size_t nMax) {
    FILE* f = fopen(path.c_str(), "rbe");
    if (!f) return false;
    out.clear();
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out.append(buf, n);
        // Checked per chunk, so a huge file is given up early; out then holds a partial text.
        if (out.size() > nMax) {
            fclose(f);
            return false;
        }
    }
    fclose(f);
    return true;
}

std::string Plat_KeyValue(const std::string& text, const std::string& key) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        // The '=' is part of the match: key "vid" does not hit "vid2=1". The first match wins.
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
        pos = end + 1;
    }
    return std::string();
}
