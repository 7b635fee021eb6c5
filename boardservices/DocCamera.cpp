// The document camera's library: loading, the camera search and the six
// operations the command servers trigger.
#include "boardservices/DocCamera.h"

#include "store/Folders.h"
#include "store/Log.h"

#include <QDebug>
#include <cstring>

// The one camera object of the process. Until its Init finds a camera, commands answer 1 without
// touching a library.
DspControl g_dspControl;

namespace {
// All twelve must resolve before the library is accepted, although Load keeps pointers to only
// four of them.
const char* const kFunctions[12] = {
    "VXO_InitDll",        "VXO_GetCurConNumber", "VXO_GetCamInfo",      "VXO_GetAttrList",
    "VXO_GetFuncList",    "VXO_GetAttrDetail",   "VXO_GetAttrStrValue", "VXO_GetAttrIntValue",
    "VXO_SetAttrStrValue", "VXO_SetAttrIntValue", "VXO_SetAttrAdjustValue", "VXO_ExecuteFunc",
};
// Tried in this order; the first that loads wins and the second is then not looked at.
const char* const kLibNames[2] = {"DisplayDev.so", "libDisplayDev.so"};
std::mutex g_mtxFolder;
QString g_strFolder;  // test override

// An override is used as it stands, without "/Videocontrol" added. Load calls this with m_lock
// held, so g_mtxFolder is the inner lock of the two.
QString LibFolder() {
    std::lock_guard<std::mutex> g(g_mtxFolder);
    if (!g_strFolder.isEmpty()) return g_strFolder;
    return QString::fromUtf8(Pub_GetProgramDir()) + QStringLiteral("/Videocontrol");
}
}  // namespace

// Takes effect at the next Init; a library already loaded stays in use until then.
void DspControl::SetFolder(const QString& folder) {
    std::lock_guard<std::mutex> g(g_mtxFolder);
    g_strFolder = folder;
}

DspControl::~DspControl() { m_bReady = false; }

// m_lock held. 0 loaded with all twelve functions, -1 a function is
// missing, -2 no library (logged here, once, naming both paths).
int DspControl::Load() {
    const QString folder = LibFolder();
    // Cleared before the unload, since they would otherwise point into code that is gone. SetInt
    // and Adjust test them for null under the same lock.
    m_pfnInit = nullptr;
    m_pfnCamInfo = nullptr;
    m_pfnSetInt = nullptr;
    m_pfnAdjust = nullptr;
    if (m_cLib.isLoaded()) m_cLib.unload();
    QString loaded;
    for (const char* name : kLibNames) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        m_cLib.setFileName(path);
        if (m_cLib.load()) {
            loaded = path;
            break;
        }
        DebugLog(LOG_COM, "DspControl::Load", 6, "load (%s) failed", qPrintable(path));
    }
    if (loaded.isEmpty()) {
        DebugLog(LOG_COM, "DspControl::Init", 3, "camera library not found (%s/%s, %s/%s): camera commands are ignored",
                 qPrintable(folder), kLibNames[0], qPrintable(folder), kLibNames[1]);
        return -2;
    }
    DebugLog(LOG_COM, "DspControl::Load", 6, "load (%s) success", qPrintable(loaded));
    bool all = true;
    // The search stops at the first missing name, because && no longer calls resolve once all is
    // false.
    for (const char* f : kFunctions) all = all && m_cLib.resolve(f) != nullptr;
    if (!all) {
        DebugLog(LOG_COM, "DspControl::Load", 3, "get function api failed");
        // The pointers are assigned only further down, so a library with a function missing leaves
        // them all null.
        m_cLib.unload();
        return -1;
    }
    m_pfnInit = reinterpret_cast<FNVOID>(m_cLib.resolve("VXO_InitDll"));
    m_pfnCamInfo = reinterpret_cast<FNCAMINFO>(m_cLib.resolve("VXO_GetCamInfo"));
    m_pfnSetInt = reinterpret_cast<FNSET3>(m_cLib.resolve("VXO_SetAttrIntValue"));
    m_pfnAdjust = reinterpret_cast<FNSET3>(m_cLib.resolve("VXO_SetAttrAdjustValue"));
    DebugLog(LOG_COM, "DspControl::Load", 6, "load dll OK");
    return 0;
}

