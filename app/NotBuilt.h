#pragma once
// Calls into parts of the system that are not built yet keep their names and
// signatures, log "not built yet" at level 3 and return their failure result.
#include "app/Log.h"

#define NOT_BUILT_YET(channel, name) DebugLog((channel), (name), 3, "not built yet")
