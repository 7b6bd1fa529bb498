#include "games/downloads/DownloadLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "games/downloads/TransferSettings.h"
#include "platform/AtomicFile.h"
#include "platform/LeftoverFiles.h"
#include "platform/Log.h"
#include "platform/OpenRegularFile.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a start waits, in all, for another start that is claiming an empty
// lock: a claim takes a sync or two, and the start runs on the window's thread.
constexpr auto kClaimWait = std::chrono::seconds(1);
constexpr auto kClaimPoll = std::chrono::milliseconds(10);

enum class Made { Created, Exists, Failed, NotDurable };

// What a start killed while it wrote the lock left beside it.
void RemoveKilledStartsFiles(const std::string& folder) {
    platform::RemoveLeftovers(folder, [](const platform::LeftoverFile& file, const std::string&) {
        return file.kind == "new" && file.target == DownloadLock::kFileName;
    });
}

// Empties a lock this start wrote but the disk may not have kept, through its
// own descriptor: no later start counts on it, and the next one claims it anew.
void EmptyAgain(int fd, const std::string& folder) {
    if (ftruncate(fd, 0) != 0)
        Log::Warning("the download lock in \"%s\" still names the user, though the disk may not keep it",
                     folder.c_str());
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name still holds the file open at fd.
bool NameHolds(const std::string& path, int fd) {
    struct stat mine {
    }, now{};
    return fstat(fd, &mine) == 0 && lstat(path.c_str(), &now) == 0 && SameFile(mine, now);
}

// Makes the lock with its content in place: a synced file beside it linked to
// the name, so that nobody ever reads a lock that exists but is still empty,
// then the folder synced; emptied again when that sync fails.
Made CreateExclusively(const std::string& folder, const std::string& path, const std::string& content,
                       const TransferSettings& settings) {
    // Most starts find their lock: no file to write and sync for nothing.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0)
        return Made::Exists;
    // Made beside it, once what killed starts left there is gone.
    const platform::WorkFile work = platform::CreateWorkFile(path, "new", 0644);
    const std::string& temp = work.path;
    const int fd = work.fd;
    if (fd >= 0) {
        if (platform::WriteDescriptor(fd, content.data(), content.size()) != 0 || !settings.SyncFile(fd)) {
            unlink(temp.c_str());
            close(fd);
            return Made::NotDurable;
        }
        const int rc = link(temp.c_str(), path.c_str());
        const int error = errno;
        unlink(temp.c_str());
        if (rc == 0) {
            const bool durable = settings.SyncFolder(folder);
            if (!durable)
                EmptyAgain(fd, folder);
            close(fd);
            return durable ? Made::Created : Made::NotDurable;
        }
        close(fd);
        if (error == EEXIST)
            return Made::Exists;
    }
    // A file system without hard links: an empty lock made exclusively, which
    // is then claimed like any empty lock.
    const int lock = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (lock < 0)
        return errno == EEXIST ? Made::Exists : Made::Failed;
    close(lock);
    return Made::Exists;
}

// The first line as the lock test reads it: up to 254 characters, a line end
// included, and nothing from a zero byte on. Read with pread, so that the
// file's offset stays at 0 for a claim's write. nullopt when it cannot be read.
std::optional<std::string> FirstLine(int fd) {
    char buffer[254];
    size_t got = 0;
    while (got < sizeof buffer && !std::memchr(buffer, '\n', got)) {
        ssize_t n = pread(fd, buffer + got, sizeof buffer - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    std::string line(buffer, got);
    size_t end = line.find('\n');
    if (end != std::string::npos)
        line.resize(end + 1);
    return line.substr(0, line.find('\0'));
}

enum class Claim {
    Done,        // the lock names the user, durably
    Lost,        // it was claimed first, or removed or replaced: the next round reads it again
    Busy,        // another process held its flock for the whole wait: that one is claiming it
    NotDurable,  // the name could not be written or synced; the lock is left empty
};

// Writes the user's name into the empty lock open for writing at fd: into that
// very file, which one claimer at a time holds with flock, never by replacing
// what the name holds, so that a lock removed and made anew meanwhile is left as
// it is. The flock ends when the caller closes fd; fd's offset is still 0.
Claim ClaimEmpty(int fd, const std::string& folder, const std::string& path, const std::string& userName,
                 const TransferSettings& settings, Clock::time_point deadline) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // A file system that cannot lock cannot keep two claimers apart either.
        if (errno != EWOULDBLOCK || Clock::now() >= deadline)
            return Claim::Busy;
        std::this_thread::sleep_for(kClaimPoll);
    }
    // Whoever held it before may have written a name, or found it gone.
    std::optional<std::string> line = FirstLine(fd);
    if (!line || !line->empty() || !NameHolds(path, fd))
        return Claim::Lost;
    RemoveKilledStartsFiles(folder);
    // Emptied first: bytes after a zero byte read as empty before, but would
    // lengthen the name now.
    if (ftruncate(fd, 0) != 0 || platform::WriteDescriptor(fd, userName.data(), userName.size()) != 0 ||
        !settings.SyncFile(fd) || !settings.SyncFolder(folder)) {
        EmptyAgain(fd, folder);
        return Claim::NotDurable;
    }
    // Removed while the sync ran: the file claimed is nobody's lock now.
    return NameHolds(path, fd) ? Claim::Done : Claim::Lost;
}

}  // namespace

