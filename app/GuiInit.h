#pragma once
// Start-up steps of the GUI side (the shared message boxes: gui/PageGlobals.h).
#include "gui/PageGlobals.h"

// Driver version into ClientUpdate.xml, language and log level, screens,
// removal of an executable an update left behind, the shared boxes.
void GuiInit();
// PubInit, then the reset of the device lists.
void PubInitAll();
