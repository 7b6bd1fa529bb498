#include "games/downloads/DownloadBarriers.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/text/StringUtils.h"
#include "games/downloads/DownloadLock.h"
#include "games/downloads/DownloadRecord.h"
#include "games/downloads/SaveFolder.h"
#include "games/downloads/TransferFiles.h"
#include "games/downloads/TransferSettings.h"
#include "platform/Log.h"
#include "platform/PathParts.h"

namespace {

int64_t LengthOf(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// Whether another of the user's downloads is under way in the folder (started
// or paused, its first byte written or not) or has a file written there that
// was not reset: the save folders share one lock.
bool AnotherDownloadIsIn(const std::string& folder, const std::string& address) {
    const std::string squeezed = platform::SqueezeSlashes(folder);
    for (const std::string& other : DownloadRecord::RecordedAddresses()) {
        if (other == address)
            continue;
        const DownloadRecord record(other);
        if (!record.BelongsToAddress() || platform::SqueezeSlashes(record.LoadSaveDirectory()) != squeezed)
            continue;
        if (record.LoadStatus() == DownloadStatus::Incomplete)
            return true;
        for (const std::string& mark : record.LoadFileMarks(SplitString(other, ',').size()))
            if (mark != DownloadRecord::kNotWritten)
                return true;
    }
    return false;
}

}  // namespace

DownloadBarriers::DownloadBarriers(const TransferSettings& settings, TransferFiles& files)
    : settings(settings), files(files) {}

FileSyncer DownloadBarriers::Syncer(int fd, size_t index) {
    return FileSyncer(
        fd, settings.syncStepBytes, [this](int file) { return settings.SyncFile(file); },
        [this, index](int64_t length) { files.RecordDurableLength(index, length); });
}

bool DownloadBarriers::Cut(FileSyncer& syncer, int fd) {
    syncer.Settle();
    return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0;
}

bool DownloadBarriers::BeginFile(int fd, size_t index, const std::string& mark) {
    // The cut to nothing and the file's name are on the disk before the record
    // names the version the file now holds: else a power cut could leave the
    // old version's bytes under the new mark. The length first, so that no
    // moment has the new mark with an old length.
    if (!settings.SyncFile(fd) || !files.SyncSaveFolder(settings) || !files.RecordDurableLength(index, 0))
        return false;
    files.RecordMark(index, mark);
    return true;
}

bool DownloadBarriers::Pause(FileSyncer& syncer, int fd) {
    return syncer.SyncNow(LengthOf(fd));
}

bool DownloadBarriers::EndFile(FileSyncer& syncer, int fd, bool keep) {
    // A finished file is on the disk before the download can be recorded
    // complete, a partial one so that the next start resumes all of it.
    if (keep)
        return syncer.SyncNow(LengthOf(fd));
    // Nothing to make durable, but the file is closed next: a background sync
    // still under way must not meet its descriptor closed, or another file's.
    syncer.Settle();
    return true;
}

bool DownloadBarriers::EndTransfer(const std::string& installer, bool keep) {
    if (!keep)
        return DiscardFiles(files.SaveFolder(), files.OutputPathsIn(files.SaveFolder()), files.Record(), settings);
    // The files' names too, before the record names the installer or the
    // manager records the download complete.
    if (!files.SyncSaveFolder(settings))
        return false;
    if (!installer.empty())
        files.RecordInstaller(installer);
    return true;
}

bool DownloadBarriers::DiscardFiles(const std::string& folder, const std::vector<std::string>& paths,
                                    const DownloadRecord& record, const TransferSettings& settings) {
    for (const std::string& path : paths)
        unlink(path.c_str());
    // The folder stays the user's while another of its downloads is there, and
    // a lock of another user is never removed.
    if (!AnotherDownloadIsIn(folder, record.Address()))
        DownloadLock::Release(folder, GetCurrentUserName());
    // The files are gone from the disk before the record stops describing them.
    if (!settings.SyncFolder(folder)) {
        Log::Warning("the removal of a download's files in \"%s\" may not survive a power cut", folder.c_str());
        return false;
    }
    record.ClearFileMarks();
    return true;
}
