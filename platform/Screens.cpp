/*
 * Reports the desktop's screens from Qt unless another source is installed; storing null brings
 * Qt's back, since each lookup tests the pointer.
 */
#include "platform/Screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <atomic>

namespace {
class CQtScreens : public IPlatScreens {
public:
    std::vector<PLATSCREEN> Screens() override {
        std::vector<PLATSCREEN> v;
        if (!qApp) return v;
        for (QScreen* s : QGuiApplication::screens()) {
            const QRect g = s->geometry();
            const qreal r = s->devicePixelRatio();
            // Only the size is scaled: 1920x1080 at ratio 2 becomes 3840x2160, while x and y pass
            // through unchanged.
            v.push_back(PLATSCREEN{g.x(), g.y(), static_cast<int>(g.width() * r), static_cast<int>(g.height() * r)});
        }
        return v;
    }
    int PrimaryIndex() override {
        if (!qApp) return 0;
        const int i = QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
        // indexOf gives -1 when the primary screen is not listed; 0 is then returned, even for an
        // empty list.
        return i < 0 ? 0 : i;
    }
};
CQtScreens g_cQtScreens;
std::atomic<IPlatScreens*> g_pScreens{nullptr};
}  // namespace

IPlatScreens& Plat_Screens() {
    IPlatScreens* p = g_pScreens.load(std::memory_order_acquire);
    return p ? *p : g_cQtScreens;
}

void Plat_SetScreens(IPlatScreens* p) { g_pScreens.store(p, std::memory_order_release); }
