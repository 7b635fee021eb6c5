#pragma once
// Integrated-machine central control.
int IntegratedMachineCentralCtrlDeviceScan_Start();
int IntegratedMachineCentralCtrlDeviceScan_Stop();
// 1 while the integrated machine's central-control receiver is present.
int IsImDevExists();
// The integrated machine's firmware version text ("" when unknown).
const char* IM_GetFirmwareVersion();
