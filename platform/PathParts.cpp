/*
 * Pure string helpers that split and normalize slash-separated paths; none of them touches the
 * file system.
 */
#include "platform/PathParts.h"

namespace platform {

std::string FolderOf(const std::string& path, std::string_view bare) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string(bare);
    // A slash at index 0 means a name in the root: "/a" gives "/" rather than an empty folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path, std::string_view separators) {
    size_t cut = path.find_last_of(separators);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string SqueezeSlashes(const std::string& path) {
    std::string out;
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    return out;
}

}  // namespace platform