void DownloadLock::Release(const std::string& folder, const std::string& userName) {
    const std::string path = folder + kFileName;
    const platform::OpenedFile lock = platform::OpenRegularFile(path, O_RDONLY, platform::Names::Any);
    if (!lock)
        return;
    const std::optional<std::string> line = FirstLine(lock.fd);
    // Only the file that was read: a lock made anew meanwhile stays.
    if (line && !line->empty() && *line == userName && NameHolds(path, lock.fd))
        unlink(path.c_str());
    close(lock.fd);
}

DownloadLock::Result DownloadLock::Take(const std::string& folder, const std::string& userName,
                                        const TransferSettings& settings) {
    const std::string path = folder + kFileName;
    const Clock::time_point deadline = Clock::now() + kClaimWait;
    // A round ends, or sees the lock removed, replaced or claimed under it; a
    // few suffice. A lock that keeps changing under the start is not the user's.
    for (int round = 0; round < 4; ++round) {
        const Made made = CreateExclusively(folder, path, userName, settings);
        if (made == Made::Created)
            return Result::Owned;
        if (made == Made::NotDurable)
            return Result::NotDurable;
        platform::OpenedFile lock = platform::OpenRegularFile(path, O_RDWR, platform::Names::One);
        const bool writable = bool(lock);
        if (!lock && errno != ENOENT && errno != ELOOP && errno != EINVAL)
            lock = platform::OpenRegularFile(path, O_RDONLY, platform::Names::Any);
        if (!lock) {
            if (errno == ELOOP || errno == EINVAL)
                return Result::Unusable;
            if (errno == ENOENT && made == Made::Exists)
                continue;
            return Result::Owned;
        }
        const std::optional<std::string> line = FirstLine(lock.fd);
        if (!line || !line->empty()) {
            close(lock.fd);
            return !line || *line == userName ? Result::Owned : Result::OtherUser;
        }
        if (!writable) {
            close(lock.fd);
            // Writing through a second name would change a file elsewhere.
            if (lock.info.st_nlink != 1)
                return Result::Unusable;
            // An empty lock only its owner can write is that user's.
            return lock.info.st_uid == geteuid() ? Result::Owned : Result::OtherUser;
        }
        const Claim claim = ClaimEmpty(lock.fd, folder, path, userName, settings, deadline);
        close(lock.fd);
        if (claim == Claim::Done)
            return Result::Owned;
        if (claim == Claim::Busy)
            return Result::OtherUser;
        if (claim == Claim::NotDurable)
            return Result::NotDurable;
    }
    return Result::OtherUser;
}
