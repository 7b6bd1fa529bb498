/*
 * Opens a name relative to a folder descriptor, then checks the opened descriptor itself with
 * fstat, so the rules judge the object actually opened and not whatever the name points at later.
 */
#include "platform/OpenRegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

OpenedFile OpenRegularFileAt(int folder, const std::string& name, int flags, Names names, mode_t mode) {
    OpenedFile opened;
    const int fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return opened;
    int refused = 0;
    if (::fstat(fd, &opened.info) != 0)
        refused = errno;
    else if (!S_ISREG(opened.info.st_mode))
        refused = EINVAL;
    else if (names == Names::One && opened.info.st_nlink != 1)
        refused = EMLINK;
    if (refused != 0) {
        ::close(fd);
        // Set after close, which may itself change errno, so the caller sees why the file was
        // refused.
        errno = refused;
        return opened;
    }
    opened.fd = fd;
    return opened;
}

OpenedFile OpenRegularFile(const std::string& path, int flags, Names names, mode_t mode) {
    return OpenRegularFileAt(AT_FDCWD, path, flags, names, mode);
}

}  // namespace platform
