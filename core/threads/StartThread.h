#pragma once
#include <thread>
#include <utility>

#include "core/diagnostics/AlternateSignalStack.h"
#include "core/threads/ThreadName.h"

// The one way the program starts a thread, Thread's workers included. Before
// the job runs, the new thread takes its name and an alternate signal stack of
// its own, kept until the job returns, so that the crash handler also runs when
// the job overflows the thread's stack (an alternate stack covers only the
// thread that made it). Joined or detached by the caller like any std::thread.
//
// When no thread can be had (out of threads or out of memory: std::thread
// throws either) the result is an empty, unjoinable std::thread and the job is
// dropped unrun; nothing is thrown, so a caller inside a callback or between
// running threads has one thing to test. An exception that leaves the job ends
// the process through the crash handler.
template <typename Job>
std::thread StartThread(ThreadName name, Job&& job) noexcept {
    try {
        return std::thread([name, job = std::forward<Job>(job)]() mutable {
            AlternateSignalStack signalStack;
            name.NameCallingThread();
            job();
        });
    } catch (...) {
        return std::thread();
    }
}
