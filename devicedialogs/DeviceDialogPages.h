#pragma once
// The device settings pages as far as the main window uses them.
#include "devicedialogs/SetCapSensitivity.h"
#include "devicedialogs/SetImcc.h"
#include "devicedialogs/SetIRParam.h"
#include "devicedialogs/SetLanParam.h"
#include "devicedialogs/SetWirelessDlg.h"

#include <QWidget>

#include "devicedialogs/ProjectorPages.h"
#include "devicedialogs/SetAP.h"
