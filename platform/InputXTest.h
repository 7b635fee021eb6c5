#pragma once
// The "Windows mouse path" and keys on XTest: pointer moves, buttons, wheel
// steps (button 4 up, 5 down) and keys by virtual-key code mapped to keysyms.
// Owns its own Display connection (opened on first use); calls are serialised.
#include "platform/Input.h"

#include <memory>
#include <string>

class CXTestInput {
public:
    // displayName empty: $DISPLAY.
    explicit CXTestInput(const std::string& displayName = std::string());
    ~CXTestInput();
    // true when the display could be opened and has the XTest extension.
    bool Available();
    void SetCursorPos(int x, int y);
    void MouseEvent(unsigned flags, int data);
    void KeybdEvent(int vk, unsigned flags);
    int MapVirtualKey(int vk);
    void SetOrigin(int x, int y);
    // The root window's size (0,0 when no display).
    void RootSize(int* pWidth, int* pHeight);
    // Waits until the server has processed every event sent so far.
    void Sync();

private:
    struct Impl;
    std::unique_ptr<Impl> m_p;
};

// The X keysym of a Windows virtual-key code (letters without Shift); 0 unknown.
unsigned long Plat_VkToKeysym(int vk);

class IUinputIo;

// A full input backend: XTest for the mouse path and keys, uinput for the
// touch part. In a Wayland session the mouse path goes through the uinput
// virtual mouse instead, or nowhere when uinput is not usable (chosen once, at
// first use, by Plat_MainPenBackend). Keys stay on XTest. Tests of the X path
// install one on their own Xvfb display; tests of the choice pass a recording
// uinput and a session kind.
class CRealInput : public IPlatInput {
public:
    explicit CRealInput(const std::string& displayName = std::string());
    CRealInput(const std::string& displayName, IUinputIo* uinputIo, PlatSession session);
    ~CRealInput() override;
    void SetCursorPos(int x, int y) override;
    void MouseEvent(unsigned flags, int data) override;
    void KeybdEvent(int vk, int scan, unsigned flags) override;
    int MapVirtualKey(int vk) override;
    int TouchLoad() override;
    int TouchInit() override;
    int TouchDeviceCount() override;
    void TouchLeftDown(int n) override;
    void TouchLeftUp(int n) override;
    void TouchRightDown(int n) override;
    void TouchRightUp(int n) override;
    void TouchMoveTo(int x, int y) override;
    void TouchContact(int id, int x, int y, int pressure, int width, int height) override;
    void TouchLiftoff(int id) override;
    void TouchWheel(int delta) override;
    void SetDesktop(int primaryX, int primaryY, int rootWidth, int rootHeight) override;
    PlatPenBackend MainPenBackend() override;
    // Waits until the X server has processed every event sent so far.
    void Sync();

private:
    struct Impl;
    std::unique_ptr<Impl> m_p;
};
