#pragma once
#include <string>
#include <sys/stat.h>

namespace platform {

// How many names the file may have. A second name (a hard link) may lie
// outside the folder we were given: a change through ours would change a file
// somebody else put there, so a file Quor writes, cuts or changes the mode of
// must have one.
enum class Names { One, Any };

struct OpenedFile {
    int fd = -1;          // the caller closes it
    struct stat info {};  // the opened file's, not the name's
    explicit operator bool() const { return fd >= 0; }
};

// The one way to open a file Quor did not make: never through a link at the
// name (ELOOP), never waiting for a FIFO or a device put there (opened without
// blocking, then refused with EINVAL, as is anything but a regular file), and,
// with Names::One, refused with EMLINK when the file has another name. flags
// are open(2)'s (O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and O_CLOEXEC are added; never
// pass O_TRUNC, which would cut what is then refused); mode goes with O_CREAT.
// On failure fd is -1 and errno tells why.
OpenedFile OpenRegularFile(const std::string& path, int flags, Names names, mode_t mode = 0);
// The same for a name inside an open folder.
OpenedFile OpenRegularFileAt(int folder, const std::string& name, int flags, Names names, mode_t mode = 0);

}  // namespace platform
