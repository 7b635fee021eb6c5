// Building the burn block from a board-information record (layout in BurnBlock.h).
#include "maintenance/BurnBlock.h"

#include "store/BoardInfoFile.h"
#include "store/Log.h"
#include "pipeline/HotkeyStrip.h"

#include <cstring>

// Turns one board-information record into the burn block: the record itself, the key layout worked
// out from its strip end points, and a second, checksummed form of the same settings. It can also
// list a record as text lines. BurnBlock_FromFile reads a record from disk and hands it to
// BurnBlock_FromRecord, which fills a local block in a fixed order, because the second form takes
// data from the key layout and its checksum has to come last. Nothing is kept between calls, and a
// null output pointer makes the builder return at once.
void BurnBlock_FromRecord(const BOARDINFO& record, BURNCONFIGBLOCK* pOut) {
    const char* fn = "FirmUpgrade::ReadFileContentConfig";
    if (!pOut) return;
    BURNCONFIGBLOCK block;
    memset(&block, 0, sizeof(block));
    // The record is copied first and only the copy is read from here on, so the caller may even
    // pass a record that lies inside *pOut.
    block.stBoardInfo = record;
    const BOARDINFO& b = block.stBoardInfo;
    // The key layout: the template named by nExpressKey placed on the six strip end points.
    int points[12] = {b.nHotLX0, b.nHotLY0, b.nHotLX1, b.nHotLY1, b.nHotRX0, b.nHotRY0,
                      b.nHotRX1, b.nHotRY1, b.nHotBX0, b.nHotBY0, b.nHotBX1, b.nHotBY1};
    Pub_CalNoDriverHotkeyInfo(&block.stKeyInfo, b, points);

    COMMBOARDINFO& c = block.stCommInfo;
    c.BoardType = b.nBoardType;
    memcpy(c.SubType, b.acSubType, sizeof(c.SubType));
    // The length is that of the source field, unlike the neighbouring copies, so SN must be at
    // least as long as szSerialNum. Bytes past the copied part keep the zeros of the memset.
    memcpy(c.SN, b.szSerialNum, sizeof(b.szSerialNum));
    memcpy(c.BomNo, b.acBomNo, sizeof(c.BomNo));
    c.ExpressKey = b.nExpressKey;
    c.LeftHotkeyNum = b.nLeftHotkeyNum;
    c.RightHotkeyNum = b.nRightHotkeyNum;
    c.BottomHotkeyNum = b.nBottomHotkeyNum;
    c.HotkeyWidth = b.nHotkeyWidth;
    c.HotkeyHeight = b.nHotkeyHeight;
    c.HotkeyInterval = b.nHotkeyInterval;
    c.HardkeyNum = b.nHardkeyNum;
    c.KeyType = b.nKeyType;
    c.TouchSopportWidth = b.cTouchWidthSupport;
    c.DeviceType = b.cDeviceType;
    c.uartmsgsupport = b.cUartMsgSupport;
    c.screenleft = b.sScreenLeft;
    c.screenright = b.sScreenRight;
    c.screentop = b.sScreenTop;
    c.screenbottom = b.sScreenBottom;
    c.x10distance = b.sX10mmDistance;
    c.y10distance = b.sY10mmDistance;
    // One copy moves all twelve strip coordinates, 12 * 4 = 48 bytes. Both structures must
    // therefore keep them adjacent and in the same order, from LX0 to BY1; a field inserted into
    // either run would shift the values behind it.
    memcpy(&c.LX0, &b.nHotLX0, 12 * sizeof(int32_t));
    c.MaxPoints = b.nMaxPoints;
    c.Mirroring = b.nMirroring;
    // Takes stKeyInfo as input, so it has to stay after Pub_CalNoDriverHotkeyInfo; before that
    // call the layout is still all zero.
    Pub_FillCommBrdInfoMixHotkeyInfo(&c, block.stKeyInfo);
    c.kx = b.nNoDriverKx;
    c.ky = b.nNoDriverKy;
    c.xoff = b.nNoDriverXOff;
    c.yoff = b.nNoDriverYOff;
    // Record bytes 208..223 (the controller's port and pin bytes and the
    // second gesture band) go over as they stand.
    memcpy(&c.uartareanum, &b.ucUartAreaNum, 16);
    c.sin[0] = b.ucSinPort;
    c.sin[1] = b.ucSinPin;
    c.ack[0] = b.ucAckPort;
    c.ack[1] = b.ucAckPin;
    c.led[0] = b.ucLedPort;
    c.led[1] = b.ucLedPin;
    c.support = b.ucSupportPen;
    c.reserve = b.ucPenReserve;
    c.MagicNum = COMMBOARDINFO_MAGIC;
    c.uartrcvport = b.ucUartRcvPort;
    c.uartrcvpin = b.ucUartRcvPin;
    c.uartsndport = b.ucUartSndPort;
    c.uartsndpin = b.ucUartSndPin;
    c.xPixelRatio = b.sXPixelRatio;
    c.yPixelRatio = b.sYPixelRatio;
    c.penRange = b.sPenRange;
    c.eraserRange = b.sEraserRange;
    DebugLog(LOG_GUI, fn, 6, "kx[%d], ky[%d], xoffset[%d], yoffset[%d]", c.kx, c.ky, c.xoff, c.yoff);
    c.SumLen = 780;
    // Summed last, because a field changed afterwards would no longer match the checksum. For an
    // empty record only MagicNum adds to the sum: 0xAB + 0xCD = 171 + 205 = 376.
    c.CheckSum = Pub_CheckSumOfCommBoardInfo(c);
    DebugLog(LOG_GUI, fn, 6, "  SumLen:%d", c.SumLen);
    DebugLog(LOG_GUI, fn, 6, "  CheckSum:%u", c.CheckSum);
    memcpy(pOut, &block, sizeof(block));
}

