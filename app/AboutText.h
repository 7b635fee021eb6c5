#pragma once
// The About text: the edition, the driver version and the boards connected
// now, composed by the shell and kept in about.dat for the About box.

// Rebuilds about.dat from the edition, the driver version and the connected boards.
void SaveAboutInfoToFile();
