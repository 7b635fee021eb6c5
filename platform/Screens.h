#pragma once
// The screens of the desktop: rectangles in root coordinates and which one is
// primary. Real: Qt's screens (native pixels); tests install a fixed list.
#include <vector>

struct PLATSCREEN {
    int x, y, width, height;
};

class IPlatScreens {
public:
    virtual ~IPlatScreens() = default;
    virtual std::vector<PLATSCREEN> Screens() = 0;
    virtual int PrimaryIndex() = 0;
};

IPlatScreens& Plat_Screens();
void Plat_SetScreens(IPlatScreens* p);

class CFixedScreens : public IPlatScreens {
public:
    explicit CFixedScreens(std::vector<PLATSCREEN> list, int primary = 0) : m_list(std::move(list)), m_nPrimary(primary) {}
    std::vector<PLATSCREEN> Screens() override { return m_list; }
    int PrimaryIndex() override { return m_nPrimary; }
    std::vector<PLATSCREEN> m_list;
    int m_nPrimary;
};
