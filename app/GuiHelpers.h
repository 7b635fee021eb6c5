#pragma once
// Small functions the tool pages share: coloured status texts, conversions,
// the texts that name an IR tube of a multi-IR frame, the light-test data log.
#include <QByteArray>
#include <QList>
#include <QString>

class QLineEdit;

QString FormatErrorText(const QString& text);
QString FormatOkText(const QString& text);
// The integer of a line edit's text, or -99 (missing edit, empty or not a number).
int GetLineEditValue(const QLineEdit* pLineEdit);
// The display name of a board type (a lang.dat text).
QString GetBoardTypeText(int boardType);
// The largest value of the list, never below -1 (an empty list gives -1).
int GetMaxValue(const QList<int>& values);
// Appends " XX" for every byte and a line feed, then upper-cases the whole text.
void BytesToHexText(const QByteArray& bytes, QString& text);
// The MD5 digest as 32 lower-case hexadecimal characters.
QString GetMd5Hex(const QByteArray& bytes);
// Appends the formatted text and a blank to "lighttestdata.txt" in the
// configuration folder (emptied at the first call of a run).
void LightTestDataLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The multi-IR tube layout the tube texts read (filled by the multi-IR test page).
struct TUBESIDE {
    int nFirst;
    int nLast;
    int nPcbNum;             // at most 10
    int anPcbFirst[10];
    int anPcbLast[10];
};
struct TUBELAYOUT {
    TUBESIDE astSide[4];
    int nMirroring;          // 0 none, 1 or 2
};
extern TUBELAYOUT g_stTubeLayout;
// The 60 value tables (tube index -> value) of the multi-IR test.
int GetTubeTableValue(int table, int tube);
void SetTubeTableValue(int table, int tube, int value);

struct TUBEERRINFO {
    int nTube;
    int nRefNo;     // printed after text 560; selects one of the 60 value tables
    int nAD;
    unsigned char byFlag;
    QString strText;
};
void GetTubePosText(int tube, QString& text);
void GetTubeErrDetailText(TUBEERRINFO& record);

// The calibration reminder: the warning box (text 160) when a connected board
// is not calibrated, unless a burn page, the multi-IR test or the remote
// diagnosis runs, or the board's handshake said it calibrates itself.
void GUI_NoticeIfNotCalibrate();
