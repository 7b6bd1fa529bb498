#pragma once
#include <csignal>

// The crash signal handler that CrashHandler::Install sets: writes the dump
// named in CrashHandlerState and syncs it, starts the message program, and ends
// the process by the signal it caught. One crash is handled; a crash on another
// thread meanwhile waits for it, a crash inside it ends the process at once.
void WriteCrashDump(int signalNumber, siginfo_t* info, void* context);
