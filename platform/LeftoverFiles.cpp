#include "platform/LeftoverFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/PathParts.h"

namespace platform {

namespace {

// No process ever has a larger id (the kernel's PID_MAX_LIMIT).
constexpr long kLargestPid = 4194304;
// The kernel's inode number of the machine's first pid namespace (PROC_PID_INIT_INO).
constexpr ino_t kFirstPidNamespace = 0xEFFFFFFCU;
// A name may be taken by a leftover of an earlier process that had this one's
// id; so many others are tried before giving up.
constexpr int kWorkNameTries = 64;

bool AllDigits(const std::string& text, size_t from, size_t to) {
    if (from >= to || to - from > 18)
        return false;
    for (size_t i = from; i < to; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// Whether a process of that id runs in this pid namespace (one of another user included).
bool RunsHere(long pid) {
    return pid > 0 && pid <= kLargestPid && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The whole of a small file of /proc; "" when it cannot be read.
std::string ReadProcFile(const std::string& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || text.size() > (1u << 20))
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// The ids that the processes of the pid namespaces below this one have in
// their own: the last field of the "NSpid" line /proc gives each process (a
// process of this namespace has one field only).
std::set<long> IdsInNamespacesBelow() {
    std::set<long> ids;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc)
        return ids;
    while (const dirent* e = ::readdir(proc.get())) {
        if (!AllDigits(e->d_name, 0, std::char_traits<char>::length(e->d_name)))
            continue;
        const std::string status = ReadProcFile(std::string("/proc/") + e->d_name + "/status");
        size_t line = status.find("\nNSpid:");
        if (line == std::string::npos)
            continue;
        const size_t end = status.find('\n', line + 1);
        const std::string fields = status.substr(line + 7, end == std::string::npos ? end : end - line - 7);
        const size_t last = fields.find_last_of(" \t");
        const size_t first = fields.find_first_not_of(" \t");
        if (last == std::string::npos || first == std::string::npos || last < first)
            continue;  // one field: a process of this namespace, which kill() sees
        ids.insert(std::strtol(fields.c_str() + last + 1, nullptr, 10));
    }
    return ids;
}

bool InFirstPidNamespace() {
    struct stat st {};
    return ::stat("/proc/self/ns/pid", &st) == 0 && st.st_ino == kFirstPidNamespace;
}

// File systems of this machine's own disks and memory. Any other (NFS, SMB,
// FUSE, a virtual machine's share, one not known here) may be written from
// another machine.
bool OnLocalFileSystem(int folder) {
    struct statfs fs {};
    if (::fstatfs(folder, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0xCA451A4E:  // bcachefs
    case 0x52654973:  // reiserfs
    case 0x3434:      // nilfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x794C7630:  // overlay
    case 0x4D44:      // vfat
    case 0x2011BAB0:  // exfat
    case 0x7366746E:  // ntfs3
        return true;
    default: return false;
    }
}

bool Judged(int folder) {
    return InFirstPidNamespace() && OnLocalFileSystem(folder);
}

bool UnchangedFor(const struct stat& st, std::chrono::system_clock::time_point now, std::chrono::seconds age) {
    const time_t changed = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    return now - std::chrono::system_clock::from_time_t(changed) >= age;
}

}  // namespace

std::optional<LeftoverFile> ParseLeftoverName(const std::string& fileName) {
    size_t dash = fileName.rfind('-');
    if (dash == std::string::npos || !AllDigits(fileName, dash + 1, fileName.size()))
        return std::nullopt;
    size_t dot = fileName.rfind('.', dash);
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    size_t kind = fileName.find('-', dot);
    if (kind == std::string::npos || kind >= dash || !AllDigits(fileName, kind + 1, dash) || kind == dot + 1)
        return std::nullopt;
    return LeftoverFile{fileName.substr(0, dot), fileName.substr(dot + 1, kind - dot - 1),
                        std::stol(fileName.substr(kind + 1, dash - kind - 1))};
}

bool WritersJudgedIn(const std::string& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool judged = Judged(fd);
    ::close(fd);
    return judged;
}

void RemoveLeftovers(const std::string& folder,
                     const std::function<bool(const LeftoverFile& file, const std::string& path)>& wanted,
                     std::chrono::system_clock::time_point now) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
    if (!dir) {
        ::close(fd);
        return;
    }
    const long self = ::getpid();
    const uid_t user = ::geteuid();
    // Asked only when a file has come that far: most folders hold none.
    std::optional<bool> judged;
    std::optional<std::set<long>> below;
    while (const dirent* e = ::readdir(dir.get())) {
        std::optional<LeftoverFile> file = ParseLeftoverName(e->d_name);
        if (!file || file->pid == self)
            continue;
        const std::string path = (folder.empty() ? std::string() : folder + "/") + e->d_name;
        struct stat st {};
        if (!wanted(*file, path) || ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode) ||
            st.st_uid != user || RunsHere(file->pid))
            continue;
        if (!judged)
            judged = Judged(fd);
        if (!*judged && !UnchangedFor(st, now, kUnjudgedLeftoverAge))
            continue;
        if (!below)
            below = IdsInNamespacesBelow();
        if (below->count(file->pid) != 0)
            continue;
        ::unlinkat(fd, e->d_name, 0);
    }
}

WorkFile CreateWorkFile(const std::string& target, const std::string& kind, unsigned mode) {
    static std::atomic<unsigned> counter{0};
    const std::string name = BaseName(target);
    RemoveLeftovers(FolderOf(target, ""), [&](const LeftoverFile& file, const std::string&) {
        return file.kind == kind && file.target == name;
    });
    WorkFile work;
    for (int tries = 0; tries < kWorkNameTries; ++tries) {
        work.path = target + "." + kind + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        work.fd = ::open(work.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (work.fd >= 0)
            return work;
        if (errno != EEXIST)
            break;
    }
    work.error = errno;
    work.path.clear();
    return work;
}

}  // namespace platform
