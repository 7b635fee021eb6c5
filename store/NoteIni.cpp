/*
 * Values are cut at the first "/" and trimmed before conversion, so "12 / 24" reads as 12; the
 * found flag separates a missing key from an empty one.
 */
#include "store/NoteIni.h"

namespace {
QString CutNote(QString v) {
    const int slash = v.indexOf('/');
    if (slash >= 0) v.truncate(slash);
    return v.trimmed();
}
}  // namespace

int NoteValue(const CIniFile& ini, const QString& key) {
    bool found = false;
    const QString v = ini.Value(key, QString(), &found).trimmed();
    if (!found) return -100;
    // Emptiness is tested before the cut, so "/ note" fails the conversion and gives 0, not -99.
    if (v.isEmpty()) return -99;
    bool ok = false;
    const int n = CutNote(v).toInt(&ok);
    return ok ? n : 0;
}

QString NoteString(const CIniFile& ini, const QString& key) { return CutNote(ini.Value(key)); }

double NoteDouble(const CIniFile& ini, const QString& key) {
    bool found = false;
    const QString v = ini.Value(key, QString(), &found).trimmed();
    if (!found) return 0.0;
    if (v.isEmpty()) return -99.0;
    bool ok = false;
    const double d = CutNote(v).toDouble(&ok);
    return ok ? d : 0.0;
}
