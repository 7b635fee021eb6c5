// The board diagnostics windows are not built yet.
#include "app/NotBuilt.h"
#include "diagnostics/DiagnosticsPages.h"

