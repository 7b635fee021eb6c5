// Device-side entry points that start-up and quit call before the device scan is built.
#include "app/NotBuilt.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceScan.h"
#include "devices/HidCommands.h"
#include "boardservices/FlashWriteBacks.h"
#include "devices/IRCom.h"
#include "devices/IRMultHid.h"
#include "maintenance/BoardInfo.h"
#include "pipeline/BoardConfig.h"

#include "devices/HidScan.h"
#include "pipeline/Pipeline.h"


// Transports and board families whose scans join later.