// The record starts zeroed and the block is built whatever the reader returns, so an empty path
// gives -1 together with the block of an empty record. Callers must look at the result to tell
// that block from one that was really read.
int BurnBlock_FromFile(const QString& path, BURNCONFIGBLOCK* pOut) {
    BOARDINFO record;
    memset(&record, 0, sizeof(record));
    int rc = -1;
    if (!path.isEmpty()) rc = GetBoardCommonInfo(0, &record, path.toLocal8Bit().constData(), true);
    BurnBlock_FromRecord(record, pOut);
    return rc;
}

QStringList BurnBlock_RecordLines(const BOARDINFO& r, bool withHotkeyZones) {
    QStringList out;
    // Widening to long long makes one-byte fields print as numbers instead of characters: a byte
    // of 65 comes out as 65, not as A.
    auto num = [&out](const char* key, long long v) { out << QString("%1%2").arg(key).arg(v); };
    auto text = [&out](const char* key, const char* v, size_t cap) {
        // strnlen stops at the field's size, so a text that fills its array without a terminating
        // zero is not read past the end.
        out << QString(key) + QString::fromUtf8(v, static_cast<int>(strnlen(v, cap)));
    };
    num("boardtype=", r.nBoardType);
    text("subtype=", r.acSubType, sizeof(r.acSubType));
    text("serialnum=", r.szSerialNum, sizeof(r.szSerialNum));
    text("bomno=", r.acBomNo, sizeof(r.acBomNo));
    num("devicetype=", r.cDeviceType);
    num("touchwidthsupport=", r.cTouchWidthSupport);
    num("uartmsgsupport=", r.cUartMsgSupport);
    num("screenleft=", r.sScreenLeft);
    num("screenright=", r.sScreenRight);
    num("screentop=", r.sScreenTop);
    num("screenbottom=", r.sScreenBottom);
    num("x10mmdistance=", r.sX10mmDistance);
    num("y10mmdistance=", r.sY10mmDistance);
    num("uartrcvport=", r.ucUartRcvPort);
    num("uartrcvpin=", r.ucUartRcvPin);
    num("uartsndport=", r.ucUartSndPort);
    num("uartsndpin=", r.ucUartSndPin);
    num("uartareanum=", r.ucUartAreaNum);
    num("expresskey=", r.nExpressKey);
    num("lefthotkeynum=", r.nLeftHotkeyNum);
    num("righthotkeynum=", r.nRightHotkeyNum);
    num("bottomhotkeynum=", r.nBottomHotkeyNum);
    num("hotkeywidth=", r.nHotkeyWidth);
    num("hotkeyheight=", r.nHotkeyHeight);
    num("hotkeyinterval=", r.nHotkeyInterval);
    num("hardkeynum=", r.nHardkeyNum);
    num("keytype=", r.nKeyType);
    num("SCRX0=", r.nScrX0);
    num("SCRY0=", r.nScrY0);
    num("SCRX1=", r.nScrX1);
    num("SCRY1=", r.nScrY1);
    if (withHotkeyZones) {
        num("hotLX0=", r.nHotLX0);
        num("hotLY0=", r.nHotLY0);
        num("hotLX1=", r.nHotLX1);
        num("hotLY1=", r.nHotLY1);
        num("hotRX0=", r.nHotRX0);
        num("hotRY0=", r.nHotRY0);
        num("hotRX1=", r.nHotRX1);
        num("hotRY1=", r.nHotRY1);
        num("hotBX0=", r.nHotBX0);
        num("hotBY0=", r.nHotBY0);
        num("hotBX1=", r.nHotBX1);
        num("hotBY1=", r.nHotBY1);
    }
    num("maxpoints=", r.nMaxPoints);
    num("mirroring=", r.nMirroring);
    num("nlport=", r.ucNlPort);
    num("nlpin=", r.ucNlPin);
    num("i2ctype=", r.ucI2cType);
    num("sclport=", r.ucSclPort);
    num("sclpin=", r.ucSclPin);
    num("sdaport=", r.ucSdaPort);
    num("sdapin=", r.ucSdaPin);
    num("supportges=", r.nSupportGes);
    num("gesstartY=", r.nGesStartY);
    num("gesendy=", r.nGesEndY);
    num("sinport=", r.ucSinPort);
    num("sinpin=", r.ucSinPin);
    num("ackport=", r.ucAckPort);
    num("ackpin=", r.ucAckPin);
    num("ledport=", r.ucLedPort);
    num("ledpin=", r.ucLedPin);
    num("supportpen=", r.ucSupportPen);
    num("penreserve=", r.ucPenReserve);
    num("xPixelRatio=", r.sXPixelRatio);
    num("yPixelRatio=", r.sYPixelRatio);
    num("penRange=", r.sPenRange);
    num("eraserRange=", r.sEraserRange);
    num("extranum=", r.nExtraGenParmNum);
    // A count from a file is bounded by the record's room.
    const int extra = r.nExtraGenParmNum < 0 ? 0
                      : r.nExtraGenParmNum > static_cast<int>(sizeof(r.aucExtraGenParm))
                          ? static_cast<int>(sizeof(r.aucExtraGenParm))
                          : r.nExtraGenParmNum;
    // Room for the P lines plus the four nodriver lines that close the list. The extranum line
    // above shows the count as stored, so it can differ from the number of P lines: a stored -5 is
    // listed as -5 and followed by no P line.
    out.reserve(out.size() + extra + 4);
    for (int i = 0; i < extra; ++i)
        out << QLatin1Char('P') + QString::number(i) + QLatin1Char('=') + QString::number(r.aucExtraGenParm[i]);
    num("nodriverkx=", r.nNoDriverKx);
    num("nodriverky=", r.nNoDriverKy);
    num("nodriverxoff=", r.nNoDriverXOff);
    num("nodriveryoff=", r.nNoDriverYOff);
    return out;
}
