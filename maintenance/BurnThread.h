#pragma once
// MyThread: one device operation of the burn tool window off the GUI thread
// (0 connect, 1 disconnect, 2 burn, 3 serial-number burn) in one of the two
// burn protocols (1 FW, 2 FU). The called burn function leaves its outcome in
// its result variable (-1 while it runs), which the window polls; the thread
// then waits in its event loop until the window calls quit().
#include "boardservices/CentralCtrl.h"
#include "maintenance/BurnBlock.h"
#include "maintenance/BurnFiles.h"

#include <QByteArray>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>

// An FU burn sets g_com_nFuBurnBusy (boardservices/CentralCtrl.h) while it
// owns the HID board.

enum { kBurnOpConnect = 0, kBurnOpDisconnect = 1, kBurnOpBurn = 2, kBurnOpSerial = 3 };
enum { kBurnProtocolFW = 1, kBurnProtocolFU = 2 };

class MyThread : public QThread {
    Q_OBJECT
public:
    // plain form: disconnect
    MyThread(int nOperation, int nProtocol);
    // connect form: the window's 32-byte version buffer and record (not owned)
    MyThread(int nOperation, int nProtocol, char* pFwVersion, BOARDINFO* pBoardInfo);
    // burn form: everything by value
    MyThread(int nOperation, int nProtocol, const QByteArray& app, const BURNCONFIGBLOCK& block,
             const uint8_t aPrivateImage[BURN_PRIVATE_IMAGE_LEN], int nBurnFlags);
    // serial form
    MyThread(int nOperation, int nProtocol, const QString& serial);

    // The operation itself, without the event loop (run = this, then exec()).
    void RunOperation();

protected:
    void run() override;

private:
    int m_nBurnFlags = 0;
    QByteArray m_baApp;
    BURNCONFIGBLOCK m_stBurnBlock;
    uint8_t m_abyPrivateImage[BURN_PRIVATE_IMAGE_LEN];
    int m_nOperation;
    int m_nProtocol;
    char* m_pFwVersion = nullptr;
    BOARDINFO* m_pBoardInfo = nullptr;
    QString m_strSerial;
};
