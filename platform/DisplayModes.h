#pragma once
// Display modes of the primary output. Real: XRandR on the X display named by
// DISPLAY (own connection, serialised); tests install a fake.
#include <vector>

// Results of a mode change, with the values the system's callers know.
enum {
    DISP_CHANGE_SUCCESSFUL = 0,
    DISP_CHANGE_RESTART = 1,
    DISP_CHANGE_FAILED = -1,
    DISP_CHANGE_BADMODE = -2,
    DISP_CHANGE_NOTUPDATED = -3,
    DISP_CHANGE_BADFLAGS = -4,
    DISP_CHANGE_BADPARAM = -5,
    DISP_CHANGE_BADDUALVIEW = -6,
};

struct PLATDISPLAYMODE {
    int width, height;
};

class IPlatDisplayModes {
public:
    virtual ~IPlatDisplayModes() = default;
    // The sizes the primary output offers (each once, largest first); empty
    // when there is no display or no RandR.
    virtual std::vector<PLATDISPLAYMODE> Modes() = 0;
    // Switches the primary output to a mode of that size: a DISP_CHANGE_ value
    // (BADMODE when the output offers no such size, BADPARAM for sizes below 1,
    // FAILED without a display or RandR or when the server refuses).
    virtual int SetPrimaryMode(int width, int height) = 0;
};

IPlatDisplayModes& Plat_DisplayModes();
void Plat_SetDisplayModes(IPlatDisplayModes* p);

class CFakeDisplayModes : public IPlatDisplayModes {
public:
    std::vector<PLATDISPLAYMODE> Modes() override { return m_vModes; }
    int SetPrimaryMode(int width, int height) override {
        m_vCalls.push_back({width, height});
        return m_nResult;
    }
    std::vector<PLATDISPLAYMODE> m_vModes;
    std::vector<PLATDISPLAYMODE> m_vCalls;
    int m_nResult = DISP_CHANGE_SUCCESSFUL;
};
