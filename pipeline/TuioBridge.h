#pragma once
// Start and stop of the TUIO output (touch points as OSC bundles over UDP).
#include "boardservices/TuioService.h"
