// The crash handler's installation and the terminate hook: what runs before a
// crash, or outside the signal handler, and may allocate. The signal handler
// itself is WriteCrashDump.cpp.
#include "core/diagnostics/CrashHandler.h"

#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>

#include "core/diagnostics/AlternateSignalStack.h"
#include "core/diagnostics/CrashHandlerState.h"
#include "core/diagnostics/SignalSafeText.h"
#include "core/diagnostics/WriteCrashDump.h"
#include "core/system/SystemPaths.h"
#include "platform/PathParts.h"

namespace {

CrashHandlerState& state = crashHandlerState;

// Every signal whose default action ends the process with a core dump, but
// SIGQUIT, which a user sends on purpose, and SIGXFSZ, which Install ignores.
// SIGTRAP is how a fatal GLib or GTK error (g_error, a fatal X error of the
// toolkit) ends the program.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU};

void KeepExceptionForTheDump() {
    state.exceptionType[0] = '\0';
    state.exceptionWhat[0] = '\0';
    std::type_info* type = abi::__cxa_current_exception_type();
    if (type) {
        int status = 0;
        char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        SignalSafeText::CopyText(state.exceptionType, sizeof state.exceptionType, readable ? readable : type->name());
        std::free(readable);
        try {
            throw;
        } catch (const std::exception& e) {
            SignalSafeText::CopyText(state.exceptionWhat, sizeof state.exceptionWhat, e.what());
        } catch (...) {
        }
    } else {
        SignalSafeText::CopyText(state.exceptionType, sizeof state.exceptionType,
                                 "std::terminate without an exception");
    }
    state.hasException.store(true);
}

void OnTerminate() {
    KeepExceptionForTheDump();
    std::abort();
}

}  // namespace

namespace CrashHandler {

std::string DefaultDumpPath() {
    std::string folder = GetLocalAppDataPath();
    if (folder.empty())
        return {};
    if (folder.back() != '/')
        folder += "/";
    return folder + "Brindlemoor Quor!/quor.dmp";
}

std::string MessageText(const std::string& dumpPath) {
    return "Quor! has crashed. A minidump will be written to disk at: " + dumpPath;
}

void Install(const std::string& dumpPath, const std::string& messageProgram) {
    // A path cut short to fit would name another file, which the handler
    // removes, or another program: one that does not fit whole is not kept (no
    // such path could be opened anyway). The user is told the whole path, kept
    // for the whole run, never destroyed: a crash may come during the exit.
    static std::string& toldPath = *new std::string;
    toldPath = dumpPath;
    const bool dumpFits = dumpPath.size() < sizeof state.dumpPath;
    SignalSafeText::CopyText(state.dumpPath, sizeof state.dumpPath, dumpFits ? dumpPath.c_str() : "");
    SignalSafeText::CopyText(state.dumpFolder, sizeof state.dumpFolder,
                             dumpFits ? platform::FolderOf(dumpPath, ".").c_str() : "");
    const bool programFits = messageProgram.size() < sizeof state.program;
    SignalSafeText::CopyText(state.program, sizeof state.program, programFits ? messageProgram.c_str() : "");
    SignalSafeText::CopyText(state.option, sizeof state.option, kMessageOption);
    state.argv[0] = state.program;
    state.argv[1] = state.option;
    state.argv[2] = toldPath.data();
    state.argv[3] = nullptr;

    // Its first call loads the unwinder; in the handler it must not.
    void* warmUp[2];
    backtrace(warmUp, 2);

    static AlternateSignalStack mainStack;  // for the installing thread, for the whole run
    std::set_terminate(OnTerminate);

    struct sigaction action {};
    action.sa_sigaction = WriteCrashDump;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // While one crash is handled, a fault in the handler itself is not caught
    // again: the kernel ends the process by it.
    sigemptyset(&action.sa_mask);
    for (int number : kCrashSignals)
        sigaddset(&action.sa_mask, number);
    for (int number : kCrashSignals)
        sigaction(number, &action, nullptr);

    // A write past the user's file-size limit is a full disc, not a crash: the
    // write fails with EFBIG and the writer reports it as it reports ENOSPC.
    // The programs Quor starts get the default back (ProcessHandle).
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace CrashHandler
