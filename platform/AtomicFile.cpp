/*
 * Whole files are written through a fsynced temporary sibling. WriteTemporary makes it with
 * CreateWorkFile, which first removes leftovers of the same target and kind. WriteFileAtomically
 * then renames it over the path and syncs the folder, while CreateFileOnce links it so an existing
 * file stands. The read helpers loop until end of file, retrying EINTR.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DurableFiles.h"
#include "platform/LeftoverFiles.h"
#include "platform/PathParts.h"

namespace platform {

int WriteDescriptor(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        // A write may take fewer bytes than asked: with size 100 and a first return of 60, the
        // next call writes the remaining 40 from offset 60.
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

namespace {

constexpr const char* kTemporaryKind = "tmp";

// Writes the bytes to a new temporary file beside path and fsyncs it; 0 with its name.
int WriteTemporary(const std::string& path, const std::string& bytes, unsigned mode, std::string& temp) {
    WorkFile work = CreateWorkFile(path, kTemporaryKind, mode);
    if (work.fd < 0)
        return work.error;
    const int fd = work.fd;
    temp = work.path;
    int error = WriteDescriptor(fd, bytes.data(), bytes.size());
    if (error == 0)
        error = SyncFile(fd);
    // A failing close counts only when nothing failed before, so the first error is the one
    // returned.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(temp.c_str());
    return error;
}

}  // namespace

void RemoveStaleTemporaries(const std::string& path) {
    const std::string name = BaseName(path);
    // FolderOf(path, "") is empty for a bare name, which RemoveLeftovers opens as ".", and the
    // filter keeps only this name's "tmp" files.
    RemoveLeftovers(FolderOf(path, ""), [&](const LeftoverFile& file, const std::string&) {
        return file.kind == kTemporaryKind && file.target == name;
    });
}

int WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned mode) {
    std::string temp;
    if (int error = WriteTemporary(path, bytes, mode, temp); error != 0)
        return error;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return error;
    }
    // The new name is in place; what the caller records next relies on it.
    return SyncFolderOf(path);
}

int CreateFileOnce(const std::string& path, const std::string& bytes, unsigned mode) {
    std::string temp;
    if (int error = WriteTemporary(path, bytes, mode, temp); error != 0)
        return error;
    // link() never replaces: when another process got there first, its file stands.
    int result = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    ::unlink(temp.c_str());
    // EEXIST goes on, so the other process's file name is synced too, and EEXIST is returned after
    // that sync.
    if (result != 0 && result != EEXIST)
        return result;
    // Whoever linked the file, what the caller makes of it next relies on its name.
    if (int error = SyncFolderOf(path); error != 0)
        return error;
    return result;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // A folder, FIFO or device that opened is refused, so only a regular file's bytes are
    // returned.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    bool ok = ReadDescriptor(fd, bytes);
    ::close(fd);
    return ok;
}

bool ReadDescriptor(int fd, std::string& bytes) {
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // On a failed read, no partial content reaches the caller.
            bytes.clear();
            return false;
        }
        if (n == 0)
            return true;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace platform
