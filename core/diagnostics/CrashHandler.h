#pragma once
#include <string>

// The crash handler: a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, the end
// of an uncaught C++ exception included; SIGTRAP, a fatal GLib or GTK error;
// SIGSYS, SIGXCPU) writes a text dump that support reads with
// addr2line and syncs it, then starts a fresh copy of the program that tells the
// user, and the process dies by its signal at once so that the system's own
// crash handling follows. Installed once for the whole run.
//
// In the handler (WriteCrashDump, a file of its own) only async-signal-safe
// calls: everything it needs is prepared by Install in CrashHandlerState,
// nothing is allocated, no lock is taken. One crash is handled; a crash on
// another thread meanwhile waits for it, a crash inside it ends the process at
// once. Threads started through StartThread have the alternate signal stack the
// handler needs when a thread has overflowed its own.
namespace CrashHandler {

// The option that makes the program show only the crash message.
inline constexpr const char* kMessageOption = "--crash-message";

// The local application-data folder, "Brindlemoor Quor!/", "quor.dmp". The
// product folder is not created: without it no dump is written. Whatever is at
// the name when a crash comes (an old dump, a link, a FIFO, an empty folder) is
// removed first; a folder with something in it stays, and no dump is written.
std::string DefaultDumpPath();

// "Quor! has crashed. A minidump will be written to disk at: " and the path.
std::string MessageText(const std::string& dumpPath);

// Installs the handler and the terminate hook, and gives the calling thread
// its alternate stack. SIGXFSZ is ignored from then on, so that a write past
// the file-size limit fails with EFBIG, as on a full disc. The message program
// is started as "<program> --crash-message <dumpPath>" with the environment of
// this process. A dump path longer than a path can be is not used (no dump;
// the user is told all the same), nor such a message program.
void Install(const std::string& dumpPath, const std::string& messageProgram = "/proc/self/exe");

}  // namespace CrashHandler
