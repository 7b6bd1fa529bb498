#pragma once
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Everything the crash handler touches, in static storage: CrashHandler::Install
// fills the paths and the message program's arguments before any crash can
// come, the terminate hook leaves the exception's text, and the signal handler
// (WriteCrashDump) reads those and uses the rest as its scratch space, so that
// it allocates nothing.
struct CrashHandlerState {
    static constexpr int kMaxFrames = 64;
    static constexpr size_t kModuleNameBytes = 512;

    char dumpPath[PATH_MAX] = {};
    char dumpFolder[PATH_MAX] = {};
    char program[PATH_MAX] = {};
    char option[32] = {};
    char* argv[4] = {};
    std::atomic<pid_t> owner{0};  // the thread handling the crash

    // Left by the terminate hook for the dump.
    std::atomic<bool> hasException{false};
    char exceptionType[256] = {};
    char exceptionWhat[1024] = {};

    void* frames[kMaxFrames] = {};
    uintptr_t moduleStart[kMaxFrames] = {};
    uintptr_t moduleOffset[kMaxFrames] = {};
    char moduleName[kMaxFrames][kModuleNameBytes] = {};
    char readBuffer[4096] = {};
    char line[1024] = {};
    char dirents[4096] = {};
};

// The one instance, defined with the signal handler.
extern CrashHandlerState crashHandlerState;
