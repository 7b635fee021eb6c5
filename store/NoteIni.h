#pragma once
// The annotated data files (ir_usb.dat, multi_ir.dat, commpcb.dat,
// pcbdesign.dat, projector.dat, board-information files) read through one
// open CIniFile, with the rules of GetNoteCfgValue and its siblings: a value
// may carry a comment after "/", which is cut off.
#include "store/IniFile.h"

#include <QString>

// Missing -100, empty -99, else the decimal number before any "/" (0 when none).
int NoteValue(const CIniFile& ini, const QString& key);
// The text before any "/", trimmed; empty when missing.
QString NoteString(const CIniFile& ini, const QString& key);
// Missing 0.0, empty -99.0, else the number before any "/" (0.0 when none).
double NoteDouble(const CIniFile& ini, const QString& key);
