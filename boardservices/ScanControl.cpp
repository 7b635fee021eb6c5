/*
 * Ties the board services to the layers below and starts or stops the scans as a group. The hooks
 * must be installed before a scan starts, because the lower layers reach the panel and reader code
 * only through them.
 */
#include "boardservices/ScanControl.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "boardservices/CentralCtrl.h"
#include "boardservices/ControlPanel.h"
#include "boardservices/SmartPenScan.h"
#include "devices/DeviceScan.h"
#include "devices/EMCom.h"
#include "devices/VXOWireless.h"
#include "pipeline/DisconnectHook.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/PubData.h"
#include "pipeline/ShareMemory.h"
#include "pipeline/SocketServer.h"

void BoardServices_Install() {
    DeviceScan_SetPanelScan(PANELCOMDEV_Scan);
    EMCom_SetNfcReaderFns(NFCCOM_ProcThread, StartServiceThread, StartCentralCtrlSocketServiceThread);
    Pub_SetDisconnectHook(VXOWireless_BoardDisconnected);
}

void PubExit() {
    DebugLog(LOG_PUB, "PubExit", 6, "  PubExit");
    CentralCtrl_Quit();
    if (Pub_IsPartnerEdition()) ReleaseShareMemory();
    DeinitCommBoardInfoSharedMemory();
}

// Only the socket thread's result is reported; the scans before it start without a check here.
int Pub_StartScan() {
    DeviceScan_Start();
    if (g_stCfgSmartPen.scan == 1) SmartPenDeviceScan_Start();
    IntegratedMachineCentralCtrlDeviceScan_Start();
    return StartSocketThread();
}

// Board threads are stopped last, after the scans that could start new ones.
void Pub_StopScan() {
    EndSocketThread();
    DeviceScan_Stop();
    SmartPenDeviceScan_Stop(1);  // whatever the setting says now: a scan that runs ends
    IntegratedMachineCentralCtrlDeviceScan_Stop();
    Threads_Stop();
}

// Each status is tested first, so calling this after a complete Pub_StopScan stops nothing twice.
void Pub_StopScanThreadsLeft() {
    if (SocketThreadRunning()) EndSocketThread();
    if (g_com_nDeviceScanStatus.load() != 0) DeviceScan_Stop();
    if (g_nSmartPenScanStatus.load() != SMARTPEN_SCAN_STOPPED) SmartPenDeviceScan_Stop(1);
    if (g_nIMCentralCtrlDeviceScanStatus.load() != 0) IntegratedMachineCentralCtrlDeviceScan_Stop();
}

