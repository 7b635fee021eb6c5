#include "app/PageFactory.h"

#include "app/NotBuilt.h"

#include <cstdio>

namespace {
// No tool page is built yet: every request is refused.
class CBuiltPagesFactory : public IPageFactory {
public:
    bool MayCreate(const char* szPointer) override {
        char name[96];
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

void Gui_SetPageFactory(IPageFactory* p) { g_pPageFactoryOverride = p; }
