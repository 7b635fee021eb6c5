#pragma once
// Integrated-machine central control.
int IntegratedMachineCentralCtrlDeviceScan_Start();
int IntegratedMachineCentralCtrlDeviceScan_Stop();
// The NFC reader's thread on its serial port (argument unused), and the two
// command servers of integrated machines that its discovery starts.
unsigned NFCCOM_ProcThread(void* pArg);
int StartServiceThread();
int StartCentralCtrlSocketServiceThread();
// 1 while the integrated machine's central-control receiver is present.
int IsImDevExists();
// The integrated machine's firmware version text ("" when unknown).
const char* IM_GetFirmwareVersion();
