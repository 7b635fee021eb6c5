// Frames of the integrated machine's peripherals, byte for byte: the NFC
// reader's writes and card messages, the projector codes, the control panel
// and the access-point module.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "boardservices/AccessPoint.h"
#include "boardservices/ControlPanel.h"
#include "boardservices/DeviceAnnounce.h"
#include "boardservices/NfcReader.h"
#include "devices/EMCom.h"
#include "support/HexBytes.h"
#include "support/TestEnv.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>

namespace {
typedef std::vector<uint8_t> BYTES;

// Gives exactly n bytes: shorter text is padded with zeros, longer text is cut, and text of n
// characters has no terminator. "classroom-7" with n = 32 is 11 characters and 21 zeros.
BYTES Field(const char* text, size_t n) {
    BYTES b(n, 0);
    memcpy(b.data(), text, strnlen(text, n));
    return b;
}
BYTES Cat(std::initializer_list<BYTES> parts) {
    BYTES out;
    for (const BYTES& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

APINFO SampleAP() {
    APINFO a;
    // The frames carry whole fixed-size fields, so the bytes behind each string must be zero for
    // the byte-for-byte comparison to hold.
    memset(&a, 0, sizeof(a));
    strcpy(a.ssid, "classroom-7");
    strcpy(a.pwd, "s3cret!pw");
    strcpy(a.IP, "192.168.8.20");
    strcpy(a.ndef, "vxo://board");
    strcpy(a.ssid_5G, "classroom-7-5G");
    strcpy(a.pwd_5G, "5Gs3cret");
    return a;
}
}  // namespace

// A frame is 7E, a length byte, 00, 7A, the type, the content and CE. The length byte is the
// frame's size less 2: a 32-byte field makes 7 + 32 + 1 = 40 bytes and 0x26 (38), the 42-byte
// local field makes 50 and 0x30 (48), and the commit frame without content makes 6 and 04. Field
// frames also have an ASCII digit and a colon (3A) before the text.
TEST(NfcFrames, AccessPointFramesCarryTagAndField) {
    const APINFO a = SampleAP();
    struct ROW { unsigned char type; BYTES expect; } rows[] = {
        {NFC_TYPE_SSID, Cat({HexBytes("7E 26 00 7A 65 30 3A"), Field("classroom-7", 32), HexBytes("CE")})},
        {NFC_TYPE_PWD, Cat({HexBytes("7E 26 00 7A 66 31 3A"), Field("s3cret!pw", 32), HexBytes("CE")})},
        {NFC_TYPE_SSID5G, Cat({HexBytes("7E 26 00 7A 68 37 3A"), Field("classroom-7-5G", 32), HexBytes("CE")})},
        {NFC_TYPE_PWD5G, Cat({HexBytes("7E 26 00 7A 69 38 3A"), Field("5Gs3cret", 32), HexBytes("CE")})},
        // local address immediately followed by the NDEF text, 42 bytes
        {NFC_TYPE_LOCAL, Cat({HexBytes("7E 30 00 7A 67 32 3A"), Field("192.168.8.20vxo://board", 42), HexBytes("CE")})},
        {NFC_TYPE_COMMIT, HexBytes("7E 04 00 7A 6F CE")},
    };
    for (const ROW& r : rows) {
        unsigned char out[64];
        const int n = NFC_BuildAPFrame(r.type, a, out);
        ASSERT_EQ(n, static_cast<int>(r.expect.size())) << std::hex << int(r.type);
        EXPECT_EQ(BYTES(out, out + n), r.expect) << std::hex << int(r.type);
    }
    unsigned char out[64];
    // 0x6A follows the last field type, 0x69, and has no frame: the builder answers -1.
    EXPECT_EQ(NFC_BuildAPFrame(0x6A, a, out), -1);
}

TEST(NfcFrames, LocalAddressAndNdefAreCutAt42Bytes) {
    APINFO a = SampleAP();
    strcpy(a.IP, "192.168.100.200");                       // 15
    strcpy(a.ndef, "0123456789abcdef0123456789abcdef");     // 32: together 47
    unsigned char out[64];
    // The filler shows how far the builder writes. The frame ends at index 49, so index 50 must
    // still hold 0xEE.
    memset(out, 0xEE, sizeof(out));
    ASSERT_EQ(NFC_BuildAPFrame(NFC_TYPE_LOCAL, a, out), 50);
    // The 15 address characters leave 42 - 15 = 27 for the NDEF text, which therefore stops at the
    // "a" of its second run. The length stays fixed, so CE keeps its place at index 49.
    EXPECT_EQ(BYTES(out + 7, out + 49), Field("192.168.100.2000123456789abcdef0123456789a", 42));
    EXPECT_EQ(out[49], 0xCE);
    EXPECT_EQ(out[50], 0xEE);  // nothing written behind the frame
}

// The frame adds 6 bytes to the data, and its length byte is the data length plus 4: 3 data bytes
// give 9 and 07. The largest data length is 124, for a frame of 130 bytes; 125 is refused. Null
// data is accepted with length 0 but refused with a positive length.
TEST(NfcFrames, DataWriteLengths) {
    const unsigned char data[130] = {1, 2, 3};
    unsigned char out[140];
    EXPECT_EQ(NFC_BuildWriteFrame(0x93, data, 3, out), 9);
    EXPECT_EQ(BYTES(out, out + 9), HexBytes("7E 07 00 7A 93 01 02 03 CE"));
    EXPECT_EQ(NFC_BuildWriteFrame(0x92, nullptr, 0, out), 6);  // a slot of length 0: 6 bytes
    EXPECT_EQ(BYTES(out, out + 6), HexBytes("7E 04 00 7A 92 CE"));
    EXPECT_EQ(NFC_BuildWriteFrame(0x91, data, 124, out), 130);
    EXPECT_EQ(NFC_BuildWriteFrame(0x91, data, 125, out), -1);
    EXPECT_EQ(NFC_BuildWriteFrame(0x91, data, -1, out), -1);
    EXPECT_EQ(NFC_BuildWriteFrame(0x91, nullptr, 2, out), -1);
}

TEST(NfcFrames, ProjectorSlotsGoByName) {
    PROJECTORDEVINFO p;
    memset(&p, 0, sizeof(p));
    p.ucSerialLen = 6;
    p.ucCheckBit = 0; p.ucLenBit = 8; p.ucStopBit = 1;
    // 9600 is 0x2580, stored low byte first. The third baud byte stays 0 from the memset and still
    // belongs to the six-byte serial slot, which reads ucCheckBit, ucLenBit, ucStopBit and then
    // the baud bytes.
    p.aucBaudrate[0] = 0x80; p.aucBaudrate[1] = 0x25;  // 9600
    // Power off and power on get codes of different lengths, so a mix-up of the two slots shows in
    // both the size and the bytes. The RGB slot is left at length 0 and has to come back as an
    // empty slot, not as an error.
    p.stPowerOff = {2, {0xAA, 0x0F}};
    p.stPowerOn = {3, {0xAA, 0x01, 0x02}};
    p.stHDMInput = {1, {0x48}};
    p.stECOECO = {40, {0x11}};  // a length byte above 31
    struct ROW { unsigned char type; BYTES expect; } rows[] = {
        {NFC_TYPE_PJT_SERIAL, HexBytes("00 08 01 80 25 00")},
        {NFC_TYPE_PJT_POWERON, HexBytes("AA 01 02")},
        {NFC_TYPE_PJT_POWEROFF, HexBytes("AA 0F")},
        {NFC_TYPE_PJT_RGB, {}},
        {NFC_TYPE_PJT_HDMI, HexBytes("48")},
    };
    for (const ROW& r : rows) {
        const unsigned char* d = nullptr;
        const int n = NFC_ProjectorSlot(p, r.type, &d);
        ASSERT_EQ(n, static_cast<int>(r.expect.size())) << std::hex << int(r.type);
        EXPECT_EQ(BYTES(d, d + n), r.expect) << std::hex << int(r.type);
    }
    const unsigned char* d = nullptr;
    EXPECT_EQ(NFC_ProjectorSlot(p, NFC_TYPE_PJT_ECO_ECO, &d), 31);  // cut, never past the slot
    // The result points into the caller's record and is no copy, so it is valid as long as that
    // record is.
    EXPECT_EQ(d, &p.stECOECO.code[0]);
    EXPECT_EQ(NFC_ProjectorSlot(p, 0x9A, &d), -1);
    EXPECT_EQ(NFC_ProjectorSlot(p, 0x90, &d), -1);
}

TEST(NfcFrames, ControlFrame) {
    unsigned char f[7];
    NFC_BuildCtrlFrame(0xA1, 0x05, f);
    // Seven bytes in all, so the length byte is 7 - 2 = 5; the two arguments stand at index 4 and
    // 5.
    EXPECT_EQ(BYTES(f, f + 7), HexBytes("7E 05 00 7A A1 05 CE"));
}

// Card messages through NFCCOM_ProcessData: the type frame sets the reader
// type; a card frame starts the application with its text.
class NfcCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.UseInProcess();
        g_nDebugLevel = 8;
        // With this setting and a program that does not exist, a start shows up as a command line
        // in the log, which Starts counts, without a real application coming up.
        g_nHowToStartApp = 1;
        snprintf(g_szAppPath, CFG_PATH_SIZE, "%s", "/nonexistent/whiteboard-app");
        // The reader type and the card text are globals that keep the values of the previous test.
        g_com_nNfcType = 0;
        memset(g_com_szNfcCardId, 0, sizeof(g_com_szNfcCardId));
    }
    void TearDown() override { CloseLogFiles(); }
    int Starts(const char* text) {
        CloseLogFiles();
        const QString pub = ReadTextFile(m_env.UserConfigDir() + "/debug_pub.txt");
        // The closing bracket ends the match, so a card text that merely begins with the wanted
        // one is not counted.
        return pub.count(QString("-nfcstr %1]").arg(text));
    }
    // Two frames back to back: the type frame of 7 bytes with the reader type at index 5, then the
    // card frame of 5 + 32 + 1 = 38 bytes. That makes 45 bytes, with the card text at index 12 to
    // 43. The card frame's length byte 0x24 is 36, again its size less 2.
    static BYTES Message(int readerType, const char* text) {
        return Cat({HexBytes("7E 05 00 FA 60"), BYTES{static_cast<uint8_t>(readerType)}, HexBytes("CE 7E 24 00 FA 61"),
                    Field(text, 32), HexBytes("CE")});
    }
    CTestEnv m_env;
};