// Each call unloads and loads the library afresh, then initialises it and asks for a camera. The
// steps depend on each other, and a failure in any of them answers 1 with the object not ready.
int DspControl::Init() {
    const char* fn = "DspControl::Init";
    std::lock_guard<std::mutex> g(m_lock);
    // Ready means the last search found a camera: an init that fails (no
    // library, no camera any more) leaves the commands ignored, not sent to a
    // camera an earlier init found.
    m_bReady = false;
    const int loaded = Load();
    if (loaded != 0) {
        // Load has already logged the -2 case itself, so only the missing function is reported
        // here.
        if (loaded == -1) DebugLog(LOG_COM, fn, 3, "dll load failed");
        return 1;
    }
    const int r = m_pfnInit();
    if (r != 1) {
        DebugLog(LOG_COM, fn, 3, "init dll failed, return:%d", r);
        return 1;
    }
    memset(m_acCamInfo, 0, sizeof(m_acCamInfo));
    if (m_pfnCamInfo(1, m_acCamInfo) > 0) {
        // Set last, when the pointers are in place and a camera has answered, because commands
        // read this flag without the lock.
        m_bReady = true;
        return 0;
    }
    DebugLog(LOG_COM, fn, 3, "Device not found!");
    return 1;
}

// The flag is read before the lock, so a command issued early in an Init is dropped with 1 rather
// than queued. The pointer is tested again under the lock, as an Init may have started and failed
// in between. szFail must be a format with one %d for the library's result; the library's 1
// becomes this method's 0.
int DspControl::SetInt(int attr, int value, const char* szFn, const char* szFail) {
    if (!m_bReady) return 1;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_pfnSetInt) {
        DebugLog(LOG_COM, szFn, 3, "dsp dll uninit");
        return -1;
    }
    const int r = m_pfnSetInt(0, attr, value);
    if (r == 1) return 0;
    DebugLog(LOG_COM, szFn, 3, szFail, r);
    return 1;
}

// The same two checks as SetInt, with attribute 7 fixed. Here szFail is plain text printed through
// "%s", so it takes no result value.
int DspControl::Adjust(int step, const char* szFn, const char* szFail) {
    if (!m_bReady) return 1;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_pfnAdjust) {
        DebugLog(LOG_COM, szFn, 3, "dsp dll uninit");
        return -1;
    }
    if (m_pfnAdjust(0, 7, step) == 1) return 0;
    DebugLog(LOG_COM, szFn, 3, "%s", szFail);
    return 1;
}

// The value is the same 1 on each call; no rotation angle is kept on this side.
int DspControl::Rotate() { return SetInt(10, 1, "DspControl::Rotate", "dsp rotate failed(%d)"); }
int DspControl::SwitchToImage() { return SetInt(17, 0, "DspControl::SwitchToImage", "dsp image failed(%d)"); }
int DspControl::SwitchToText() { return SetInt(17, 1, "DspControl::SwitchToText", "dsp text failed(%d)"); }
int DspControl::ZoomInPressed() { return Adjust(5, "DspControl::ZoomInPressed", "Camera zoom in failed!"); }
int DspControl::ZoomOutPressed() { return Adjust(4, "DspControl::ZoomOutPressed", "Camera zoom out failed!"); }
int DspControl::ZoomReleased() { return Adjust(6, "DspControl::ZoomReleased", "Stopping camera zoom failed!"); }

// Sends the press step only; the stop step 6 comes from ZoomReleased alone. A failure is passed on
// as it came: 1 when the library refused, -1 when its function is not loaded.
int DspControl::ZoomIn() {
    if (!m_bReady) return 1;
    const int r = ZoomInPressed();
    if (r != 0) {
        DebugLog(LOG_COM, "DspControl::ZoomIn", 3, "zoom in pressed failed");
        return r;
    }
    DebugLog(LOG_COM, "DspControl::ZoomIn", 3, "zoom in pressed success");
    return 0;
}

int DspControl::ZoomOut() {
    if (!m_bReady) return 1;
    const int r = ZoomOutPressed();
    if (r != 0) {
        DebugLog(LOG_COM, "DspControl::ZoomOut", 3, "zoom out pressed failed");
        return r;
    }
    DebugLog(LOG_COM, "DspControl::ZoomOut", 3, "zoom out pressed success");
    return 0;
}
