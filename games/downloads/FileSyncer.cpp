/*
 * Makes a file's written bytes durable in the background. Wrote hands the newest length to a
 * thread, started on first need, once step bytes have passed since the last ask; Loop syncs the
 * descriptor and then records that length. SyncNow and Settle drop any pending ask and wait out a
 * running sync. One failed sync sets failed, after which neither path records again.
 */
#include "games/downloads/FileSyncer.h"

#include <exception>
#include <utility>

#include "core/threads/StartThread.h"
#include "platform/Log.h"

FileSyncer::FileSyncer(int fd, int64_t stepBytes, Sync sync, Record record)
    : fd(fd), step(stepBytes), sync(std::move(sync)), record(std::move(record)) {}

FileSyncer::~FileSyncer() {
    {
        std::lock_guard<std::mutex> held(lock);
        ending = true;
        asked = -1;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void FileSyncer::Wrote(int64_t length) {
    if (step <= 0)
        return;
    {
        std::lock_guard<std::mutex> held(lock);
        // With a step of 4 MiB and lastAsked 0, a length of 3 MiB asks nothing; 4 MiB asks and
        // becomes the new base.
        if (length - lastAsked < step)
            return;
        lastAsked = length;
        asked = length;
        if (!thread.joinable()) {
            // This runs inside curl's write callback, which no exception may
            // cross: without a thread the length waits for the next SyncNow.
            thread = StartThread("download sync", [this] { Loop(); });
            if (!thread.joinable()) {
                Log::Warning("cannot start syncing a download in the background: no thread to be had");
                asked = -1;
                return;
            }
        }
    }
    changed.notify_all();
}

bool FileSyncer::SyncNow(int64_t length) {
    std::unique_lock<std::mutex> held(lock);
    WaitIdle(held);
    if (failed)
        return false;
    held.unlock();
    // Syncing unlocked keeps Wrote, called from the write callback, from blocking on the disk.
    bool synced = sync(fd);
    held.lock();
    if (!synced)
        failed = true;
    if (failed)
        return false;
    lastAsked = length;
    held.unlock();
    // Recorded only after a successful sync, outside the lock.
    record(length);
    return true;
}

void FileSyncer::Settle() {
    std::unique_lock<std::mutex> held(lock);
    WaitIdle(held);
    lastAsked = 0;
}

void FileSyncer::WaitIdle(std::unique_lock<std::mutex>& held) {
    // Clearing the ask keeps Loop from starting another sync once the caller holds the lock.
    asked = -1;
    changed.wait(held, [this] { return !syncing; });
}

void FileSyncer::Loop() {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
        changed.wait(held, [this] { return ending || asked >= 0; });
        if (ending)
            return;
        int64_t length = asked;
        // Only the newest length counts: asks made during a sync overwrite one another.
        asked = -1;
        // After a failed sync a later one proves nothing of the bytes before it.
        if (failed)
            continue;
        syncing = true;
        held.unlock();
        // Everything written before the sync starts is on the disk when it returns.
        bool synced = false;
        try {
            synced = sync(fd);
            if (synced)
                record(length);
        } catch (const std::exception& e) {
            Log::Error("syncing a download: %s", e.what());
            synced = false;
        }
        held.lock();
        if (!synced)
            failed = true;
        syncing = false;
        changed.notify_all();
    }
}