TEST_F(NfcCardTest, WholeMessageStartsTheApplicationOnce) {
    const BYTES m = Message(2, "CARD-0042");
    ASSERT_EQ(m.size(), 45u);
    EXPECT_EQ(NFCCOM_ProcessData(nullptr, m.data(), static_cast<int>(m.size())), 1);
    EXPECT_EQ(g_com_nNfcType.load(), 2);
    EXPECT_STREQ(g_com_szNfcCardId, "CARD-0042");
    EXPECT_EQ(Starts("CARD-0042"), 1);
}

TEST_F(NfcCardTest, ReaderTypeOneNeverStartsTheApplication) {
    const BYTES m = Message(1, "CARD-0001");
    EXPECT_EQ(NFCCOM_ProcessData(nullptr, m.data(), 45), 1);
    EXPECT_EQ(g_com_nNfcType.load(), 1);
    // The type frame in front is evaluated first: type 1 is stored, and the card frame behind it
    // then neither sets the card text nor starts the application.
    EXPECT_STREQ(g_com_szNfcCardId, "");
    EXPECT_EQ(Starts("CARD-0001"), 0);
}

TEST_F(NfcCardTest, CardTextIsCutAt31AndShortMessagesAreSafe) {
    BYTES m = Message(0, "");
    // Fills the whole 32-byte text field and leaves the CE at index 44, so the reader of the text
    // finds no terminator inside the field. The stored card text is 31 characters and its own zero
    // byte.
    for (int i = 0; i < 32; ++i) m[12 + i] = static_cast<uint8_t>('A' + i % 26);  // no zero byte
    EXPECT_EQ(NFCCOM_ProcessData(nullptr, m.data(), 45), 1);
    EXPECT_EQ(strlen(g_com_szNfcCardId), 31u);
    // truncated messages: read only what is there
    struct ROW { int count; int result; } rows[] = {{0, -1}, {4, -1}, {5, 1}, {7, 1}, {12, 1}, {13, 1}, {20, 1}};
    // Fewer than 5 bytes give -1; from 5 on the result is 1 although the message is incomplete, so
    // 1 does not mean that a card was read. The counts cut at different places: 5 is before the
    // reader type, 7 after the type frame, 12 before the card text, 13 and 20 inside it.
    for (const ROW& r : rows) {
        BYTES cut(m.begin(), m.begin() + r.count);
        cut.shrink_to_fit();  // the sanitizer sees a read behind the count
        EXPECT_EQ(NFCCOM_ProcessData(nullptr, cut.empty() ? nullptr : cut.data(), r.count), r.result) << r.count;
    }
    // a card frame on its own (no type frame in front)
    const BYTES card = Cat({HexBytes("7E 24 00 FA 61"), Field("SOLO", 32), HexBytes("CE")});
    // No type frame comes with this card, so the type from earlier decides; with 1 left here the
    // card would be ignored.
    g_com_nNfcType = 0;
    EXPECT_EQ(NFCCOM_ProcessData(nullptr, card.data(), static_cast<int>(card.size())), 1);
    EXPECT_STREQ(g_com_szNfcCardId, "SOLO");
}

