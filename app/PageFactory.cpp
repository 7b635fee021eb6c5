#include "app/PageFactory.h"

#include "app/NotBuilt.h"

#include <cstdio>
#include <cstring>

namespace {
// Pages that are built may be created; every other request is refused.
class CBuiltPagesFactory : public IPageFactory {
public:
    bool MayCreate(const char* szPointer) override {
        static const char* const kBuilt[] = {"updateDialog"};
        for (const char* b : kBuilt)
            if (szPointer && strcmp(szPointer, b) == 0) return true;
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
