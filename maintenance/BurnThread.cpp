// The burn tool's worker thread (see BurnThread.h).
#include "maintenance/BurnThread.h"

#include "store/Log.h"
#include "boardservices/BurnSequences.h"

#include <cstring>
#include <vector>

// Runs one device operation of the burn window on a worker thread. The constructors store the
// inputs for one kind of operation, run() passes them to the burn function that fits the operation
// and the protocol, and then the thread idles in its event loop. Outcomes are not returned here,
// so an unknown operation is merely logged.
MyThread::MyThread(int nOperation, int nProtocol) : m_nOperation(nOperation), m_nProtocol(nProtocol) {
    memset(&m_stBurnBlock, 0, sizeof(m_stBurnBlock));
    memset(m_abyPrivateImage, 0, sizeof(m_abyPrivateImage));
}

MyThread::MyThread(int nOperation, int nProtocol, char* pFwVersion, BOARDINFO* pBoardInfo)
    : MyThread(nOperation, nProtocol) {
    // Both pointers are handed to the connect call on the worker thread, so the caller must keep
    // the buffers alive until the thread has finished.
    m_pFwVersion = pFwVersion;
    m_pBoardInfo = pBoardInfo;
}

MyThread::MyThread(int nOperation, int nProtocol, const QByteArray& app, const BURNCONFIGBLOCK& block,
                   const uint8_t aPrivateImage[BURN_PRIVATE_IMAGE_LEN], int nBurnFlags)
    : MyThread(nOperation, nProtocol) {
    m_nBurnFlags = nBurnFlags;
    m_baApp = app;
    m_stBurnBlock = block;
    memcpy(m_abyPrivateImage, aPrivateImage, sizeof(m_abyPrivateImage));
}

MyThread::MyThread(int nOperation, int nProtocol, const QString& serial) : MyThread(nOperation, nProtocol) {
    m_strSerial = serial;
}

void MyThread::RunOperation() {
    const char* fn = "MyThread::run";
    DebugLog(LOG_GUI, fn, 6, "operation:%d protocol:%d", m_nOperation, m_nProtocol);
    const bool fw = m_nProtocol == kBurnProtocolFW, fu = m_nProtocol == kBurnProtocolFU;
    switch (m_nOperation) {
    case kBurnOpConnect:
        if (fw) FW_ConnectDevice(m_pFwVersion, m_pBoardInfo);
        else if (fu) FU_ConnectDevice(m_pFwVersion, m_pBoardInfo);
        break;
    case kBurnOpDisconnect:
        // One disconnect serves both protocols.
        FW_DisConnectDevice();
        break;
    case kBurnOpBurn: {
        const std::vector<uint8_t> app(m_baApp.begin(), m_baApp.end());
        BOARDINFO priv;
        // Copies sizeof(BOARDINFO) bytes, so the image must be at least as long as the record.
        memcpy(&priv, m_abyPrivateImage, sizeof(priv));
        if (fw) {
            FW_BurnToDevice(m_nBurnFlags, app, m_stBurnBlock.stBoardInfo, priv, m_stBurnBlock.stKeyInfo);
        } else if (fu) {
            // Held just for the length of the blocking call.
            g_com_nFuBurnBusy = 1;
            FU_BurnToDevice(m_nBurnFlags, app, m_stBurnBlock.stCommInfo, priv);
            g_com_nFuBurnBusy = 0;
        }
        break;
    }
    case kBurnOpSerial: {
        const QByteArray sn = m_strSerial.toUtf8();
        if (fw) FW_BurnSNToDevice(sn.constData());
        else if (fu) FU_BurnSNToDevice(sn.constData());
        break;
    }
    default:
        DebugLog(LOG_GUI, fn, 3, "unknown operation %d", m_nOperation);
        break;
    }
}

void MyThread::run() {
    RunOperation();
    // A quit() that arrives during the operation is remembered, and exec() then returns at once.
    exec();
}
