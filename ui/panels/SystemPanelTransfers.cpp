/*
 * Forwards a panel's transfer requests to its `manager` when one is set. Without a manager,
 * queries return false or an empty ProgressRecord and commands do nothing, except `ResetDownload`,
 * which falls back to the static reset with default TransferSettings. Saved state, installer paths
 * and the default folder always go through TransferManager's static functions, so they work with
 * or without a manager. Patch and repair flags are counted here before one combined flag is passed
 * on.
 */
#include "ui/panels/SystemPanelTransfers.h"

#include <mutex>

#include "games/downloads/TransferManager.h"

bool SystemPanelTransfers::StartDownload(const std::string& address, bool askUser) {
    return manager && manager->StartDownload(address, askUser);
}

bool SystemPanelTransfers::PauseTransfer(const std::string& address) {
    return manager && manager->PauseTransfer(address);
}

bool SystemPanelTransfers::ResumeTransfer(const std::string& address) {
    return manager && manager->ResumeTransfer(address);
}

void SystemPanelTransfers::CancelTransfer(const std::string& address) {
    if (manager)
        manager->CancelTransfer(address, false);
}

bool SystemPanelTransfers::IsHeld(const std::string& address) {
    if (!manager)
        return false;
    // The manager's recursive lock is held while FindTransfer runs; only whether a transfer exists
    // is returned, not the pointer.
    std::lock_guard<std::recursive_mutex> guard(manager->Lock());
    return manager->FindTransfer(address) != nullptr;
}

ProgressRecord SystemPanelTransfers::GetProgress(const std::string& address) {
    return manager ? manager->GetProgressText(address) : ProgressRecord{};
}

void SystemPanelTransfers::StopAll() {
    if (manager)
        manager->StopAll();
}

DownloadStatus SystemPanelTransfers::LoadStatus(const std::string& address) {
    return TransferManager::LoadDownloadState(address);
}

void SystemPanelTransfers::SaveState(const std::string& address, DownloadState state) {
    TransferManager::SaveDownloadState(address, state);
}

std::string SystemPanelTransfers::LoadInstaller(const std::string& address) {
    return TransferManager::LoadDownloadInstaller(address);
}

void SystemPanelTransfers::ResetDownload(const std::string& address) {
    // With no manager, the reset still runs through the static function, using default
    // TransferSettings.
    if (manager)
        manager->ResetDownload(address);
    else
        TransferManager::ResetDownload(address, TransferSettings{});
}

std::string SystemPanelTransfers::DefaultSaveDirectory() {
    return TransferManager::DefaultSaveDirectory();
}

namespace {

// The manager keeps one flag; several panels may patch or check at once.
bool Count(int& count, bool running) {
    // Each start adds one and each stop removes one, never below zero. For example, two starts
    // then one stop leave 1 and report true, and a stop at 0 stays at 0.
    if (running)
        ++count;
    else if (count > 0)
        --count;
    return count > 0;
}

}  // namespace

void SystemPanelTransfers::SetPatchRunning(bool running) {
    // The manager only learns whether any patch is still running, not how many.
    bool any = Count(patchesRunning, running);
    if (manager)
        manager->SetPatchRunning(any);
}

void SystemPanelTransfers::SetRepairRunning(bool running) {
    bool any = Count(checksRunning, running);
    if (manager)
        manager->SetRepairRunning(any);
}

void SystemPanelTransfers::AddActive() {
    if (manager)
        manager->AddActive();
}

void SystemPanelTransfers::ReleaseActive() {
    if (manager)
        manager->ReleaseActive();
}
