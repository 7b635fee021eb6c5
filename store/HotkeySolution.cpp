// UnifiedDevice.xml into the hotkey solution table. The file is read line by
// line, upper-cased, and picked apart by markers and quotes, not parsed as
// XML: a solution line holds <SOLUTION ID="n">, a button line
// <BUTTON ID="b" TYPE="...">, and a SERVERONLY or COMPOUND button is followed
// by a function line with CONTENT="NAME".
#include "store/DataFiles.h"
#include "store/Log.h"

#include <QByteArray>
#include <QFile>
#include <cstring>

HOTKEYSOLUTION HotkeySolutionTable[HOTKEY_MAX_SOLUTIONS][HOTKEY_MAX_BUTTONS];

namespace {
const char* kFn = "GetXMLInfo";
const int kLineMax = 289;    // characters taken per read; a longer line is seen as several
const int kValueMax = 19;    // characters of a quoted value

// The quoted text after position from (first '"' after it up to the next '"').
// False when there is none or it is longer than a value may be.
bool QuotedAfter(const QByteArray& line, int from, QByteArray* pOut) {
    pOut->clear();
    if (from < 0) return false;
    const int open = line.indexOf('"', from);
    if (open < 0) return false;
    const int close = line.indexOf('"', open + 1);
    if (close < 0) return false;
    const QByteArray v = line.mid(open + 1, close - open - 1);
    if (v.size() > kValueMax) {
        DebugLog(LOG_GUI, kFn, 3, "value %s is longer than %d characters, ignored", v.constData(), kValueMax);
        return false;
    }
    *pOut = v;
    return true;
}

// The number quoted after the line's first "="; 0 when there is none.
int IdOfLine(const QByteArray& line) {
    QByteArray v;
    if (!QuotedAfter(line, line.indexOf('='), &v)) return 0;
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    return ok ? n : 0;
}

int FunctionCode(const QByteArray& name, bool* pKnown) {
    static const struct { const char* text; int code; } kCodes[] = {
        {"NULL", 200}, {"UNDO", 0}, {"PAGEDOWN", 1}, {"PAGEUP", 2}, {"COPY", 3}, {"CUT", 4}, {"PASTE", 5},
        {"ENTER", 6}, {"TAB", 7}, {"ESC", 8}, {"BACKSPACE", 9}, {"ALT+F4", 10}, {"CALIBRATE", 11}, {"REDO", 12},
        {"STARTAPP", 13}, {"DOUBLECLICK", 14}, {"RIGHTCLICK", 15}, {"WINDOWONOFF", 16}, {"WINDOWSWITCH", 17},
    };
    for (const auto& c : kCodes) {
        if (name == c.text) {
            *pKnown = true;
            return c.code;
        }
    }
    *pKnown = false;
    return 0;
}

void WriteButtonCount(int s, int c) {
    if (c > HOTKEY_MAX_BUTTONS) c = HOTKEY_MAX_BUTTONS;
    for (int i = 0; i < c; ++i) HotkeySolutionTable[s][i].buttonCount = c;
}
}  // namespace

int GetXMLInfo(const char* szXmlPath) {
    if (!szXmlPath) {
        DebugLog(LOG_GUI, kFn, 3, "szXmlFilePath == NULL");
        return -1;
    }
    QFile f(QString::fromLocal8Bit(szXmlPath));
    if (!f.open(QIODevice::ReadOnly)) {
        DebugLog(LOG_GUI, kFn, 3, "open File:%s error", szXmlPath);
        return 100;
    }
    int state = 0, s = 0, c = 0, b = -1;
    bool anySolution = false;
    char buf[kLineMax + 1];
    for (;;) {
        const qint64 n = f.readLine(buf, sizeof(buf));
        if (n <= 0) break;
        QByteArray line = QByteArray(buf, static_cast<int>(n)).trimmed();
        if (line.isEmpty()) continue;
        line = line.toUpper();
        if (state == 0) {
            if (line.contains("<SOLUTIONS>")) state = 1;
        } else if (state == 1) {
            if (!line.contains("<SOLUTION") || !line.contains("ID") || !line.contains('=')) continue;
            const int id = IdOfLine(line);
            if (id == 0) continue;
            if (anySolution) {
                if (s + 1 >= HOTKEY_MAX_SOLUTIONS) {
                    DebugLog(LOG_GUI, kFn, 3, "more than %d solutions in %s, solution %d and later are ignored",
                             HOTKEY_MAX_SOLUTIONS, szXmlPath, id);
                    break;
                }
                WriteButtonCount(s, c);
                ++s;
            }
            anySolution = true;
            for (int i = 0; i < HOTKEY_MAX_BUTTONS; ++i) HotkeySolutionTable[s][i].solutionId = id;
            c = 0;
            b = -1;
            state = 2;
        } else if (state == 2) {
            if (line.contains("<BUTTON")) {
                if (!line.contains("ID") || !line.contains('=')) continue;
                b = IdOfLine(line);
                if (b < 0 || b >= HOTKEY_MAX_BUTTONS) {
                    DebugLog(LOG_GUI, kFn, 3, "button id %d is outside 0..%d, the button is ignored", b,
                             HOTKEY_MAX_BUTTONS - 1);
                    b = -1;
                    continue;
                }
                const int t = line.indexOf("TYPE");
                if (t < 0) continue;
                QByteArray type;
                QuotedAfter(line, t, &type);
                ++c;
                HOTKEYSOLUTION& e = HotkeySolutionTable[s][b];
                if (type == "APPONLY") {
                    e.type = APPONLY;
                } else if (type == "SERVERONLY") {
                    e.type = SERVERONLY;
                    state = 3;
                } else if (type == "COMPOUND") {
                    e.type = COMPOUND;
                    state = 3;
                } else {
                    e.type = OTHERTYPE;
                }
            } else if (line.contains("</SOLUTION")) {
                state = 1;
            }
        } else {  // state 3: a function line is expected
            if (line.contains("</SOLUTION") && !line.contains("<FUNCTION")) {
                DebugLog(LOG_GUI, kFn, 3, "solution %d ends without the function of button %d; reading stops",
                         HotkeySolutionTable[s][0].solutionId, b);
                break;
            }
            const int p = line.indexOf("CONTENT");
            if (p < 0) continue;
            QByteArray name;
            bool known = false;
            const int code = QuotedAfter(line, p, &name) ? FunctionCode(name, &known) : 0;
            if (known && b >= 0) HotkeySolutionTable[s][b].function = code;
            state = 2;
        }
    }
    WriteButtonCount(s, c);
    return s + 1;
}
