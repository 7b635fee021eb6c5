#pragma once
// Whether a tool page may be created. Every page may; a test installs a
// factory that refuses one to prove the launcher's rule for a page that could
// not be made (it logs "<pointer> == NULL" and shows nothing).
#include <utility>

class IPageFactory {
public:
    virtual ~IPageFactory() = default;
    // szPointer: the page pointer's name ("setConfig", "calibrate", ...).
    virtual bool MayCreate(const char* szPointer) = 0;
};

IPageFactory& Gui_PageFactory();
void Gui_SetPageFactory(IPageFactory* p);

// A new page object, or null when the page cannot be created.
template <class T, class... A>
T* Gui_NewPage(const char* szPointer, A&&... args) {
    if (!Gui_PageFactory().MayCreate(szPointer)) return nullptr;
    return new T(std::forward<A>(args)...);
}

class CAllPagesFactory : public IPageFactory {
public:
    bool MayCreate(const char*) override { ++m_nCreated; return true; }
    int m_nCreated = 0;
};
