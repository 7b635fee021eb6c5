#pragma once
// Screen geometry of the boards' target screens.
extern int g_nMainScreenX, g_nMainScreenY;
extern int g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY;
void Pub_FreshScreenInfo();
double GetFontScaleRatio();
void GetScreenInfo();