// With reader type 0 a request is turned down at once: the start returns 1 and the status reads 2.
// With type 2 the start returns 0 and the status reads 1. The projector's data is handed on
// through the global g_com_stPjtInfo.
TEST(NfcRequests, StartFunctionsReportNoReader) {
    g_nNFCDeviceType = 0;
    PROJECTORINFO p;
    memset(&p.dev, 0, sizeof(p.dev));
    strcpy(p.dev.szName, "PJ-1");
    EXPECT_EQ(SetProjectorParamToNFC_Start(&p), 1);
    EXPECT_EQ(GetProjectorParamToNFCStatus(), 2);
    EXPECT_EQ(SetAPInfoToNFC_Start(nullptr), 1);
    EXPECT_EQ(GetAPInfoToNFCStatus(), 2);
    g_nNFCDeviceType = 2;
    EXPECT_EQ(SetProjectorParamToNFC_Start(&p), 0);
    EXPECT_EQ(GetProjectorParamToNFCStatus(), 1);
    EXPECT_STREQ(g_com_stPjtInfo.szName, "PJ-1");
    EXPECT_EQ(SetAPInfoToNFC_Start(nullptr), 0);
    EXPECT_EQ(GetAPInfoToNFCStatus(), 1);
    g_nNFCDeviceType = 0;
    // The request states are globals as well; they go back to -1 so that no request from here is
    // left for a later test.
    g_com_nSavePjtInfoStatus = -1;
    g_com_nSaveAPInfoToNfcStatus = -1;
}

