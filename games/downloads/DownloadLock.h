#pragma once
#include <string>

struct TransferSettings;

// The "download.lock" file of a save folder: the name of the user who first
// downloaded there, without a line end. It keeps a second user out of a folder
// that is in use; it stays until the download's files are reset.
class DownloadLock {
public:
    static constexpr const char* kFileName = "download.lock";

    enum class Result {
        Owned,       // the user's own lock (or one made just now, or one that cannot be read)
        OtherUser,   // the first line names someone else, or an empty lock the user cannot claim
        Unusable,    // a link, a pipe or anything but a regular file has the name; an empty lock of two names
        NotDurable,  // the user's name could not be written or synced: the start fails
    };

    // Creates the lock for the user when the folder has none (exclusively, its
    // content synced before it is linked into place and the folder synced
    // after, so that of two users starting together only one gets it and a
    // power cut never leaves it empty), else tests the existing one, opened
    // without following a link or waiting on a pipe. The first line (up to 254
    // characters, a line end included) must equal the user name byte for byte.
    // An empty lock (a power cut on a file system without hard links, or an
    // older program) counts as the user's own, who then writes the name into
    // that very file and syncs it and the folder, one claimer at a time (flock),
    // so that it is nobody's no longer. An empty lock the user cannot claim is
    // not the user's: one whose flock another start holds for a second is being
    // claimed by it, and one the user cannot write belongs to the file's owner.
    // A write or sync of the name that fails leaves no lock naming the user (none,
    // or an empty one) and gives NotDurable. A lock that can neither be made nor
    // read is not tested. Waits a second at most for others; syncs go through the
    // settings' seam.
    static Result Take(const std::string& folder, const std::string& userName, const TransferSettings& settings);

    // Removes the folder's lock when its first line names the user, and only
    // then: a lock another user made after ours was gone is theirs, and an empty
    // one may be another start's claim under way. The folder is not synced here.
    static void Release(const std::string& folder, const std::string& userName);
};
