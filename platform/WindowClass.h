#pragma once
// Whether a top-level window of a program is on the desktop, found by the
// class (WM_CLASS) X gives its windows: what the system asked of FindWindow
// with a window class name.
#include <string>

// 1 when a top-level X window's WM_CLASS (instance or class part) equals
// szClass, 0 when none does, -1 when there is no display.
int Plat_TopLevelWindowOfClass(const char* szClass);
// Tests install their own answer (nullptr restores the X query).
typedef int (*PLATWINDOWCLASSFN)(const char* szClass);
void Plat_SetWindowClassQuery(PLATWINDOWCLASSFN fn);