// The results tell two failures apart: -1 for arguments that are refused, 1 for an exchange that
// could not be carried out.
TEST(NfcRequests, ExchangesRefuseMissingArguments) {
    unsigned char f[7] = {0x7E, 0x05, 0x00, 0x7A, 0xA1, 0x04, 0xCE}, a[7];
    COMDevice dev;
    EXPECT_EQ(NFCCOM_Control(nullptr, f, 7, a), -1);
    EXPECT_EQ(NFCCOM_Control(&dev, nullptr, 7, a), -1);
    EXPECT_EQ(NFCCOM_Control(&dev, f, -1, a), -1);
    EXPECT_EQ(NFCCOM_Control(&dev, f, 7, a), 1);  // port not open: the write fails
    EXPECT_EQ(NFCCOM_CheckRspData(nullptr, 0x65), -1);
    EXPECT_EQ(NFCCOM_Write(nullptr, 0x91, f, 1), -1);
    // One byte over the 124 that NFC_BuildWriteFrame takes: refused with -1, although the closed
    // port alone would also have made the write fail.
    EXPECT_EQ(NFCCOM_Write(&dev, 0x91, f, 125), -1);
    EXPECT_EQ(NFCCOM_WriteAP(nullptr, 0x65), -1);
    // With a device given, an unknown type ends in 1 here, not in the -1 of NFC_BuildAPFrame.
    EXPECT_EQ(NFCCOM_WriteAP(&dev, 0x6A), 1);
    EXPECT_EQ(NFCCOM_SaveAPInfo(nullptr), -1);
    EXPECT_EQ(NFCCOM_SaveProjectorInfo(&dev, nullptr), -1);
    EXPECT_EQ(NFCCOM_ProcessData(nullptr, nullptr, 45), -1);
}

