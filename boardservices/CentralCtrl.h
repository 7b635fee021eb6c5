#pragma once
// Integrated-machine central control.
int IntegratedMachineCentralCtrlDeviceScan_Start();
int IntegratedMachineCentralCtrlDeviceScan_Stop();
