/*
 * Writes a file's new version to a hidden temporary file beside its target and then publishes it
 * by rename. Write copies bytes into a buffer while it keeps a running CRC-32 and byte count;
 * Submit hands a full buffer to a writer thread while the other of the two buffers fills, and
 * Drain waits until that hand-off is written. Open must come before any Write; Commit flushes,
 * copies the old file's permission bits, syncs, renames and syncs the folder. Discard, which Open
 * and the destructor also run, stops the writer and unlinks any temporary not yet renamed.
 */
#include "games/patching/ReplacementFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "core/threads/StartThread.h"
#include "games/patching/FileChecksum.h"
#include "platform/AtomicFile.h"
#include "platform/DurableFiles.h"
#include "platform/PathParts.h"

namespace {

constexpr size_t kBufferSize = 1024 * 1024;
constexpr const char kPrefix[] = ".quorpatch-";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kSuffixLength = 6;
constexpr const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Each thread seeds its own generator from random_device, the clock and a shared counter shifted
// into the high bits, so threads seeded at the same instant still differ.
std::string RandomSuffix() {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 generator(
        std::random_device{}() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (counter.fetch_add(1) << 32));
    std::string suffix(kSuffixLength, 'a');
    for (char& c : suffix)
        c = kLetters[generator() % (sizeof kLetters - 1)];
    return suffix;
}

}  // namespace

ReplacementFile::ReplacementFile(std::string targetPath, platform::FolderSync syncFolder)
    : target(std::move(targetPath)), folder(platform::FolderOf(target, ".")), syncFolder(std::move(syncFolder)) {}

ReplacementFile::~ReplacementFile() {
    Discard();
}

int ReplacementFile::Open() {
    Discard();
    error = 0;
    crc = 0;
    written = 0;
    buffered = 0;
    writerError = 0;
    // O_EXCL makes a taken name fail with EEXIST, which tries a fresh suffix up to 100 times; any
    // other error returns at once, and O_NOFOLLOW keeps a link planted at the name from being
    // followed.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/" + kPrefix + RandomSuffix();
        // Created with the usual 0666 less the umask; Commit gives it the old
        // file's mode where there is one.
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            temporary = name;
            // The first buffer comes from a throwing new and is kept across Opens; the second is
            // made in Submit with nothrow, so its absence only means writing on this thread.
            if (!buffers[0])
                buffers[0].reset(new unsigned char[kBufferSize]);
            return 0;
        }
        if (errno != EEXIST) {
            error = errno;
            return error;
        }
    }
    error = EEXIST;
    return error;
}

void ReplacementFile::WriterLoop() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return pending != nullptr || quit; });
        if (!pending)
            return;
        const unsigned char* data = pending;
        size_t size = pendingSize;
        guard.unlock();
        // After a failed write, later buffers are skipped but still cleared from pending, so Drain
        // never waits forever; Drain passes the error on.
        int e = writerError == 0 ? platform::WriteDescriptor(fd, data, size) : 0;
        guard.lock();
        if (e != 0)
            writerError = e;
        pending = nullptr;
        wake.notify_all();
    }
}

void ReplacementFile::Drain() {
    std::unique_lock<std::mutex> guard(lock);
    wake.wait(guard, [this] { return pending == nullptr; });
    // The first error is kept: a writer error never overwrites an earlier one.
    if (writerError != 0 && error == 0)
        error = writerError;
}

void ReplacementFile::StopWriter() {
    if (!writer.joinable())
        return;
    Drain();
    {
        std::lock_guard<std::mutex> guard(lock);
        quit = true;
    }
    wake.notify_all();
    writer.join();
    // Reset so that a later Submit, after Flush or Discard, can start a new writer.
    quit = false;
}

bool ReplacementFile::Submit() {
    Drain();
    if (error != 0)
        return false;
    if (!writer.joinable()) {
        if (!buffers[1])
            buffers[1].reset(new (std::nothrow) unsigned char[kBufferSize]);
        if (buffers[1])
            writer = StartThread("patch writer", [this] { WriterLoop(); });
        if (!writer.joinable()) {
            // No second buffer or thread: write here.
            error = platform::WriteDescriptor(fd, buffers[active].get(), buffered);
            buffered = 0;
            return error == 0;
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        pending = buffers[active].get();
        pendingSize = buffered;
    }
    wake.notify_all();
    // The next Write fills the other buffer; when that one is full, Submit's Drain first waits for
    // the writer to finish with the buffer it is about to reuse.
    active ^= 1;
    buffered = 0;
    return true;
}

bool ReplacementFile::Flush() {
    Drain();
    // The last, partly filled buffer is written here, after the writer has finished the one before
    // it, so the data stays in order.
    if (error == 0 && buffered > 0)
        error = platform::WriteDescriptor(fd, buffers[active].get(), buffered);
    buffered = 0;
    StopWriter();
    return error == 0;
}

bool ReplacementFile::Write(const void* data, size_t size) {
    if (fd < 0 || error != 0)
        return false;
    crc = Crc32Update(crc, data, size);
    written += size;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        size_t n = std::min(size, kBufferSize - buffered);
        std::memcpy(buffers[active].get() + buffered, bytes, n);
        buffered += n;
        bytes += n;
        size -= n;
        if (buffered == kBufferSize && !Submit())
            return false;
    }
    return true;
}

int ReplacementFile::Commit() {
    if (fd < 0)
        return error != 0 ? error : EBADF;
    // Flush's outcome lands in error, which the steps below check.
    Flush();
    // The permission bits of the file being replaced; a link is replaced, not
    // followed, so what it points at lends nothing. Never its set-ID bits: the
    // file replaced may be anyone's, and the new version must not run as us for
    // whoever starts it.
    struct stat old {};
    // Only a regular file at the target lends its mode; otherwise the temporary keeps the umask's
    // bits from Open.
    if (error == 0 && ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(fd, old.st_mode & 0777) != 0)
        error = errno;
    if (error == 0)
        error = platform::SyncFile(fd);  // the data and the mode, before the rename publishes them
    if (::close(fd) != 0 && error == 0)
        error = errno;
    fd = -1;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        temporary.clear();
        return error;
    }
    temporary.clear();
    // The new file is already in place here, so a failed folder sync is returned even though the
    // rename happened.
    error = platform::SyncFolder(folder, syncFolder);
    return error;
}

void ReplacementFile::Discard() {
    StopWriter();  // it may be writing to fd
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    temporary.clear();
}

bool ReplacementFile::IsTemporaryName(const std::string& name) {
    if (name.size() != kPrefixLength + kSuffixLength || name.compare(0, kPrefixLength, kPrefix) != 0)
        return false;
    for (size_t i = kPrefixLength; i < name.size(); ++i)
        if (!std::strchr(kLetters, name[i]) || name[i] == '\0')
            return false;
    return true;
}

void ReplacementFile::RemoveLeftovers(const std::string& folder) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return;
    }
    bool removed = false;
    while (dirent* e = ::readdir(listing)) {
        if (IsTemporaryName(e->d_name) && ::unlinkat(dir, e->d_name, 0) == 0)
            removed = true;
    }
    // The folder is synced through its own descriptor, and only when some name was removed;
    // closedir then closes that descriptor too.
    if (removed)
        platform::SyncFile(dir);
    ::closedir(listing);
}
