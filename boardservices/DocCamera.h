#pragma once
// The document camera of an integrated machine, driven through an outside
// library that the program loads from its folder: "Videocontrol/DisplayDev.so",
// else "Videocontrol/libDisplayDev.so". None is shipped with touchhub: without
// it Init answers 1 with one log line naming both paths, and every camera
// command is ignored (answers 1).
//
// Of the library's twelve functions (all must be present) these are called:
//   int VXO_InitDll()                                 1 = initialised
//   int VXO_GetCamInfo(int n, void* block392)         > 0: a camera was found
//   int VXO_SetAttrIntValue(int cam, int attr, int v)    rotate (10, 1), mode (17, 0 image / 1 text)
//   int VXO_SetAttrAdjustValue(int cam, int attr, int s) zoom (7, 5 in / 4 out / 6 stop)
#include <QLibrary>
#include <QString>
#include <atomic>
#include <mutex>

#define DSP_CAMINFO_LEN 392

class DspControl {
public:
    DspControl() = default;
    ~DspControl();
    DspControl(const DspControl&) = delete;
    DspControl& operator=(const DspControl&) = delete;

    // 0 a camera was found, else 1.
    int Init();
    int Rotate();
    int SwitchToImage();
    int SwitchToText();
    int ZoomInPressed();
    int ZoomOutPressed();
    int ZoomReleased();
    int ZoomIn();
    int ZoomOut();
    bool Ready() const { return m_bReady.load(); }
    // Test override of the folder the library is looked for in (empty: the program folder).
    static void SetFolder(const QString& folder);

private:
    int Load();
    int SetInt(int attr, int value, const char* szFn, const char* szFail);
    int Adjust(int step, const char* szFn, const char* szFail);

    typedef int (*FNVOID)();
    typedef int (*FNCAMINFO)(int, void*);
    typedef int (*FNSET3)(int, int, int);

    std::mutex m_lock;  // loading and the entry points
    QLibrary m_cLib;
    unsigned char m_acCamInfo[DSP_CAMINFO_LEN] = {0};
    std::atomic<bool> m_bReady{false};
    FNVOID m_pfnInit = nullptr;
    FNCAMINFO m_pfnCamInfo = nullptr;
    FNSET3 m_pfnSetInt = nullptr;
    FNSET3 m_pfnAdjust = nullptr;
};

extern DspControl g_dspControl;
