/*
 * Checks the download record kept in Prefs and the transfer manager that drives downloads. Record
 * tests write values under the "Downloads" section directly, as the address plus a suffix such as
 * "_downloadState" or "_downloadDurableBytes", then read them back through the loaders. Manager
 * tests build a fresh ManagerWorld: served files, a scripted folder dialog, a page that records
 * calls, an event log, a clock (now) and a free-space figure. They drive StartDownload, pause,
 * cancel, reset and StopAll, then check the stored state codes, the save folder's files and lock,
 * and the prompts, messages and events that result. SyncLog and SyncGate sit on the sync seam, so
 * a test can fail or hold one chosen sync and check that no later step runs before it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "core/settings/Prefs.h"
#include "core/text/StringUtils.h"
#include "games/downloads/DownloadRecord.h"
#include "games/downloads/HttpTransfer.h"
#include "games/downloads/SaveFolder.h"
#include "games/downloads/TransferManager.h"
#include "tests/games/downloads/DownloadTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Only four stored codes carry a status. 205, which every refused start below stores, reads as
// None like any unknown code, so a refused start leaves nothing that looks resumable.
TEST(DownloadRecordTest, StoredCodesMapToStatuses) {
    TestEnvironment env;
    struct Case {
        uint32_t code;
        DownloadStatus status;
    } cases[] = {{202, DownloadStatus::Incomplete}, {204, DownloadStatus::Incomplete}, {206, DownloadStatus::Complete},
                 {208, DownloadStatus::Failed},     {205, DownloadStatus::None},       {203, DownloadStatus::None},
                 {207, DownloadStatus::None},       {0, DownloadStatus::None},         {12345, DownloadStatus::None}};
    for (const Case& c : cases) {
        // The value name is the address with "_downloadState" appended. Writing it directly tests
        // the loader apart from SaveDownloadState.
        Prefs::WriteNumber("Downloads", "http://h/a.exe_downloadState", c.code);
        EXPECT_EQ(TransferManager::LoadDownloadState("http://h/a.exe"), c.status) << c.code;
    }
    // An address with no stored value at all reads as None, the same as an unknown code.
    EXPECT_EQ(TransferManager::LoadDownloadState("http://h/never.exe"), DownloadStatus::None);
}

// "_downloadDurableBytes" as it is read back: one count per file; "?" knows
// nothing (the disk is trusted, as for a record of before the lengths), and
// anything else that is not a count keeps nothing.
TEST(DownloadRecordTest, DurableLengthsReadBack) {
    TestEnvironment env;
    const std::string address = "http://h/a.exe,http://h/b.exe,http://h/c.exe";
    // Three addresses joined by commas make one record with three files, so each loaded vector
    // holds one entry per file.
    DownloadRecord record(address);
    const int64_t unknown = DownloadRecord::kUnknownLength;
    // With no value stored, every one of the three files counts as of unknown length
    // (kUnknownLength), not as empty.
    EXPECT_EQ(record.LoadDurableLengths(3), (std::vector<int64_t>{unknown, unknown, unknown})) << "no value";
    struct Case {
        std::string stored;
        std::vector<int64_t> lengths;
    } cases[] = {
        {"12\n?\n3456", {12, unknown, 3456}},
        {"12", {12, 0, 0}},
        {"-5\n1e3\n 7", {0, 0, 0}},
        {"99999999999999999999\n\n0", {0, 0, 0}},
    };
    // "12" alone yields {12, 0, 0}: a missing line keeps nothing rather than being unknown. A
    // minus sign, an exponent, a leading space, a count too large for int64 and an empty line all
    // yield 0 as well.
    for (const Case& c : cases) {
        Prefs::WriteString("Downloads", address + "_downloadDurableBytes", c.stored);
        EXPECT_EQ(record.LoadDurableLengths(3), c.lengths) << c.stored;
    }
    Prefs::DeleteValue("Downloads", address + "_downloadDurableBytes");
    // With nothing stored, saving 4096 for file 1 of 3 writes one line per file, and the two
    // untouched files get "?". The true return means the value was written.
    ASSERT_TRUE(record.SaveDurableLength(1, 3, 4096));
    EXPECT_EQ(StoredString(address, "_downloadDurableBytes"), "?\n4096\n?");
    // The "-" mark written just before shows that ClearFileMarks empties both values whatever they
    // held, the durable lengths as well as the file marks.
    record.SaveFileMark(1, 3, "-");
    record.ClearFileMarks();
    EXPECT_EQ(StoredString(address, "_downloadFiles"), "");
    EXPECT_EQ(StoredString(address, "_downloadDurableBytes"), "");
}

TEST(DownloadRecordTest, LongAddressesShareValueNamesButNotTheirState) {
    TestEnvironment env;
    std::string common = "http://127.0.0.1/" + std::string(200, 'p');
    std::string first = common + "/first.exe";
    std::string second = common + "/second.exe";
    TransferManager::SaveDownloadState(first, DownloadState::Paused);
    // Saving Paused stores 204, which reads back as Incomplete.
    EXPECT_EQ(StoredState(first), 204u);
    EXPECT_EQ(StoredState(second), 204u) << "the value names are the first 155 characters";

    // Written before the full address was kept: it counts as the same download.
    EXPECT_EQ(TransferManager::LoadDownloadState(second), DownloadStatus::Incomplete);

    // Once the full address, a folder and an installer are kept under the shared names, loads for
    // second compare against that address and find nothing of their own.
    DownloadRecord(first).SaveAddress();
    TransferManager::SaveSaveDirectory(first, "/somewhere/");
    DownloadRecord(first).SaveInstaller("/somewhere/first.exe");
    EXPECT_EQ(TransferManager::LoadDownloadState(first), DownloadStatus::Incomplete);
    EXPECT_EQ(TransferManager::LoadDownloadState(second), DownloadStatus::None);
    EXPECT_EQ(TransferManager::LoadSaveDirectory(second), "");
    EXPECT_EQ(TransferManager::LoadDownloadInstaller(second), "");
    EXPECT_EQ(TransferManager::LoadDownloadInstaller(first), "/somewhere/first.exe");
}

// While one of two addresses that share their value names runs, the other
// neither starts nor writes those names; a failed start of the other leaves a
// recorded download's state as it was.
TEST(TransferManagerTest, AddressesSharingValueNamesNeverWriteEachOthersRecord) {
    // 60000 bytes trickled at 100000 bytes a second keep first running for about 0.6 s, long
    // enough for second's start to meet it.
    ManagerWorld w;
    std::string common = "/" + std::string(200, 'p');
    w.server.Serve(common + "/first.exe", TestBytes(60000, 1), FaultMode{.trickleBytesPerSecond = 100000});
    w.server.Serve(common + "/second.exe", TestBytes(9000, 2));
    std::string first = w.server.Url(common + "/first.exe");
    std::string second = w.server.Url(common + "/second.exe");
    ASSERT_TRUE(w.manager->StartDownload(first, false));
    // Second is refused even though the user may be asked: a dialog cannot free value names that
    // are already taken.
    EXPECT_FALSE(w.manager->StartDownload(second, true));
    EXPECT_EQ(w.Messages(), std::vector<std::string>{"Failed to start transfer"});
    EXPECT_EQ(w.manager->GetTransfers().size(), 1u);
    EXPECT_EQ(StoredString(first, "_downloadAddress"), first);
    // While first runs, its state is 202 and the record names first, not second.
    EXPECT_EQ(StoredState(first), 202u);
    EXPECT_EQ(w.Finish(first), "complete");
    EXPECT_EQ(TransferManager::LoadDownloadState(second), DownloadStatus::None);
    EXPECT_EQ(TransferManager::LoadDownloadInstaller(second), "");
    EXPECT_EQ(TransferManager::LoadDownloadInstaller(first), w.Folder() + "first.exe");

    // A start refused for its file name before it claimed the names.
    EXPECT_FALSE(w.manager->StartDownload(w.server.Url(common + "/dir/"), false));
    // "/dir/" has no plain file name, so this start fails before touching the shared names, and
    // first's completed state 206 stays.
    EXPECT_EQ(StoredState(first), 206u);
    EXPECT_EQ(TransferManager::LoadDownloadState(first), DownloadStatus::Complete);
}

TEST(TransferManagerTest, PauseAndResumeWithoutATransferStoreNothing) {
    ManagerWorld w;
    // Pause and resume of an address with no transfer report success but store nothing. A stored
    // state of 0 means no value was written.
    EXPECT_TRUE(w.manager->PauseTransfer("http://127.0.0.1/x.exe"));
    EXPECT_TRUE(w.manager->ResumeTransfer("http://127.0.0.1/x.exe"));
    EXPECT_EQ(StoredState("http://127.0.0.1/x.exe"), 0u);
    w.manager->CancelTransfer("http://127.0.0.1/x.exe", false);
    EXPECT_TRUE(w.manager->TakeCancelled().empty());
    EXPECT_TRUE(w.manager->TakeCompleted().empty());
    EXPECT_TRUE(w.manager->TakeFailed().empty());
    // Progress for an unknown address is an all-zero record with empty text.
    ProgressRecord none = w.manager->GetProgressText("http://127.0.0.1/x.exe");
    EXPECT_EQ(none.done, 0);
    EXPECT_EQ(none.total, 0);
    EXPECT_EQ(none.speed, 0);
    EXPECT_EQ(none.text, "");
}

TEST(TransferManagerTest, BusyFlags) {
    ManagerWorld w;
    TransferActivity& activity = *w.manager;
    EXPECT_FALSE(activity.IsBusy());
    // A release at a count of zero leaves the count at zero, so a single AddActive afterwards is
    // enough to make the installer count as running.
    w.manager->ReleaseActive();  // never below 0
    w.manager->AddActive();
    EXPECT_TRUE(w.manager->IsInstallerRunning());
    // Two releases after one add bring the count back to zero, not below it.
    w.manager->ReleaseActive();
    w.manager->ReleaseActive();
    EXPECT_FALSE(w.manager->IsInstallerRunning());
    w.manager->AddActive();
    EXPECT_TRUE(activity.IsBusy());
    w.manager->ReleaseActive();
    // IsBusy is true while the patch flag is set, and false once the active count, the patch flag
    // and the repair flag are all clear.
    w.manager->SetPatchRunning(true);
    EXPECT_TRUE(activity.IsPatching());
    EXPECT_TRUE(activity.IsBusy());
    w.manager->SetPatchRunning(false);
    w.manager->SetRepairRunning(true);
    EXPECT_TRUE(activity.IsCheckingInstall());
    EXPECT_TRUE(w.manager->IsRepairRunning());
    w.manager->SetRepairRunning(false);
    EXPECT_FALSE(activity.IsBusy());
}

TEST(TransferManagerTest, DialogFlagIsSetWhileTheDialogIsShown) {
    ManagerWorld w;
    // This dialog stub reads the manager's flags from inside Show, while the dialog is open, then
    // cancels.
    struct Watching : FolderDialog {
        TransferManager* manager = nullptr;
        bool sawFlag = false;
        Result Show(const std::string&) override {
            sawFlag = manager->IsFolderDialogOpen() && manager->IsBusy();
            return {Outcome::Cancelled, {}};
        }
    } dialog;
    dialog.manager = w.manager.get();
    w.manager->SetFolderDialog(&dialog);
    // A cancelled dialog makes ChooseSaveDirectory return an empty string, and the open flag is
    // cleared afterwards.
    EXPECT_EQ(w.manager->ChooseSaveDirectory(true, true, ""), "");
    EXPECT_TRUE(dialog.sawFlag);
    EXPECT_FALSE(w.manager->IsFolderDialogOpen());
}

TEST(TransferManagerTest, ChooseSaveDirectoryRoads) {
    ManagerWorld w;
    // Without both flags: the default folder, no dialog.
    EXPECT_EQ(w.manager->ChooseSaveDirectory(true, false, "x"), w.Folder());
    EXPECT_EQ(w.manager->ChooseSaveDirectory(false, true, "x"), w.Folder());
    EXPECT_TRUE(w.dialog.prompts.empty());

    w.dialog.Choose("/srv/games");
    // A chosen path always gets "/" appended, even one that already ends in a slash: "/" becomes
    // "//".
    EXPECT_EQ(w.manager->ChooseSaveDirectory(true, true, "Pick"), "/srv/games/");
    w.dialog.Choose("/");
    EXPECT_EQ(w.manager->ChooseSaveDirectory(true, true, "Pick"), "//");
    w.dialog.answers.push_back({FolderDialog::Outcome::NoPath, {}});
    // A NoPath answer returns "-1" and shows the error message. Its empty prompt is replaced by
    // the language's prompt, as the recorded prompts show.
    EXPECT_EQ(w.manager->ChooseSaveDirectory(true, true, ""), "-1");
    EXPECT_EQ(w.dialog.prompts,
              (std::vector<std::string>{"Pick", "Pick", "Please select a location to save the download."}));
    EXPECT_EQ(w.Messages(),
              std::vector<std::string>{"Error saving to that directory. Please choose another location."});
    // The page hears of the opening each time, of the closing only on a cancel.
    EXPECT_EQ(w.page.CallsOf("onFileDialogOpen").size(), 3u);
    EXPECT_EQ(w.page.CallsOf("onFileDialogClose").size(), 0u);
    w.dialog.Cancel();
    // Only a cancel tells the page the dialog closed; the count rises from 0 to 1.
    EXPECT_EQ(w.manager->ChooseSaveDirectory(true, true, ""), "");
    EXPECT_EQ(w.page.CallsOf("onFileDialogClose").size(), 1u);
}

TEST(TransferManagerTest, ResetDownloadDeletesOnlyTheDownloadsOwnFiles) {
    ManagerWorld w;
    std::string folder = w.env.Path("save") + "/";
    // The four parts name x.exe, y.bin, "..\\outside.txt" (not a plain name) and "/d/" (no file
    // name). Only the first two may be deleted.
    std::string address = "http://h/a/x.exe,http://h/b/y.bin,http://h/c/..\\outside.txt,http://h/d/";
    w.env.WriteFile("save/x.exe", "x");
    w.env.WriteFile("save/y.bin", "y");
    w.env.WriteFile("save/other.bin", "o");
    // The lock names the current user, so a reset of the user's finished download may remove it.
    w.env.WriteFile("save/download.lock", GetCurrentUserName());
    w.env.WriteFile("outside.txt", "must stay");
    TransferManager::SaveSaveDirectory(address, folder);

    TransferManager::SaveDownloadState(address, DownloadState::Paused);
    // In a Paused state (204, Incomplete) the reset deletes nothing.
    w.manager->ResetDownload(address);
    EXPECT_TRUE(fs::exists(folder + "x.exe")) << "an incomplete download keeps its files";

    TransferManager::SaveDownloadState(address, DownloadState::Completed);
    w.manager->ResetDownload(address);
    // A completed download loses its plain-named files and the user's lock, while other.bin, the
    // file outside the folder and the folder itself stay.
    EXPECT_FALSE(fs::exists(folder + "x.exe"));
    EXPECT_FALSE(fs::exists(folder + "y.bin"));
    EXPECT_FALSE(fs::exists(folder + "download.lock"));
    EXPECT_TRUE(fs::exists(folder + "other.bin"));
    EXPECT_TRUE(fs::exists(w.env.Path("outside.txt")));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(StoredState(address), 206u) << "the registry values stay";
    // The second reset finds x.exe and y.bin already gone.
    w.manager->ResetDownload(address);  // missing files are fine
}

TEST(TransferManagerTest, NewDownloadGoesToTheDefaultFolderWithoutDialog) {
    ManagerWorld w;
    // StartDownload with asking allowed still does not show the dialog, because the default folder
    // is free.
    w.server.Serve("/game/setup.exe", TestBytes(5000));
    std::string address = w.server.Url("/game/setup.exe");
    ASSERT_TRUE(w.manager->StartDownload(address, true));
    EXPECT_TRUE(w.dialog.prompts.empty());
    EXPECT_EQ(StoredString(address, "_downloadSaveDirectory"), w.Folder());
    EXPECT_EQ(StoredString(address, "_downloadAddress"), address);
    // The start time stored is the world's clock at the start, cut to 32 bits.
    EXPECT_EQ(Prefs::ReadNumber("Downloads", address + "_downloadStartTime"), uint32_t(w.now));
    EXPECT_EQ(StoredState(address), 202u);
    EXPECT_TRUE(w.manager->HasTransfers());
    EXPECT_EQ(w.Finish(address), "complete");
    EXPECT_FALSE(w.manager->HasTransfers());
    EXPECT_EQ(StoredState(address), 206u);
    EXPECT_TRUE(w.manager->IsDownloadComplete(address));
    EXPECT_EQ(TestEnvironment::ReadFile(w.Folder() + "setup.exe"), TestBytes(5000));
    // The lock made in the default folder names the current user.
    EXPECT_EQ(TestEnvironment::ReadFile(w.Folder() + "download.lock"), GetCurrentUserName());
    EXPECT_TRUE(w.manager->TakeCompleted().empty()) << "taken once";
}

TEST(TransferManagerTest, TransferTimeLabelIsSecondsOverAThousand) {
    // The label is whole thousands of the elapsed seconds, rounded down: 2500 gives "2", 999 gives
    // "0", 1000 gives "1".
    for (auto [seconds, label] : {std::pair{2500, "2"}, {999, "0"}, {1000, "1"}}) {
        ManagerWorld w;
        w.server.Serve("/t.bin", "abc");
        std::string address = w.server.Url("/t.bin");
        ASSERT_TRUE(w.manager->StartDownload(address, false));
        ASSERT_TRUE(WaitUntil([&] { return w.manager->FindTransfer(address)->IsComplete(); }, kDownloadWaitMs));
        // The clock moves only once the transfer is complete, so the next Update reports exactly
        // the seconds added.
        w.now += seconds;
        w.manager->Update();
        EXPECT_EQ(w.events.OfCategory("DownloadTransferTime"),
                  (std::vector<RecordedEvent>{{"DownloadTransferTime", address, label}}));
    }
}

TEST(TransferManagerTest, StartingARunningDownloadAgainStartsNothing) {
    ManagerWorld w;
    // 150000 bytes at 100000 bytes a second keep the transfer running for about 1.5 s, so it is
    // still live for the repeated start, the pause and the resume.
    w.server.Serve("/slow.bin", TestBytes(150000), FaultMode{.trickleBytesPerSecond = 100000});
    std::string address = w.server.Url("/slow.bin");
    ASSERT_TRUE(w.manager->StartDownload(address, false));
    // A second start of a running address returns true without adding a transfer.
    EXPECT_TRUE(w.manager->StartDownload(address, false));
    EXPECT_EQ(w.manager->GetTransfers().size(), 1u);
    w.manager->PauseTransfer(address);
    EXPECT_EQ(StoredState(address), 204u);
    EXPECT_TRUE(w.manager->StartDownload(address, false)) << "a paused transfer is resumed";
    // The resume writes 202 over the paused 204 and clears the pause request on the same transfer.
    EXPECT_EQ(StoredState(address), 202u);
    EXPECT_FALSE(w.manager->FindTransfer(address)->IsPauseRequested());
    EXPECT_EQ(w.manager->GetTransfers().size(), 1u);
    EXPECT_TRUE(w.server.WaitForRequests(2));
    EXPECT_EQ(w.Finish(address), "complete");
    EXPECT_EQ(w.server.RequestsFor("/slow.bin").size(), 2u) << "one probe, one fetch";
}

TEST(TransferManagerTest, FileNamesMustBePlainNames) {
    // Each path yields an address whose file name is empty, "." or "..", holds a backslash, or
    // repeats another part's name ("same.bin" twice).
    for (std::string path : {"/dir/", "/dir/..", "/dir/.", "/dir/..\\evil.exe", "/a/same.bin,/b/same.bin"}) {
        ManagerWorld w;
        std::string address;
        for (const std::string& part : SplitString(path, ','))
            address += (address.empty() ? "" : ",") + w.server.Url(part);
        EXPECT_FALSE(w.manager->StartDownload(address, true)) << path;
        // Each refusal stores 205, asks nothing, makes no lock and sends no request.
        EXPECT_EQ(StoredState(address), 205u);
        EXPECT_TRUE(w.dialog.prompts.empty());
        EXPECT_EQ(w.Messages(),
                  std::vector<std::string>{"Failed to start download, because the save file couldn't be created."});
        EXPECT_FALSE(fs::exists(w.Folder() + "download.lock")) << "refused before the lock";
        EXPECT_EQ(w.server.RequestCount(), 0u);
    }
}

TEST(TransferManagerTest, AnotherUsersLockWithoutAskingRecordsAFailedStart) {
    ManagerWorld w;
    w.server.Serve("/g.exe", "abc");
    // The default folder's lock names another user.
    w.env.WriteFile("home/.local/share/Brindlemoor Quor!/download.lock", "somebody-else");
    std::string address = w.server.Url("/g.exe");
    // With asking not allowed, the start just fails with 205; no dialog is shown and no transfer
    // is added.
    EXPECT_FALSE(w.manager->StartDownload(address, false));
    EXPECT_EQ(StoredState(address), 205u);
    EXPECT_TRUE(w.dialog.prompts.empty());
    EXPECT_FALSE(w.manager->HasTransfers());
}

TEST(TransferManagerTest, AnotherUsersLockAsksForAFolderAndCancellingEndsTheStart) {
    ManagerWorld w;
    w.server.Serve("/g.exe", "abc");
    w.env.WriteFile("home/.local/share/Brindlemoor Quor!/download.lock", "somebody-else");
    std::string address = w.server.Url("/g.exe");
    w.dialog.Cancel();
    // With asking allowed, the dialog carries the other-user prompt. A cancel ends the start and
    // is logged as SaveDirectoryEmpty.
    EXPECT_FALSE(w.manager->StartDownload(address, true));
    EXPECT_EQ(w.dialog.prompts,
              std::vector<std::string>{
                  "ERROR: Another user is already downloading to that location. Please select another folder."});
    EXPECT_EQ(w.events.All(), (std::vector<RecordedEvent>{{"DownloadNotStarted", "SaveDirectoryEmpty", address}}));
    EXPECT_EQ(StoredState(address), 205u);
    EXPECT_EQ(w.page.CallsOf("onFileDialogOpen").size(), 1u);
    EXPECT_EQ(w.page.CallsOf("onFileDialogClose").size(), 1u);
    EXPECT_FALSE(w.manager->IsFolderDialogOpen());
}

TEST(TransferManagerTest, AnotherUsersLockInTheChosenFolderToo) {
    ManagerWorld w;
    w.server.Serve("/g.exe", "abc");
    w.env.WriteFile("home/.local/share/Brindlemoor Quor!/download.lock", "somebody-else");
    w.env.WriteFile("second/download.lock", "a-third-user");
    std::string address = w.server.Url("/g.exe");
    // The chosen folder is locked by a third user. The same warning appears as a message, without
    // the "ERROR: " prefix, and the start fails.
    w.dialog.Choose(w.env.Path("second"));
    EXPECT_FALSE(w.manager->StartDownload(address, true));
    EXPECT_EQ(w.Messages(), std::vector<std::string>{
                                "Another user is already downloading to that location. Please select another folder."});
    EXPECT_EQ(StoredState(address), 205u);
    EXPECT_FALSE(w.manager->HasTransfers());
}

TEST(TransferManagerTest, ChosenFolderAfterALockedOneIsUsed) {
    ManagerWorld w;
    w.server.Serve("/g.exe", "abc");
    w.env.WriteFile("home/.local/share/Brindlemoor Quor!/download.lock", "somebody-else");
    fs::create_directories(w.env.Path("mine"));
    std::string address = w.server.Url("/g.exe");
    w.dialog.Choose(w.env.Path("mine"));
    // A free chosen folder is used: it is recorded with a trailing slash and gets the lock and the
    // file.
    ASSERT_TRUE(w.manager->StartDownload(address, true));
    EXPECT_EQ(StoredString(address, "_downloadSaveDirectory"), w.env.Path("mine") + "/");
    EXPECT_EQ(w.Finish(address), "complete");
    EXPECT_EQ(TestEnvironment::ReadFile(w.env.Path("mine/g.exe")), "abc");
    EXPECT_EQ(TestEnvironment::ReadFile(w.env.Path("mine/download.lock")), GetCurrentUserName());
}

// The folder sync after the lock is linked or claimed fails (through the seam):
// the start fails as one without a thread does, and nothing after the lock step
// happens or is recorded: no probe, no state of a running download, and no lock
// naming the user. The next start, whose syncs succeed, takes it.
TEST(TransferManagerTest, ALockTheDiskMayNotHaveKeptFailsTheStart) {
    for (bool emptyLockBefore : {false, true}) {
        SCOPED_TRACE(emptyLockBefore ? "claiming an empty lock" : "making the lock");
        ManagerWorld w;
        w.server.Serve("/g.exe", "abc");
        const std::string address = w.server.Url("/g.exe");
        const std::string lock = w.Folder() + "download.lock";
        if (emptyLockBefore)
            w.env.WriteFile("home/.local/share/Brindlemoor Quor!/download.lock", "");
        // The folder is made before fs::canonical, which fails on a missing path. The canonical
        // form is what the failing sync's path is compared against.
        fs::create_directories(w.Folder());
        const std::string folder = fs::canonical(w.Folder()).string();
        {
            // The sync fails only when it is of the folder and the lock already names the user,
            // that is, the sync that would make the lock lasting.
            SyncLog log(w, address, [&](const SyncCall& call) {
                return call.path == folder && TestEnvironment::ReadFile(lock) == GetCurrentUserName();
            });
            EXPECT_FALSE(w.manager->StartDownload(address, false));
            EXPECT_EQ(w.server.RequestCount(), 0u);
            EXPECT_EQ(StoredState(address), 205u);
            EXPECT_FALSE(w.manager->HasTransfers());
            // No sync logged during the failed start saw state 202, so no running download was
            // ever recorded.
            for (const SyncCall& call : log.Calls())
                EXPECT_NE(call.state, 202u) << call.path;
            // In both cases the lock is left empty, never naming the user.
            EXPECT_EQ(TestEnvironment::ReadFile(lock), "");
            // As any start whose file the disk did not keep.
            EXPECT_EQ(w.FailureCodes(), std::vector<std::string>{"23"});
            EXPECT_EQ(w.Messages(),
                      std::vector<std::string>{"Failed to start download, because the save file couldn't be created."});
        }
        // After the block, no SyncLog fails syncs, so a full session succeeds and the lock names
        // the user.
        EXPECT_EQ(w.Session(address), "complete");
        EXPECT_EQ(TestEnvironment::ReadFile(lock), GetCurrentUserName());
    }
}

TEST(TransferManagerTest, FreeSpaceMustExceedTheTotal) {
    ManagerWorld w;
    w.server.Serve("/g.exe", TestBytes(5000));
    std::string address = w.server.Url("/g.exe");
    // Free space equal to the 5000-byte total is refused; one byte more is enough.
    w.freeBytes = 5000;
    EXPECT_FALSE(w.manager->StartDownload(address, false));
    EXPECT_EQ(StoredState(address), 205u);
    w.freeBytes = 5001;
    EXPECT_TRUE(w.manager->StartDownload(address, false));
    EXPECT_EQ(w.Finish(address), "complete");
}

TEST(TransferManagerTest, TooLittleSpaceAnywhereShowsTheDriveAndTheSize) {
    ManagerWorld w;
    // The total is 3 MiB + 2 MiB + 1 byte, that is 5242881 bytes. 4 MiB free is too little, and
    // the message asks for 6 MB, so the total is rounded up to whole megabytes.
    w.server.Serve("/a.bin", TestBytes(3 * 1048576));
    w.server.Serve("/b.exe", TestBytes(2 * 1048576 + 1));
    std::string address = w.server.Url("/a.bin") + "," + w.server.Url("/b.exe");
    fs::create_directories(w.env.Path("small"));
    w.freeBytes = 4 * 1048576;
    w.dialog.Choose(w.env.Path("small"));
    EXPECT_FALSE(w.manager->StartDownload(address, true));
    // The dialog used its own prompt: the language's.
    EXPECT_EQ(w.dialog.prompts, std::vector<std::string>{"Please select a location to save the download."});
    EXPECT_EQ(w.Messages(),
              std::vector<std::string>{"Could not download to drive " + DriveOfFolder(w.env.Path("small/")) +
                                       ". Please choose a new download location with at least 6 MB free"});
    EXPECT_EQ(w.events.All(), (std::vector<RecordedEvent>{{"DownloadNotStarted", "NotEnoughDiskSpace", address}}));
    EXPECT_EQ(StoredState(address), 205u);
}

TEST(TransferManagerTest, ChoiceWithoutPathEndsTheStart) {
    ManagerWorld w;
    w.server.Serve("/g.exe", "abc");
    w.env.WriteFile("home/.local/share/Brindlemoor Quor!/download.lock", "somebody-else");
    std::string address = w.server.Url("/g.exe");
    // A dialog answer without a path ends the start, logged as ErrorPickingSaveDirectory.
    w.dialog.answers.push_back({FolderDialog::Outcome::NoPath, {}});
    EXPECT_FALSE(w.manager->StartDownload(address, true));
    EXPECT_EQ(w.events.All(),
              (std::vector<RecordedEvent>{{"DownloadNotStarted", "ErrorPickingSaveDirectory", address}}));
    EXPECT_EQ(StoredState(address), 205u);
}

TEST(TransferManagerTest, DefaultFolderThatIsNotUtf8LeadsToTheDialog) {
    ManagerWorld w;
    w.server.Serve("/g.exe", "abc");
    // Byte 0xff cannot occur in UTF-8, so the default folder under this data home is rejected.
    std::string odd = w.env.Path("data-\xff");
    setenv("XDG_DATA_HOME", odd.c_str(), 1);
    fs::create_directories(w.env.Path("picked"));
    w.dialog.Choose(w.env.Path("picked"));
    std::string address = w.server.Url("/g.exe");
    // Even though asking is not allowed, the rejected default leads to one dialog, and the picked
    // folder is recorded and used.
    ASSERT_TRUE(w.manager->StartDownload(address, false)) << "as if the user had been asked";
    EXPECT_EQ(w.dialog.prompts.size(), 1u);
    EXPECT_EQ(StoredString(address, "_downloadSaveDirectory"), w.env.Path("picked") + "/");
    EXPECT_EQ(w.Finish(address), "complete");
}

TEST(TransferManagerTest, NoDataFolderMeansNoDownload) {
    ManagerWorld w;
    w.server.Serve("/g.exe", "abc");
    // With neither variable set there is no default folder. Even with asking allowed no dialog is
    // shown and no request is sent.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    std::string address = w.server.Url("/g.exe");
    EXPECT_FALSE(w.manager->StartDownload(address, true));
    EXPECT_EQ(w.events.All(), (std::vector<RecordedEvent>{{"DownloadNotStarted", "SaveDirectoryEmpty", address}}));
    EXPECT_TRUE(w.dialog.prompts.empty());
    EXPECT_EQ(w.server.RequestCount(), 0u);
}

TEST(TransferManagerTest, EmptyStoredFolderOfAResumedDownloadMeansTheDefaultFolder) {
    ManagerWorld w;
    w.server.Serve("/g.exe", "abc");
    std::string address = w.server.Url("/g.exe");
    // A paused record whose stored folder is empty resumes into the default folder, which is then
    // recorded.
    TransferManager::SaveDownloadState(address, DownloadState::Paused);
    TransferManager::SaveSaveDirectory(address, "");
    ASSERT_TRUE(w.manager->StartDownload(address, false));
    EXPECT_EQ(w.Finish(address), "complete");
    EXPECT_EQ(TestEnvironment::ReadFile(w.Folder() + "g.exe"), "abc");
    EXPECT_EQ(StoredString(address, "_downloadSaveDirectory"), w.Folder());
}

TEST(TransferManagerTest, TwoAddressesCannotShareAFile) {
    ManagerWorld w;
    w.server.Serve("/one/setup.exe", TestBytes(150000), FaultMode{.trickleBytesPerSecond = 100000});
    w.server.Serve("/two/setup.exe", "other");
    std::string first = w.server.Url("/one/setup.exe");
    std::string second = w.server.Url("/two/setup.exe");
    // Both addresses end in setup.exe and would share one file in the default folder.
    ASSERT_TRUE(w.manager->StartDownload(first, false));
    EXPECT_FALSE(w.manager->StartDownload(second, true));
    EXPECT_EQ(StoredState(second), 205u);
    // The clash refuses second with 205 and its own message.
    EXPECT_EQ(w.Messages(), std::vector<std::string>{"A file with the same name already exists in that folder."});

    // Neither while the first lies paused across a restart, once it has a file.
    ASSERT_TRUE(WaitUntil([&] { return !Gets(w.server, "/one/setup.exe").empty(); }, kDownloadWaitMs));
    // StopAll, then a new manager, stand for a restart: first is left paused at 204, with its
    // partial file on the disk.
    w.manager->StopAll();
    w.manager.reset();
    w.manager = std::make_unique<TransferManager>(w.Settings());
    // Second is still refused while the paused first holds the name.
    EXPECT_FALSE(w.manager->StartDownload(second, false));
    EXPECT_EQ(StoredState(first), 204u);
    ASSERT_TRUE(w.manager->StartDownload(first, false));
    EXPECT_EQ(w.Finish(first), "complete");
    EXPECT_TRUE(TestEnvironment::ReadFile(w.Folder() + "setup.exe") == TestBytes(150000));

    // Once its files are reset, the name is free again.
    w.manager->ResetDownload(first);
    ASSERT_TRUE(w.manager->StartDownload(second, false));
    EXPECT_EQ(w.Finish(second), "complete");
}

// The clash refuses the folder, not the download: a user who may be asked gets
// the folder dialog (its own prompt), and a folder without the clash is used.
TEST(TransferManagerTest, ANameClashOffersTheFolderDialog) {
    ManagerWorld w;
    w.server.Serve("/one/setup.exe", TestBytes(150000), FaultMode{.trickleBytesPerSecond = 100000});
    w.server.Serve("/two/setup.exe", "other");
    std::string first = w.server.Url("/one/setup.exe");
    std::string second = w.server.Url("/two/setup.exe");
    ASSERT_TRUE(w.manager->StartDownload(first, false));

    // Choosing the clashing folder again is refused as before.
    w.dialog.Choose(w.Folder());
    EXPECT_FALSE(w.manager->StartDownload(second, true));
    EXPECT_EQ(w.dialog.prompts, std::vector<std::string>{"Please select a location to save the download."});
    EXPECT_EQ(w.Messages(), (std::vector<std::string>{"A file with the same name already exists in that folder.",
                                                      "A file with the same name already exists in that folder."}));
    EXPECT_EQ(StoredState(second), 205u);
    EXPECT_FALSE(w.manager->IsFolderDialogOpen());

    fs::create_directories(w.env.Path("elsewhere"));
    // A folder without setup.exe is accepted. The second dialog brings the prompt count to 2, and
    // both downloads finish in their own folders.
    w.dialog.Choose(w.env.Path("elsewhere"));
    ASSERT_TRUE(w.manager->StartDownload(second, true));
    EXPECT_EQ(w.dialog.prompts.size(), 2u);
    EXPECT_EQ(StoredString(second, "_downloadSaveDirectory"), w.env.Path("elsewhere") + "/");
    EXPECT_EQ(w.Finish(second), "complete");
    EXPECT_EQ(TestEnvironment::ReadFile(w.env.Path("elsewhere/setup.exe")), "other");
    EXPECT_EQ(w.Finish(first), "complete");
    EXPECT_TRUE(TestEnvironment::ReadFile(w.Folder() + "setup.exe") == TestBytes(150000));
}

// A record whose save folder is gone (the data folder removed, a folder of the
// user's deleted, or on a drive not mounted now): the files went with it, so
// the download starts afresh where a new download goes, and the gone folder is
// not made again.
TEST(TransferManagerTest, AResumeWhoseSaveFolderIsGoneStartsAfresh) {
    for (bool dataFolder : {true, false}) {
        SCOPED_TRACE(dataFolder ? "the data folder" : "a folder of the user's");
        ManagerWorld w;
        // An etag of "one" on the server matches the mark in the laid-out record, so only the gone
        // folder can cause a fresh start.
        w.server.Serve("/g.exe", TestBytes(5000), FaultMode{.etag = "\"one\""});
        std::string address = w.server.Url("/g.exe");
        std::string gone = dataFolder ? w.Folder() : w.env.Path("usb/games") + "/";
        // The partial file path is made relative to the environment root for WriteFile, dropping
        // the root and its slash.
        w.env.WriteFile(gone.substr(w.env.Root().size() + 1) + "g.exe", TestBytes(5000).substr(0, 1000));
        // The record names the gone folder, with the mark and 1000 durable bytes matching the
        // 1000-byte partial file.
        LayOutRecord(address, gone, "E:\"one\"", "1000");
        fs::remove_all(dataFolder ? w.Folder() : w.env.Path("usb"));
        // The clock moves by 100 so that a new start time differs from any recorded earlier.
        w.now += 100;
        ASSERT_TRUE(w.manager->StartDownload(address, false));
        EXPECT_EQ(w.Finish(address), "complete");
        EXPECT_TRUE(TestEnvironment::ReadFile(w.Folder() + "g.exe") == TestBytes(5000));
        // The first GET carries no Range header, so nothing of the lost partial file is resumed.
        EXPECT_FALSE(Gets(w.server, "/g.exe").at(0).HasHeader("Range"));
        EXPECT_EQ(StoredString(address, "_downloadSaveDirectory"), w.Folder());
        EXPECT_EQ(Prefs::ReadNumber("Downloads", address + "_downloadStartTime"), uint32_t(w.now)) << "a new start";
        // For the user's folder, the removed "usb" tree is not made again.
        EXPECT_EQ(fs::exists(w.env.Path("usb")), false);
    }
}

// The folder a new download goes into is on the disk before the record names
// it: made with its parents when missing (MakeFolders), and its own name synced
// whoever made it.
TEST(TransferManagerTest, TheSaveFolderIsOnTheDiskBeforeTheRecordNamesIt) {
    ManagerWorld w;
    // Removing home/.local forces the default folder and its parents to be made.
    fs::remove_all(w.env.Path("home/.local"));
    w.server.Serve("/g.exe", "abc");
    std::string address = w.server.Url("/g.exe");
    SyncLog log(w, address);
    ASSERT_EQ(w.Session(address), "complete");
    std::vector<SyncCall> calls = log.Calls();
    ASSERT_FALSE(calls.empty());
    // The first sync logged is of the default folder's parent, which holds the new folder's name.
    // At that moment the record names no save folder yet.
    EXPECT_EQ(calls[0].path, fs::canonical(w.env.Path("home/.local/share")).string());
    EXPECT_EQ(calls[0].saveFolder, "");
    EXPECT_EQ(StoredString(address, "_downloadSaveDirectory"), w.Folder());
}

// A folder whose name the disk may not keep: the start fails with the write
// error, and nothing that names the folder is recorded (nor any mark cleared),
// whether it is the default folder or one the dialog gave.
TEST(TransferManagerTest, AFailedSyncOfTheSaveFoldersNameFailsTheStart) {
    struct Case {
        const char* name;
        bool otherUsersLock;   // in the default folder: the dialog is asked for another
        const char* parent;    // the folder whose sync fails
        const char* folder;    // the save folder the start tries last
        const char* recorded;  // the save folder recorded afterwards
        const char* marks;     // and the files' marks
    } cases[] = {
        {"the default folder", false, "home/.local/share", "home/.local/share/Brindlemoor Quor!/", "gone/",
         "E:\"one\""},
        // The default folder was recorded before its lock was found to be another user's.
        {"a folder from the dialog", true, "picked", "picked/mine/", "home/.local/share/Brindlemoor Quor!/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerWorld w;
        w.server.Serve("/g.exe", "abc");
        std::string address = w.server.Url("/g.exe");
        // An earlier download of the address, failed in a folder gone since.
        LayOutRecord(address, w.env.Path("gone") + "/", "E:\"one\"", "100");
        fs::create_directories(w.env.Path("picked/mine"));
        if (c.otherUsersLock)
            w.env.WriteFile("home/.local/share/Brindlemoor Quor!/download.lock", "somebody-else");
        w.dialog.Choose(w.env.Path("picked/mine"));
        // The failing sync is matched by canonical path: home/.local/share for the default folder,
        // picked for the dialog's folder.
        std::string parent = fs::canonical(w.env.Path(c.parent)).string();
        {
            SyncLog log(w, address, [&](const SyncCall& call) { return call.path == parent; });
            EXPECT_FALSE(w.manager->StartDownload(address, true));
            ASSERT_FALSE(log.Calls().empty());
            // The failed sync is the last one logged, so no later step ran.
            EXPECT_EQ(log.Calls().back().path, parent) << "nothing after the failed sync";
        }
        EXPECT_FALSE(w.manager->HasTransfers());
        EXPECT_EQ(StoredState(address), 205u);
        // In the default-folder case the old record stands, marks and all, and no start time is
        // written (0). In the dialog case the default folder and a cleared mark were recorded,
        // with a start time, before its lock turned out to be another user's.
        EXPECT_EQ(StoredString(address, "_downloadSaveDirectory"), w.env.Path(c.recorded));
        EXPECT_EQ(StoredString(address, "_downloadFiles"), c.marks);
        EXPECT_EQ(Prefs::ReadNumber("Downloads", address + "_downloadStartTime"),
                  c.otherUsersLock ? uint32_t(w.now) : 0u);
        // No lock is made in the folder the start tried last.
        EXPECT_FALSE(fs::exists(w.env.Path(c.folder) + "download.lock"));
        EXPECT_TRUE(Gets(w.server, "/g.exe").empty());
        // Either way the start fails with the same code and message as any start whose save file
        // could not be made.
        EXPECT_EQ(w.FailureCodes(), std::vector<std::string>{"23"});
        EXPECT_EQ(w.Messages(),
                  std::vector<std::string>{"Failed to start download, because the save file couldn't be created."});
    }
}

// Files whose removal the disk may not have kept can come back at a power cut:
// their marks stay until the folder's sync has returned, whether the reset is
// asked for (after an install) or comes with a cancel that discards the files.
TEST(TransferManagerTest, AFailedFolderSyncInAResetLeavesTheMarks) {
    {
        SCOPED_TRACE("a reset");
        ManagerWorld w;
        std::string address = "http://h/x.exe";
        w.env.WriteFile("save/x.exe", "x");
        // The record has a mark and 1 durable byte for x.exe in save/.
        LayOutRecord(address, w.env.Path("save") + "/", "E:\"one\"", "1");
        {
            // Every sync of the save folder fails inside this block, and exactly one happens
            // during the reset.
            SyncLog log(w, address, [](const SyncCall& call) { return call.IsOf("save"); });
            w.manager->ResetDownload(address);
            EXPECT_EQ(log.Of("save").size(), 1u) << "through the seam";
        }
        EXPECT_FALSE(fs::exists(w.env.Path("save/x.exe")));
        // The file is gone, but its mark and length stay because the folder sync failed.
        EXPECT_EQ(StoredString(address, "_downloadFiles"), "E:\"one\"");
        EXPECT_EQ(StoredString(address, "_downloadDurableBytes"), "1");
        // A reset whose syncs succeed clears both values.
        w.manager->ResetDownload(address);
        EXPECT_EQ(StoredString(address, "_downloadFiles"), "");
        EXPECT_EQ(StoredString(address, "_downloadDurableBytes"), "");
    }
    {
        SCOPED_TRACE("a cancel");
        ManagerWorld w;
        // 300000 bytes at 100000 bytes a second give about 3 s, time enough to cancel
        // mid-download.
        w.server.Serve("/slow.bin", TestBytes(300000), FaultMode{.trickleBytesPerSecond = 100000, .etag = "\"s\""});
        std::string address = w.server.Url("/slow.bin");
        // The flag is atomic because the seam's predicate may run on the transfer's thread while
        // the test thread sets it.
        std::atomic<bool> failing{false};
        {
            SyncLog log(w, address, [&](const SyncCall& call) { return failing && call.IsOf("Brindlemoor Quor!"); });
            ASSERT_TRUE(w.manager->StartDownload(address, false));
            // The mark appears once the transfer has recorded its etag, so there is a file to
            // discard.
            ASSERT_TRUE(
                WaitUntil([&] { return StoredString(address, "_downloadFiles") == "E:\"s\""; }, kDownloadWaitMs));
            failing = true;
            // From here on, syncs of the default folder fail. The file is removed, but its mark
            // stays.
            w.manager->CancelTransfer(address, false);
            ASSERT_TRUE(w.StepUntilIdle());
        }
        EXPECT_FALSE(fs::exists(w.Folder() + "slow.bin"));
        EXPECT_EQ(StoredString(address, "_downloadFiles"), "E:\"s\"");
    }
}

// The save folders of a user's downloads share one lock: a reset removes it
// with the last files of the user there, never before, and never one that
// another user made after ours was gone.
TEST(TransferManagerTest, AResetTakesTheLockOnlyWithTheUsersLastFilesThere) {
    ManagerWorld w;
    const std::string folder = w.env.Path("save") + "/";
    const std::string lock = folder + "download.lock";
    const std::string x = "http://h/x.exe", y = "http://h/y.exe";
    w.env.WriteFile("save/x.exe", "x");
    w.env.WriteFile("save/y.exe", "y");
    w.env.WriteFile("save/download.lock", GetCurrentUserName());
    LayOutRecord(x, folder, "E:\"x\"", "1");
    LayOutRecord(y, folder, "E:\"y\"", "1");
    // Resetting x leaves the lock, because y's record still marks files in the same folder.
    w.manager->ResetDownload(x);
    EXPECT_FALSE(fs::exists(folder + "x.exe"));
    EXPECT_EQ(TestEnvironment::ReadFile(lock), GetCurrentUserName()) << "y's files are still there";
    // With y reset too, no file of the user remains there, and the lock goes.
    w.manager->ResetDownload(y);
    EXPECT_FALSE(fs::exists(lock));

    // y has started there and written nothing yet (no mark, state 202).
    w.env.WriteFile("save/x.exe", "x");
    w.env.WriteFile("save/download.lock", GetCurrentUserName());
    LayOutRecord(x, folder, "E:\"x\"", "1");
    // "save//" names the same folder. The "?" mark with no lengths stands for a download that has
    // written nothing yet.
    LayOutRecord(y, folder + "/", "?", std::nullopt);  // the same folder, spelt otherwise
    TransferManager::SaveDownloadState(y, DownloadState::Downloading);
    w.manager->ResetDownload(x);
    EXPECT_EQ(TestEnvironment::ReadFile(lock), GetCurrentUserName()) << "y is under way there";
    // y's state is set back to None so that it no longer counts as being under way in the folder.
    TransferManager::SaveDownloadState(y, DownloadState::None);

    // Another user took the folder once ours was gone.
    w.env.WriteFile("save/x.exe", "x");
    // A lock naming someone else stays even when the user's last files go.
    w.env.WriteFile("save/download.lock", "someone else");
    LayOutRecord(x, folder, "E:\"x\"", "1");
    w.manager->ResetDownload(x);
    EXPECT_FALSE(fs::exists(folder + "x.exe"));
    EXPECT_EQ(TestEnvironment::ReadFile(lock), "someone else");
}

// A start waits only for the cancels that could act on what it writes: those of
// its own record, or ending in its folder; one ending elsewhere is no reason to
// keep the window waiting.
TEST(TransferManagerTest, AStartWaitsOnlyForCancelsEndingInItsFolderOrRecord) {
    ManagerWorld w;
    SyncGate gate(w);
    // 3 MiB at 1 MiB a second keep far running for about 3 s.
    w.server.Serve("/far.bin", TestBytes(3 * 1048576, 5), FaultMode{.trickleBytesPerSecond = 1048576, .etag = "\"f\""});
    w.server.Serve("/near.exe", TestBytes(5000));
    const std::string far = w.server.Url("/far.bin"), near = w.server.Url("/near.exe");
    // far resumes into a folder of its own, where an earlier session left it.
    const std::string elsewhere = w.env.Path("elsewhere") + "/";
    fs::create_directories(elsewhere);
    // far resumes into its own folder, so its cancel acts only there and on far's record.
    LayOutRecord(far, elsewhere, "?", std::nullopt);
    ASSERT_TRUE(w.manager->StartDownload(far, false));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(elsewhere + "far.bin"); }, kDownloadWaitMs));
    struct stat file {};
    ASSERT_EQ(stat((elsewhere + "far.bin").c_str(), &file), 0);
    // far's next sync of its file is held; its cancel ends only once it returns.
    gate.Shut([&file](int fd) {
        struct stat now {};
        return fstat(fd, &now) == 0 && now.st_dev == file.st_dev && now.st_ino == file.st_ino;
    });
    // far's sync is now held, and its cancel cannot end until the gate opens.
    ASSERT_TRUE(WaitUntil([&] { return gate.Waiting() > 0; }, kDownloadWaitMs));
    w.manager->CancelTransfer(far, false);

    // A new download in the default folder starts while far's cancel still waits.
    EXPECT_TRUE(w.manager->StartDownload(near, false));
    // near's start in the default folder returned while far's sync was still held, and no gate
    // wait timed out.
    EXPECT_EQ(gate.Waiting(), 1u) << "far's cancel ended, or was waited for";
    EXPECT_EQ(gate.TimedOut(), 0u);
    gate.Open();
    EXPECT_EQ(w.Finish(near), "complete");
    // Once the gate opens, far's cancel completes and far.bin is deleted.
    ASSERT_TRUE(w.StepUntilIdle());
    EXPECT_FALSE(fs::exists(elsewhere + "far.bin"));
    EXPECT_TRUE(fs::exists(w.Folder() + "near.exe"));
}

TEST(TransferManagerTest, StopAllPausesAndRecordsEveryTransfer) {
    ManagerWorld w;
    w.server.Serve("/a.bin", TestBytes(300000), FaultMode{.trickleBytesPerSecond = 100000});
    w.server.Serve("/b.bin", TestBytes(300000), FaultMode{.trickleBytesPerSecond = 100000});
    std::string a = w.server.Url("/a.bin"), b = w.server.Url("/b.bin");
    ASSERT_TRUE(w.manager->StartDownload(a, false));
    ASSERT_TRUE(w.manager->StartDownload(b, false));
    // Paused before its first request, a transfer has no file yet: each is
    // paused while it writes.
    ASSERT_TRUE(WaitUntil([&] { return !Gets(w.server, "/a.bin").empty() && !Gets(w.server, "/b.bin").empty(); },
                          kDownloadWaitMs));
    w.manager->StopAll();
    EXPECT_EQ(
        w.events.OfCategory("DownloadFailed"),
        (std::vector<RecordedEvent>{{"DownloadFailed", "PausedOnExit", a}, {"DownloadFailed", "PausedOnExit", b}}));
    EXPECT_EQ(StoredState(a), 204u);
    EXPECT_EQ(StoredState(b), 204u);
    EXPECT_EQ(w.manager->GetTransfers().size(), 2u) << "neither stopped nor removed";
    // The program ends next: when StopAll returns, what was written is on the disk and recorded.
    for (const std::string& address : {a, b}) {
        EXPECT_TRUE(w.manager->FindTransfer(address)->IsPaused()) << address;
        std::string file = w.Folder() + GetUrlFileName(address);
        // The durable length recorded equals the file's size, so every byte on the disk is
        // accounted for.
        EXPECT_EQ(StoredString(address, "_downloadDurableBytes"), std::to_string(fs::file_size(file))) << address;
    }
    EXPECT_EQ(TransferManager::LoadDownloadState(a), DownloadStatus::Incomplete);
}

TEST(TransferManagerTest, ManagerThreadStepsOnItsOwn) {
    DownloadWorld w;
    TransferSettings s = w.Settings();
    // With its own thread, the manager steps every 20 ms with no Update calls from the test.
    s.startManagerThread = true;
    s.updateIntervalMs = 20;
    TransferManager manager(s);
    w.server.Serve("/g.bin", "abc");
    std::string address = w.server.Url("/g.bin");
    ASSERT_TRUE(manager.StartDownload(address, false));
    std::vector<std::string> done;
    // Completed addresses are collected across polls until one arrives. Exactly one, the started
    // address, does.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (auto& a : manager.TakeCompleted())
                done.push_back(a);
            return !done.empty();
        },
        kDownloadWaitMs));
    EXPECT_EQ(done, std::vector<std::string>{address});
    EXPECT_FALSE(manager.HasTransfers());
    // The manager built here is the one Instance returns.
    EXPECT_EQ(TransferManager::Instance(), &manager);
}

}  // namespace