TEST(PanelFrames, FrameAndHandshakeAnswers) {
    unsigned char f[11];
    PANEL_BuildFrame(0x31, f);
    EXPECT_EQ(f[0], 0x7F);
    EXPECT_EQ(f[1], 0x08);
    EXPECT_EQ(f[2], 0x99);
    EXPECT_EQ(f[8], 0x01);
    EXPECT_EQ(f[9], 0x31);
    EXPECT_EQ(f[10], 0xCF);
    unsigned char g[11];
    PANEL_BuildFrame(0x16, g);
    // Only the command at index 9 depends on the argument; index 3 to 7 hold the identity.
    EXPECT_EQ(BYTES(f + 3, f + 8), BYTES(g + 3, g + 8));  // the same identity in every frame
    EXPECT_EQ(g[9], 0x16);
    // An answer has 12 bytes: byte 9 must be 31 as in the request, byte 10 is the id that is
    // returned, and byte 11 is the end mark CF. Its length byte is 09 where the 11-byte request
    // has 08, in both cases the size less 3.
    struct ROW { const char* hex; int ok; int id; } rows[] = {
        {"7F 09 99 00 00 00 00 00 01 31 05 CF", 1, 5},
        {"7F 09 99 00 00 00 00 00 01 30 05 CF", 0, -1},  // byte 9 wrong
        {"7E 09 99 00 00 00 00 00 01 31 05 CF", 0, -1},  // lead wrong
        {"7F 09 99 00 00 00 00 00 01 31 05 CE", 0, -1},  // end wrong
        {"7F 09 99 00 00 00 00 00 01 31 05", 0, -1},     // 11 bytes
    };
    for (const ROW& r : rows) {
        const BYTES a = HexBytes(r.hex);
        // Preset to -1 to show that a refused answer leaves the caller's id untouched.
        int id = -1;
        EXPECT_EQ(PANEL_IsHandshakeAnswer(a.data(), static_cast<int>(a.size()), &id), r.ok) << r.hex;
        EXPECT_EQ(id, r.id) << r.hex;
    }
}

TEST(PanelFrames, CommandsWithAnotherHeadAreRefusedUnopened) {
    unsigned char a[12];
    // One frame has the wrong second byte (09 instead of 08), the other the wrong lead (7E instead
    // of 7F); the rest follows the layout of PANEL_BuildFrame.
    const BYTES rows[] = {HexBytes("7F 09 99 00 00 00 00 00 01 16 CF"), HexBytes("7E 08 99 00 00 00 00 00 01 16 CF")};
    for (const BYTES& f : rows) EXPECT_EQ(SendCtrlCmdToPanel_Start(f.data(), a), -1);
    EXPECT_EQ(PanelCOM_Scan(nullptr), -1);
    EXPECT_EQ(PanelCOM_HandShake(nullptr, nullptr), -1);
    EXPECT_EQ(PanelCOM_Control(nullptr, a, 11, a), -1);
}

