#pragma once
// The app socket server for the partner application.
int StartSocketThread();
void EndSocketThread();
