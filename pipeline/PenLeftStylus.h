#pragma once
// The stylus and eraser state the pipeline keeps per pen (pipeline/PenLeft.cpp).

// Forgets every pen's stylus and eraser state and the one stylus allowed, as
// at start (PubData_Reset calls it with the other per-pen tables).
void PenLeft_ResetStylus();
