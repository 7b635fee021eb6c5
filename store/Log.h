#pragma once
// The program's diagnostic record: five text files, one line per call.
//
// Channels 0-2 ("debug_gui.txt", "debug_pub.txt", "debug_com.txt") start empty
// at each run (their first open of the run in a folder; later opens append)
// and are written only while the debug level is above 0 and the line's level
// does not exceed it; channels 3 and 4 ("debug_key.txt",
// "debug_cap.txt") are appended to across runs and always written. A line is
// "[YYYY-MM-DD hh:mm:ss   tick][Function()]message". Levels: 3 errors,
// 5 protocol milestones, 6 normal, 7 detail, 8 most detailed.
#include <atomic>

enum LogChannel { LOG_GUI = 0, LOG_PUB = 1, LOG_COM = 2, LOG_KEY = 3, LOG_CAP = 4 };

// The in-memory COMMON/debuglevel: read by every thread at every log call.
extern std::atomic<int> g_nDebugLevel;

void DebugLog(int channel, const char* functionName, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Closes every open channel file; a later line reopens its file and appends
// (channels 0-2 are emptied only by their first open in a run).
void CloseLogFiles();

// Closes the files and forgets which ones this run has started, so the next
// line of channels 0-2 empties its file as a new run of the program does.
// For tests that play several runs in one process.
void Log_StartNewRun();

// The folder the log files of this moment go to (created when missing).
// Exposed for the log package and for tests.
int Log_GetFolder(char* szOut, int nSize);
