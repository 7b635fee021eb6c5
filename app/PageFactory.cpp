/*
 * Decides by name which tool pages may be opened: a name in the fixed list passes, any other is
 * logged and refused. Callers reach this check through Gui_PageFactory, which hands out the
 * override while one is set.
 */
#include "app/PageFactory.h"

#include "app/NotBuilt.h"

#include <cstdio>
#include <cstring>

namespace {
// The tool pages that are built, by their pointer's name.
const char* const kBuiltPages[] = {
    "calibrate",
    "setScreen",
    "remoteDiagnose",
    "hotkeyTest",
    "simulateHotkey",
    "saveCalDlg",
    "setCalDlg",
    "updateDialog",
    "lightTest",
    "pktLossTest",
    "guiBurnsBoardInfo",
    "firmBurn",
    "firmUpgrade",
    "setIrParam",
    "setLanParam",
    "setWireless",
    "setImcc",
    "setCapSen",
    "setConfig",
    "setAP",
    "setProjector",
    "multiIRTest",
    "linearTest",
};

// Every page not built yet is refused.
class CBuiltPagesFactory : public IPageFactory {
public:
    bool MayCreate(const char* szPointer) override {
        for (const char* built : kBuiltPages)
            if (szPointer && strcmp(szPointer, built) == 0) return true;
        char name[96];
        // A null name matches nothing and is logged as "?"; a long one is cut to fit.
        snprintf(name, sizeof(name), "page %s", szPointer ? szPointer : "?");
        NOT_BUILT_YET(LOG_GUI, name);
        return false;
    }
};
IPageFactory* g_pPageFactoryOverride = nullptr;
}  // namespace

IPageFactory& Gui_PageFactory() {
    static CBuiltPagesFactory real;
    return g_pPageFactoryOverride ? *g_pPageFactoryOverride : real;
}

// The pointer is not owned, so the object must outlive its use; null brings back the built-in
// list.
void Gui_SetPageFactory(IPageFactory* p) { g_pPageFactoryOverride = p; }
