/*
 * Decides from two environment values whether the desktop is Wayland or X11, then picks how the
 * main pen moves the pointer there and gives that choice a name for the logs.
 */
#include "platform/Session.h"

#include <cstdlib>
#include <cstring>

PlatSession Plat_SessionKind(const char* waylandDisplay, const char* sessionType) {
    // An empty WAYLAND_DISPLAY counts as unset, so the session type still decides.
    if (waylandDisplay && *waylandDisplay) return PlatSession::Wayland;
    if (sessionType && strcmp(sessionType, "wayland") == 0) return PlatSession::Wayland;
    return PlatSession::X11;
}

PlatSession Plat_CurrentSession() {
    return Plat_SessionKind(getenv("WAYLAND_DISPLAY"), getenv("XDG_SESSION_TYPE"));
}

PlatPenBackend Plat_MainPenBackend(PlatSession session, bool uinputUsable) {
    if (session == PlatSession::X11) return PlatPenBackend::XTest;
    return uinputUsable ? PlatPenBackend::UinputMouse : PlatPenBackend::Unavailable;
}

const char* Plat_PenBackendName(PlatPenBackend backend) {
    switch (backend) {
    case PlatPenBackend::XTest: return "xtest";
    case PlatPenBackend::UinputMouse: return "uinput-mouse";
    case PlatPenBackend::Unavailable: return "none";
    }
    return "?";
}
