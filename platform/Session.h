#pragma once
// The kind of desktop session, and which backend carries the main pen in it.
//
// On X11 the main pen (the "Windows mouse path": SetCursorPos, mouse_event)
// drives the X pointer through XTest. In a Wayland session XTest reaches only
// the pointer of the X server for X clients (Xwayland), which native Wayland
// windows never see: there the main pen goes through the absolute virtual
// mouse on /dev/uinput ("touchhub mouse"), which the compositor reads like any
// other mouse. Without a usable /dev/uinput a Wayland session has no way to
// move the pointer: touchhub says so once at start and moves nothing.
// Multi-touch contacts take the uinput touch device in both kinds of session.

enum class PlatSession { X11, Wayland };
enum class PlatPenBackend { XTest, UinputMouse, Unavailable };

// Wayland when waylandDisplay (WAYLAND_DISPLAY) is not empty or sessionType
// (XDG_SESSION_TYPE) is "wayland"; X11 otherwise. Either may be null.
PlatSession Plat_SessionKind(const char* waylandDisplay, const char* sessionType);
// The same from the environment.
PlatSession Plat_CurrentSession();
// The backend of the main pen for a session kind and whether /dev/uinput is usable.
PlatPenBackend Plat_MainPenBackend(PlatSession session, bool uinputUsable);
// "xtest", "uinput-mouse", "none": for logs and tests.
const char* Plat_PenBackendName(PlatPenBackend backend);

// The udev rule an administrator copies to /etc/udev/rules.d to let the seat
// user's programs (touchhub among them) use /dev/uinput. The package ships it
// there, not enabled.
#define PLAT_UINPUT_RULE_PATH "/usr/share/touchhub/udev/70-touchhub-uinput.rules"
