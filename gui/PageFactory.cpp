/*
 * Returns the installed factory override, or one function-local CAllPagesFactory while the
 * override is null.
 */
#include "gui/PageFactory.h"


namespace {
IPageFactory* g_pPageFactoryOverride = nullptr;
}  // namespace

IPageFactory& Gui_PageFactory() {
    static CAllPagesFactory real;
    return g_pPageFactoryOverride ? *g_pPageFactoryOverride : real;
}

void Gui_SetPageFactory(IPageFactory* p) { g_pPageFactoryOverride = p; }
