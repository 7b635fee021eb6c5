#pragma once
// The settings window as far as the main window uses it.
#include "settings/SetConfigDetail.h"
