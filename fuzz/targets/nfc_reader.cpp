// The NFC reader's side of its port: the 45-byte messages the reader thread
// takes (bytes before a 7E dropped, one wait in short slices) and hands to
// NFCCOM_ProcessData, and the 7-byte answers of a control exchange, a data
// write and an access-point write, all read from the same stream.
// Input: byte 0 bits 0-5: chunk seed of the port; bit 6: a reader of type 1
// (never starts the application); bit 7: the port hangs up after the last
// byte; the rest is what the reader sends.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "boardservices/NfcReader.h"

TOUCHHUB_FUZZ_TARGET(nfc_reader) {
    if (size < 1) return 0;
    CFuzzDevScope scope;
    const uint8_t flags = data[0];
    scope.World().serial.Load(data + 1, size - 1, flags & 0x3F, (flags & 0x80) != 0);
    g_nHowToStartApp = 0;  // a card's text goes nowhere
    g_com_nNfcType = (flags & 0x40) ? 1 : 0;
    COMDevice dev;
    if (dev.OpenCom("/dev/ttyFUZZ0", 115200) != 1) return 0;
    const unsigned char ctrl[NFC_CTRL_LEN] = {0x7E, 0x05, 0x00, 0x7A, 0xA1, 0x04, 0xCE};
    unsigned char answer[NFC_ANSWER_LEN];
    (void)NFCCOM_Control(&dev, ctrl, NFC_CTRL_LEN, answer);
    const unsigned char code[3] = {0xAA, 0x01, 0x02};
    (void)NFCCOM_Write(&dev, NFC_TYPE_PJT_POWERON, code, 3);
    (void)NFCCOM_WriteAP(&dev, NFC_TYPE_PWD);
    unsigned char msg[NFC_MESSAGE_LEN];
    for (int i = 0; i < 64; ++i) {
        if (NFCCOM_ReadMessage(&dev, msg, NFC_MESSAGE_WAIT_MS) != NFC_MESSAGE_LEN) break;
        (void)NFCCOM_ProcessData(&dev, msg, NFC_MESSAGE_LEN);
    }
    dev.CloseCom();
    return 0;
}
