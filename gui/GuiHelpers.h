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

// The current multi-IR record: the layout of the frame under test, written
// only by the multi-IR test window and read by its views and the tube texts
// (all zero at start); and its mirroring (0..3).
struct MULTIIRTYPEINFO;
extern MULTIIRTYPEINFO g_gui_stCurMultiIRInfo;
extern int g_gui_nMultiIRMirror;

// Where an emitter id sits on the current record: the side whose emitter
// range holds it (bottom, right, top, left: first match) and on that side the
// last PCB whose range holds it, as "<side> <pcb> PCB <position>" in the
// texts 555-558, 559, 576, 579 (PCB and position -1 when no PCB holds it).
// An id outside every side leaves text unchanged.
void GetTubePosText(int nSendId, QString& text);
// One fault line: receiver, emitter, the side as seen through the mirroring,
// PCB and position, and the value: with nLive 1 the emitter's latest value
// from the receiver's value table, else nValue. An id outside every side
// leaves *pText unchanged.
void GetTubeErrDetailText(int nSendId, int nRecvId, int nValue, int nLive, QString* pText);

// The calibration reminder: the warning box (text 160) when a connected board
// is not calibrated, unless a burn page, the multi-IR test or the remote
// diagnosis runs, or the board's handshake said it calibrates itself.
void GUI_NoticeIfNotCalibrate();
// The warning box "not calibrated" itself (text 160), unless it is already shown.
void Gui_ShowNotCalibratedBox();

// The instance lock taken (Folders_TakeRunLock): 0 when this is the only
// running instance; 1 when this start must end (another instance runs: the
// warning box, texts 671 and 476; or the lock cannot be made).
int check_app_run();
