#pragma once
// The entries through which the device layer hands decoded contacts, pen
// releases, buttons and pen-tray events to the touch pipeline, and registers
// and unregisters boards.
#include "pipeline/ConnectPool.h"
#include "pipeline/CursorData.h"
#include "pipeline/Pipeline.h"
