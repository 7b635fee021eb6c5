#pragma once
// The IR engine's PCB design tables from the configuration folder: commpcb.dat
// (the shared PCB tables) and pcbdesign.dat (the board designs). Each returns
// 0 when the file was read, -1 when it is missing.
int ReadCommPcbDat();
int ReadPcbDesignDat();
