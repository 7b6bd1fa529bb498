#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "games/downloads/FileSyncer.h"

class DownloadRecord;
class TransferFiles;
struct TransferSettings;

// The order in which a download makes what it writes durable and records what
// it is, so that a restart after a power cut, a kill or a cancel resumes only
// bytes that reached the disk, under the version they belong to. Every barrier
// goes through the settings' seam (SyncFile); one that fails fails what relies
// on it, and nothing is recorded after it. In the order a download meets them:
//
//  1. Start (TransferManager, on the caller's thread): the save folder's own name
//     is synced before the record names the folder; the lock's content and name
//     are durable before the start counts on it (DownloadLock); state 202 is
//     recorded before the first byte can be written.
//  2. A file written from its first byte (a new download, a new version, a
//     restart): the background syncs settle and the file is cut to nothing
//     (Cut); before the first byte, the cut and the file's name are synced, then
//     length 0 is recorded, then the version's mark (BeginFile).
//  3. Bytes: each time a step more has arrived the file is synced on the syncer's
//     thread and the length synced is recorded (Syncer).
//  4. A pause, the one at exit too: the file is synced and its length recorded
//     before the pause counts (Pause).
//  5. A file's end, whatever its result: synced and its length recorded; a sync
//     that fails fails the file with the write error (EndFile).
//  6. The transfer's end: the save folder is synced (the files' names), then the
//     installer is recorded; only then does the transfer say it completed, and
//     the manager record 206 (EndTransfer).
//  7. A cancel keeping the files: 5 and 6 on the transfer's thread, as at any
//     end. The canceller records 205 and does not wait; the manager's step
//     reaps the transfer once its thread has ended, and a new start of the
//     same record, or in the same folder, first waits for it.
//  8. A cancel discarding the files: nothing is made durable; the transfer's
//     thread deletes the files and the lock, syncs the folder, and only then
//     clears the files' marks (EndTransfer with keep false, DiscardFiles). A
//     transfer that had ended keeping them before the cancel came is reset (9)
//     by the manager's step once reaped.
//  9. A reset (TransferManager::ResetDownload): as 8, on the caller's thread.
//
// A failed folder sync in 8 or 9 leaves the marks: files whose removal may not
// be on the disk can come back, and their marks still describe them.
//
// Used by the transfer's thread, like the files it wraps; 1, 9 and the reset
// of 8 that the manager's step makes run on the caller's thread.
class DownloadBarriers {
public:
    DownloadBarriers(const TransferSettings& settings, TransferFiles& files);

    // 3: the syncer of the file open at fd, the file at `index`.
    FileSyncer Syncer(int fd, size_t index);
    // 2: cuts the file to nothing; no length of before is recorded afterwards.
    // False when the file cannot be cut.
    bool Cut(FileSyncer& syncer, int fd);
    // 2: before the first byte of a file written from its start; false when
    // the cut or the name cannot be made durable (nothing is recorded then).
    bool BeginFile(int fd, size_t index, const std::string& mark);
    // 4
    bool Pause(FileSyncer& syncer, int fd);
    // 5; with keep false (a cancel discarding the files) nothing is synced.
    bool EndFile(FileSyncer& syncer, int fd, bool keep);
    // 6, or with keep false 8. False when a barrier failed.
    bool EndTransfer(const std::string& installer, bool keep);

    // 8 and 9: deletes the files at `paths` and the folder's lock (when it names
    // the user and no other download of the user has files there), then syncs
    // the folder, then clears the record's marks. False when the sync failed.
    static bool DiscardFiles(const std::string& folder, const std::vector<std::string>& paths,
                             const DownloadRecord& record, const TransferSettings& settings);

private:
    const TransferSettings& settings;
    TransferFiles& files;
};
