#pragma once
// Pipeline set-up and the start and stop of scanning.
int PubInit();
void PubExit();
int Pub_StartScan();
void Pub_StopScan();
