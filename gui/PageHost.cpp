/*
 * Holds one atomic pointer to the installed page host and forwards page lookups, hand-overs and
 * menu updates to it. Without a host the forwarders return false or null, or do nothing.
 */
#include "gui/PageHost.h"

#include <atomic>

namespace {
std::atomic<IPageHost*> g_pPageHost{nullptr};
}  // namespace

IPageHost* Gui_PageHost() { return g_pPageHost.load(); }
void Gui_SetPageHost(IPageHost* pHost) { g_pPageHost.store(pHost); }

bool Gui_HasMainWindow() {
    IPageHost* h = Gui_PageHost();
    return h && h->HasMainWindow();
}

QWidget* Gui_HostPage(const char* szPointer) {
    IPageHost* h = Gui_PageHost();
    return h ? h->Page(szPointer) : nullptr;
}

bool Gui_HostSetPage(const char* szPointer, QWidget* pPage) {
    IPageHost* h = Gui_PageHost();
    return h && h->SetPage(szPointer, pPage);
}

void Gui_HostUpdateMenu() {
    if (IPageHost* h = Gui_PageHost()) h->UpdateMenu();
}