TEST(ApFrames, SetGetAndAnswers) {
    unsigned char v[36] = {0};
    memcpy(v, "internet.sh", 11);
    unsigned char f[41];
    AP_BuildSetFrame(AP_INDEX_EXECUTE, v, f);
    // 4 bytes of head, 36 of value and the end mark 6F make 41; the length byte 0x27 is 39, the
    // size less 2. The value goes out at full width with its zeros. A get frame has no value: 5
    // bytes and length 03.
    EXPECT_EQ(BYTES(f, f + 41), Cat({HexBytes("7E 27 03 01"), Field("internet.sh", 36), HexBytes("6F")}));
    unsigned char g[5];
    AP_BuildGetFrame(AP_INDEX_SSID5G, g);
    EXPECT_EQ(BYTES(g, g + 5), HexBytes("7E 03 02 04 6F"));
    // The third byte tells the answers apart, 30 for the acknowledgement of a set and 20 for the
    // answer to a get. Both need the lead 7E and the full 41 bytes.
    struct ROW { BYTES frame; int ack; int answer; } rows[] = {
        {Cat({HexBytes("7E 27 30 02"), BYTES(37, 0)}), 1, 0},
        {Cat({HexBytes("7E 27 20 02"), BYTES(37, 0)}), 0, 1},
        {Cat({HexBytes("7D 27 20 02"), BYTES(37, 0)}), 0, 0},
        {Cat({HexBytes("7E 27 20 02"), BYTES(36, 0)}), 0, 0},  // 40 bytes
    };
    for (const ROW& r : rows) {
        EXPECT_EQ(AP_IsSetAck(r.frame.data(), static_cast<int>(r.frame.size())), r.ack);
        EXPECT_EQ(AP_IsGetAnswer(r.frame.data(), static_cast<int>(r.frame.size())), r.answer);
    }
}

TEST(Announce, DatagramAndTestAddress) {
    unsigned char d[ANNOUNCE_LEN];
    // Layout of the 64 bytes: the 10-character mark, 10 zeros, the second argument as four bytes
    // low byte first, the name in 36 bytes, and the port in four bytes low byte first. 8487 is
    // 0x2127, hence 27 21 00 00.
    DeviceAnnounce_Build(d, 1, "kolta-vex", 8487);
    EXPECT_EQ(BYTES(d, d + 10), Field("tessdevice", 10));
    EXPECT_EQ(BYTES(d + 10, d + 20), BYTES(10, 0));
    EXPECT_EQ(BYTES(d + 20, d + 24), HexBytes("01 00 00 00"));
    EXPECT_EQ(BYTES(d + 24, d + 60), Field("kolta-vex", 36));
    EXPECT_EQ(BYTES(d + 60, d + 64), HexBytes("27 21 00 00"));
    // Without the variable the multicast default applies. A value is taken only as a numeric
    // 127.x.x.x address, a colon and a port from 1 to 65535 with nothing behind it; a host name
    // such as localhost is refused too.
    struct ROW { const char* env; bool ok; const char* host; int port; } rows[] = {
        {nullptr, true, "239.255.255.250", 8999},
        {"127.0.0.1:5000", true, "127.0.0.1", 5000},
        {"127.9.8.7:1", true, "127.9.8.7", 1},
        {"192.168.1.5:5000", false, "", 0},   // outside loopback: refused
        {"127.0.0.1", false, "", 0},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:70000", false, "", 0},
        {"localhost:5000", false, "", 0},
        {"127.0.0.1:50x", false, "", 0},
    };
    for (const ROW& r : rows) {
        // The environment changes between rows within one process, so the destination has to be
        // worked out anew on each call.
        if (r.env) setenv("TOUCHHUB_ANNOUNCE_ADDR", r.env, 1);
        else unsetenv("TOUCHHUB_ANNOUNCE_ADDR");
        bool refused = false;
        const sockaddr_in a = DeviceAnnounce_Destination(&refused);
        EXPECT_EQ(!refused, r.ok) << (r.env ? r.env : "-");
        if (r.ok) {
            char host[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &a.sin_addr, host, sizeof(host));
            EXPECT_STREQ(host, r.host);
            EXPECT_EQ(ntohs(a.sin_port), r.port);
        }
    }
    // The environment belongs to the whole test process; a value left here would redirect later
    // announcements.
    unsetenv("TOUCHHUB_ANNOUNCE_ADDR");
}
