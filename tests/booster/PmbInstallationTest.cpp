/*
 * Checks the booster library's install and start logic against the rig's booster server and a
 * local HTTP server. BoosterRig records every pause the library asks for, so tests can count
 * checks and pauses. InstallRig adds a server that hands out shell-script installers padded to
 * exact byte sizes; their side effects (args, sizes, go, PMB.exe, registry values) show what ran.
 * Tests call the public PMB_Lib functions as well as the lower-level pieces: version comparison,
 * parameter quoting, install state and the error handler. Each test builds its own rig, so
 * settings and library state start afresh.
 */
#include "booster/PmbInstallation.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>
#include <unistd.h>

#include "booster/PmbInstallState.h"
#include "booster/PmbLib.h"
#include "booster/PmbLibraryState.h"
#include "booster/PmbRecovery.h"
#include "core/system/ProgramLauncher.h"
#include "platform/LeftoverFiles.h"
#include "tests/booster/BoosterRig.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/TestEnvironment.h"
#include "tests/fixtures/TestHttpServer.h"
#include "tests/fixtures/WaitUntil.h"

namespace fs = std::filesystem;

TEST(PmbInstallation, VersionsCompareByNumberAsFarAsTheShorterReaches) {
    struct Case {
        const wchar_t* installed;
        const wchar_t* minimum;
        bool below;
    };
    const Case cases[] = {
        {L"2.10.0.0", L"2.3.0.0", false}, {L"2.2.9.9", L"2.3.0.0", true}, {L"2.3", L"2.3.0.0", false},
        {L"2.3.0.0", L"2.3.0.0", false},  {L"3", L"2.3.0.0", false},      {L"2.3.0.", L"2.3.0.1", false},
        {L"", L"2.3.0.0", false},         {L"1.99", L"2", true},          {L"2.3.0.0", L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PmbVersionBelow(c.installed, c.minimum), c.below)
            << std::string(c.installed, c.installed + wcslen(c.installed));
}

TEST(PmbInstallation, TheLoginWaitChecksThirteenTimesAndPausesTwelve) {
    BoosterRig rig;
    // -1 means login never succeeds, so the wait runs out after 13 loginStatus checks with a 5000
    // ms pause between each pair, which makes 12 pauses.
    rig.booster.SetLoginAfterChecks(-1);
    EXPECT_FALSE(PmbWaitForLogin());
    EXPECT_EQ(rig.booster.Methods(), std::vector<std::string>(13, "loginStatus"));
    EXPECT_EQ(rig.sleeps, std::vector<int64_t>(12, 5000));

    // The request log and the recorded pauses are cleared so that each round's counts start from
    // zero.
    rig.booster.ClearLog();
    rig.sleeps.clear();
    rig.booster.SetLoginAfterChecks(3);  // the fourth check succeeds
    EXPECT_TRUE(PmbWaitForLogin());
    EXPECT_EQ(rig.booster.Methods().size(), 4u);
    EXPECT_EQ(rig.sleeps.size(), 2u);

    rig.booster.ClearLog();
    rig.sleeps.clear();
    // With 0, the first check already succeeds, so no pause is taken at all.
    rig.booster.SetLoginAfterChecks(0);
    EXPECT_TRUE(PmbWaitForLogin());
    EXPECT_EQ(rig.booster.Methods().size(), 1u);
    EXPECT_TRUE(rig.sleeps.empty());
}

TEST(PmbInstallation, PresenceCopiesTheValuesIntoTheBuffers) {
    BoosterRig rig;
    const std::string folder = rig.RegisterRecordingBooster("2.4.1.0");
    // Buffers of 1024 wide characters are prefilled with 'x', so any value the call writes must
    // bring its own terminator to compare equal.
    std::vector<wchar_t> version(1024, L'x'), dir(1024, L'x');
    wchar_t* v = version.data();
    wchar_t* d = dir.data();
    EXPECT_TRUE(PMB_Lib_CheckIsPMBPresent(&v, &d));
    EXPECT_EQ(std::wstring(v), L"2.4.1.0");
    EXPECT_EQ(std::wstring(d), std::wstring(folder.begin(), folder.end()));
    // Null out-pointers, and pointers to null buffers, still report presence.
    EXPECT_TRUE(PMB_Lib_CheckIsPMBPresent(nullptr, nullptr));
    wchar_t* none = nullptr;
    EXPECT_TRUE(PMB_Lib_CheckIsPMBPresent(&none, &none));

    // The folder as stored, its trailing "/" included.
    auto& store = platform::RegistryStore::ForHive(platform::Hive::CurrentUser);
    store.WriteValue(kPmbKey, "Program Directory", platform::RegistryValue::Text(folder + "/"));
    EXPECT_TRUE(PMB_Lib_CheckIsPMBPresent(&v, &d));
    EXPECT_EQ(std::wstring(d), std::wstring(folder.begin(), folder.end()) + L"/");
    store.WriteValue(kPmbKey, "Program Directory", platform::RegistryValue::Text(folder));

    // A version of 1024 characters or more does not fit: that buffer stays.
    store.WriteValue(kPmbKey, "Version Number", platform::RegistryValue::Text(std::string(1024, '9')));
    // The buffer holds "k", so an untouched buffer can be told from an overwritten one.
    std::vector<wchar_t> kept(1024, L'\0');
    kept[0] = L'k';
    wchar_t* k = kept.data();
    EXPECT_TRUE(PMB_Lib_CheckIsPMBPresent(&k, nullptr));
    EXPECT_EQ(std::wstring(k), L"k");
    // 1023 characters plus the terminator exactly fill 1024, so this version is copied.
    store.WriteValue(kPmbKey, "Version Number", platform::RegistryValue::Text(std::string(1023, '9')));
    EXPECT_TRUE(PMB_Lib_CheckIsPMBPresent(&k, nullptr));
    EXPECT_EQ(std::wstring(k).size(), 1023u);

    // Nor does such a folder: one that cannot be handed over is not there.
    for (size_t length : {1023u, 1024u}) {
        // The folder grows by 200 characters at a time (199 'd' and a slash), which keeps each
        // single name short, then is padded with 'e' to exactly `length` characters.
        std::string longFolder = rig.env.Path("long") + "/";
        while (length - longFolder.size() > 200)
            longFolder += std::string(199, 'd') + "/";
        longFolder += std::string(length - longFolder.size(), 'e');
        fs::create_directories(longFolder);
        // WriteFile takes a path relative to the environment's root, so the root and its slash are
        // dropped.
        rig.env.WriteFile(longFolder.substr(rig.env.Root().size() + 1) + "/PMB.exe", "MZ");
        store.WriteValue(kPmbKey, "Program Directory", platform::RegistryValue::Text(longFolder));
        // Refilled with 'x' and terminated at its end: on refusal the buffer reads as 1023 x's,
        // which shows it was left unwritten.
        std::fill(dir.begin(), dir.end(), L'x');
        dir.back() = L'\0';
        EXPECT_EQ(PMB_Lib_CheckIsPMBPresent(nullptr, &d), length < 1024) << length;
        EXPECT_EQ(std::wstring(d),
                  length < 1024 ? std::wstring(longFolder.begin(), longFolder.end()) : std::wstring(1023, L'x'))
            << length;
        // PmbInstalledFolder agrees with presence: it is empty when the folder is too long to hand
        // over.
        EXPECT_EQ(PmbInstalledFolder().size(), length < 1024 ? length : 0u) << length;
    }
    store.WriteValue(kPmbKey, "Program Directory", platform::RegistryValue::Text(folder));

    // Without PMB.exe, or with a folder that is not absolute, it is not there.
    fs::remove(folder + "/PMB.exe");
    EXPECT_FALSE(PMB_Lib_CheckIsPMBPresent(nullptr, nullptr));
    // An empty folder and a relative one are refused alike by presence, by restart (with
    // PD_LIB_NOT_INSTALLED) and by launch.
    for (const char* relative : {"", "Pando/PMB"}) {
        store.WriteValue(kPmbKey, "Program Directory", platform::RegistryValue::Text(relative));
        EXPECT_FALSE(PMB_Lib_CheckIsPMBPresent(nullptr, nullptr)) << relative;
        PDLibCode code = PD_LIB_OK;
        EXPECT_FALSE(PMB_Lib_CheckAndReStartPMB(code));
        EXPECT_EQ(code, PD_LIB_NOT_INSTALLED);
        EXPECT_FALSE(PMB_Lib_LaunchPMBApplication(std::wstring(relative, relative + strlen(relative))));
    }
}

TEST(PmbInstallation, ABoosterInstalledThroughWineIsFoundInThePrefix) {
    BoosterRig rig;
    const std::string prefix = rig.env.Path("wineprefix");
    // WINEPREFIX points the lookup at a prefix built here: a drive_c tree, a dosdevices/c: link to
    // it and a user.reg holding the PMB key.
    setenv("WINEPREFIX", prefix.c_str(), 1);
    fs::create_directories(prefix + "/drive_c/Program Files/Pando Networks/Media Booster");
    fs::create_directories(prefix + "/dosdevices");
    // The relative target makes c: resolve to the prefix's own drive_c, so the folder is reported
    // through dosdevices/c: while files land in drive_c.
    fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
    rig.env.WriteFile("wineprefix/drive_c/Program Files/Pando Networks/Media Booster/PMB.exe", "MZ");
    rig.env.WriteFile("wineprefix/user.reg",
                      "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
                      "[Software\\\\Pando Networks\\\\PMB] 1700000000\n"
                      "\"Program Directory\"=\"C:\\\\Program Files\\\\Pando Networks\\\\Media Booster\"\n"
                      "\"Version Number\"=\"2.5.0.0\"\n");
    const PmbInstalled installed = PmbFindInstalled();
    EXPECT_TRUE(installed.found);
    EXPECT_EQ(installed.version, "2.5.0.0");
    // The drive letter is lowercased under dosdevices and the backslashes become slashes, as the
    // expected folder shows.
    EXPECT_EQ(installed.folder, prefix + "/dosdevices/c:/Program Files/Pando Networks/Media Booster");
    EXPECT_EQ(PmbMapBoosterPath(installed, "C:\\Program Files\\Pando Networks\\Media Booster\\t.dat"),
              installed.folder + "/t.dat");
    // The disk token lands there through the drive link.
    rig.booster.SetTokenFile("C:\\Program Files\\Pando Networks\\Media Booster\\t.dat");
    // unique_ptr takes ownership of each returned reply, so it is freed here and on reset.
    std::unique_ptr<StatusResp> reply(PMB_Lib_ShutDown());
    EXPECT_TRUE(reply);
    EXPECT_EQ(TestEnvironment::ReadFile(prefix + "/drive_c/Program Files/Pando Networks/Media Booster/t.dat"),
              "disk-1");
    // The program itself by its drive-letter path, in any spelling, stays as it is.
    for (const char* program : {"C:\\Program Files\\Pando Networks\\Media Booster\\PMB.exe",
                                "c:\\program files\\Pando Networks\\Media Booster\\pmb.exe"}) {
        rig.booster.SetTokenFile(program);
        reply.reset(PMB_Lib_ShutDown());
        EXPECT_TRUE(reply) << program;
        // Whatever the case of the path, PMB.exe keeps its "MZ" contents, so a token path that
        // names the program itself is not written.
        EXPECT_EQ(TestEnvironment::ReadFile(prefix + "/drive_c/Program Files/Pando Networks/Media Booster/PMB.exe"),
                  "MZ")
            << program;
    }
}

TEST(PmbInstallation, StartLaunchesTheBoosterEvenWhenItRuns) {
    BoosterRig rig;
    const std::string folder = rig.RegisterRecordingBooster("2.10.0.0");
    PDLibCode code = PD_LIB_BAD_REPLY;
    // A 2.10 booster is not below the minimum, since 10 compares above 3. Start succeeds after a
    // single loginStatus request and still runs PMB.exe, which writes the started marker.
    EXPECT_TRUE(PMB_Lib_StartPMB(code, L"Acme"));
    EXPECT_EQ(code, PD_LIB_OK);
    EXPECT_EQ(rig.booster.Methods(), std::vector<std::string>{"loginStatus"});
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(folder + "/started"); }));
}

TEST(PmbInstallation, StartRefusesAnOldBoosterAndTimesOutWithoutLogin) {
    BoosterRig rig;
    rig.RegisterRecordingBooster("2.2.9.9");
    PDLibCode code = PD_LIB_OK;
    EXPECT_FALSE(PMB_Lib_StartPMB(code, L"Acme"));
    EXPECT_EQ(code, PD_LIB_VERSION_TOO_OLD);
    // A too-old booster is refused before any request reaches the rig's booster.
    EXPECT_TRUE(rig.booster.Requests().empty());

    // Lowering the minimum to 2.2 lets the same version through, so the failure moves on to the
    // login wait, which runs out after its 12 pauses.
    PMB_Lib_SetMinimumRequiredVersion(L"2.2");
    EXPECT_EQ(PMB_Lib_GetMinimumRequiredVersion(), L"2.2");
    rig.booster.SetLoginAfterChecks(-1);
    EXPECT_FALSE(PMB_Lib_StartPMB(code, L"Acme"));
    EXPECT_EQ(code, PD_LIB_LOGIN_TIMEOUT);
    EXPECT_EQ(rig.sleeps.size(), 12u);
}

TEST(PmbInstallation, RestartShutsTheBoosterDownAndStartsItAgain) {
    BoosterRig rig;
    const std::string folder = rig.RegisterRecordingBooster();
    PDLibCode code = PD_LIB_BAD_REPLY;
    // Restart both asks the rig's booster to shut down and launches PMB.exe again, with 5000 ms as
    // its first pause.
    EXPECT_TRUE(PMB_Lib_CheckAndReStartPMB(code));
    EXPECT_EQ(code, PD_LIB_OK);
    EXPECT_TRUE(rig.booster.ShutdownRequested());
    EXPECT_EQ(rig.sleeps.front(), 5000);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(folder + "/started"); }));
}

namespace {

// A "#!" installer padded to exactly `size` bytes, as the booster's installer
// behaves: it notes its arguments and the size of the file it runs from (a line
// of <folder>/sizes), waits for <folder>/go when told to (for a minute at most,
// so a failed test leaves nothing running), then
// copies the stand-in booster in as PMB.exe and writes the registry entries
// (with quor-reg, into the hive the test points at).
std::string Installer(const std::string& folder, size_t size, bool waitForGo) {
    const std::string reg = std::string(QUOR_BINARY_DIR) + "/tools/quor-reg/quor-reg";
    const std::string key = "'Software\\Pando Networks\\PMB'";
    std::string script = "#!/bin/sh\nmkdir -p '" + folder + "'\nprintf '%s\\n' \"$@\" > '" + folder + "/args'\n";
    script += "wc -c < \"$0\" >> '" + folder + "/sizes'\n";
    // The wait polls every 0.02 s up to 3000 times, about a minute, and exits 1 if go never
    // appears.
    if (waitForGo)
        script += "n=0; while [ ! -e '" + folder +
                  "/go' ] && [ $n -lt 3000 ]; do sleep 0.02; n=$((n+1)); done\n"
                  "[ -e '" +
                  folder + "/go' ] || exit 1\n";
    script += "cp '" + BoosterRig::StandInProgram() + "' '" + folder + "/PMB.exe'\n";
    script += "'" + reg + "' set-string " + key + " 'Version Number' 2.3.0.0\n";
    // The trailing "#" opens a shell comment, so the '#' padding that resize adds is never run.
    script += "'" + reg + "' set-string " + key + " 'Program Directory' '" + folder + "'\nexit 0\n#";
    // resize pads the script to exactly `size` bytes; a longer script would be cut, but every size
    // passed is far above the script's length.
    script.resize(size, '#');
    return script;
}

// Adds a local HTTP server to BoosterRig and points the installer download at it through
// QUOR_BOOSTER_INSTALLER_URL.
struct InstallRig : BoosterRig {
    TestHttpServer server;
    std::string folder;
    std::string downloads;  // where the installer is fetched to
    InstallRig() {
        folder = env.Path("Pando/PMB");  // made by the installer
        downloads = env.Path("home/.local/share/Pando_Temp");
        setenv("QUOR_BOOSTER_INSTALLER_URL", server.Url("/booster/PMB_Setup.exe").c_str(), 1);
    }

    // For an installer that ends by itself: the install's pauses last until it has.
    void PauseUntilTheInstallerEnds() {
        // The library's pauses then last until its installer is no longer Running, so a passing
        // install does not depend on how fast the machine is.
        pauseUntil = [] { return PmbLibraryState::Get().installer.Poll() != PmbInstallerState::Running; };
    }

    // The names in the download folder.
    std::set<std::string> Downloaded() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(downloads))
            names.insert(entry.path().filename());
        return names;
    }
};

}  // namespace

TEST(PmbInstallation, AnInstallerBelowOneMebibyteIsNotRun) {
    InstallRig rig;
    // 1048575 bytes is one byte below a mebibyte (1048576): the file is fetched and kept but never
    // run, no pause is taken and the state stays Idle.
    rig.server.Serve("/booster/PMB_Setup.exe", Installer(rig.folder, 1048575, false));
    EXPECT_FALSE(PMB_Lib_InstallPMB(L"Acme Games"));
    EXPECT_FALSE(fs::exists(rig.folder + "/args"));
    EXPECT_TRUE(rig.sleeps.empty());
    EXPECT_EQ(PmbLibraryState::Get().installer.Poll(), PmbInstallerState::Idle);
    const std::string downloaded = rig.env.Path("home/.local/share/Pando_Temp/PMB_Setup.exe");
    EXPECT_EQ(fs::file_size(downloaded), 1048575u);
    // The download folder is made for its owner only: all permissions for the owner, none for
    // group or others.
    EXPECT_EQ(fs::status(rig.env.Path("home/.local/share/Pando_Temp")).permissions() & fs::perms::all,
              fs::perms::owner_all);
}

TEST(PmbInstallation, AnInstallerOfOneMebibyteRunsWithThePartner) {
    InstallRig rig;
    rig.PauseUntilTheInstallerEnds();
    rig.server.Serve("/booster/PMB_Setup.exe", Installer(rig.folder, 1048576, false));
    EXPECT_TRUE(PMB_Lib_InstallPMB(L"Acme Games"));
    // The installer gets /S, then the partner as a single argument with its blank kept.
    EXPECT_EQ(TestEnvironment::ReadFile(rig.folder + "/args"), "/S\n--partner=Acme Games\n");
    EXPECT_EQ(PmbLibraryState::Get().installer.Poll(), PmbInstallerState::Finished);
    EXPECT_TRUE(PMB_Lib_CheckIsPMBPresent(nullptr, nullptr));
    EXPECT_EQ(PmbInstalledFolder(), rig.folder);
}

TEST(PmbInstallation, TheInstallerStateGoesFromIdleToRunningToFinished) {
    InstallRig rig;
    // waitForGo keeps the installer running until the test writes go, so the Running state can be
    // observed.
    rig.server.Serve("/booster/PMB_Setup.exe", Installer(rig.folder, 1048576 + 10, true));
    PmbInstallState& state = PmbLibraryState::Get().installer;
    EXPECT_EQ(state.Poll(), PmbInstallerState::Idle);
    EXPECT_TRUE(state.Begin("Acme"));
    EXPECT_EQ(state.Poll(), PmbInstallerState::Running);
    EXPECT_TRUE(state.Begin("Acme"));  // already running: nothing more
    // Both Begin calls together made a single download request.
    EXPECT_EQ(rig.server.RequestCount(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(rig.folder + "/args"); }));
    rig.env.WriteFile("Pando/PMB/go", "");
    EXPECT_TRUE(WaitUntil([&] { return state.Poll() == PmbInstallerState::Finished; }));
    // Finished, but the booster gone again: idle, and the next install runs anew.
    fs::remove(rig.folder + "/PMB.exe");
    EXPECT_EQ(state.Poll(), PmbInstallerState::Idle);
}

TEST(PmbInstallation, StartInstallsAMissingBoosterAndFailsWithSixWithoutInstaller) {
    InstallRig rig;
    rig.PauseUntilTheInstallerEnds();
    PDLibCode code = PD_LIB_OK;
    EXPECT_FALSE(PMB_Lib_StartPMB(code, L"Acme"));  // nothing served: 404
    EXPECT_EQ(code, PD_LIB_INSTALL_FAILED);
    // Once an installer is served, the same start installs the booster, then succeeds.
    rig.server.Serve("/booster/PMB_Setup.exe", Installer(rig.folder, 1048576, false));
    EXPECT_TRUE(PMB_Lib_StartPMB(code, L"Acme"));
    EXPECT_EQ(code, PD_LIB_OK);
}

TEST(PmbInstallation, NoApplicationDataFolderDownloadsNothing) {
    InstallRig rig;
    rig.server.Serve("/booster/PMB_Setup.exe", Installer(rig.folder, 1048576, false));
    // Without XDG_DATA_HOME and HOME there is no folder to download into, so Begin fails before
    // any request is made.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_FALSE(PmbLibraryState::Get().installer.Begin("Acme"));
    EXPECT_EQ(rig.server.RequestCount(), 0u);
}

TEST(PmbInstallation, TheStartRuleKeepsThePathWholeAndGivesMsiNoParameters) {
    EXPECT_EQ(PmbQuoteParameter("--partner=Acme"), "--partner=Acme");
    // A parameter with blanks or quotes is wrapped in quotes, inner quotes get a backslash, and
    // the final backslash is doubled so it cannot escape the closing quote; splitting gives the
    // original back.
    EXPECT_EQ(PmbQuoteParameter("--partner=A \"B\"\\"), "\"--partner=A \\\"B\\\"\\\\\"");
    EXPECT_EQ(SplitWindowsParameters("/S " + PmbQuoteParameter("--partner=A \"B\"\\")),
              (std::vector<std::string>{"/S", "--partner=A \"B\"\\"}));
    // A relative program path is not started and gives null.
    EXPECT_EQ(PmbStartProcess("relative/PMB.exe", ""), nullptr);
    BoosterRig rig;
    struct Case {
        const char* name;
        const char* args;
    };
    // Only a name ending exactly in "msi" loses its parameters.
    const Case cases[] = {
        {"setup.msi.sh", "/S\n--partner=X\n"}, {"setup.msi", "\n"}, {"setup.MSI", "/S\n--partner=X\n"}};
    for (const Case& c : cases) {
        // The scripts live in a folder whose name has a blank, so the path must reach the system
        // whole.
        const std::string script = rig.env.WriteFile(std::string("dir with blank/") + c.name,
                                                     "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n");
        auto process = PmbStartProcess(script, "/S --partner=X");
        ASSERT_TRUE(process) << c.name;
        process->Wait();
        EXPECT_EQ(TestEnvironment::ReadFile(rig.env.Path("dir with blank/args")), c.args) << c.name;
    }
}

TEST(PmbInstallation, AnInstallerThatRunsOnIsWaitedForSixtySeconds) {
    InstallRig rig;
    rig.server.Serve("/booster/PMB_Setup.exe", Installer(rig.folder, 1048576, true));
    // The installer waits for go, so the install gives up after 12 pauses of 5000 ms (sixty
    // seconds) and the installer is left Running.
    EXPECT_FALSE(PMB_Lib_InstallPMB(L"Acme"));
    EXPECT_EQ(rig.sleeps, std::vector<int64_t>(12, 5000));
    EXPECT_EQ(PmbLibraryState::Get().installer.Poll(), PmbInstallerState::Running);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(rig.folder + "/args"); }));
    rig.env.WriteFile("Pando/PMB/go", "");
    // A later install finds it finished, downloads nothing more, and succeeds.
    ASSERT_TRUE(
        WaitUntil([&] { return fs::exists(rig.folder + "/PMB.exe") && PMB_Lib_CheckIsPMBPresent(nullptr, nullptr); }));
    // The install is retried until it reports success; the request count then shows that the
    // finished installer was reused, not fetched again.
    EXPECT_TRUE(WaitUntil([&] { return PMB_Lib_InstallPMB(L"Acme"); }));
    EXPECT_EQ(rig.server.RequestCount(), 1u);
}

TEST(PmbInstallation, TheHandlerActsOnlyOnNoReplyRejectedTokenAndNoLogin) {
    BoosterRig rig;
    // Codes that need no recovery come back as PD_LIB_OK without any request to the rig's booster.
    for (PDLibCode code : {PD_LIB_OK, PD_LIB_BAD_REPLY, PD_LIB_VERSION_TOO_OLD, PD_LIB_LOGGED_IN, PD_LIB_TOKEN_RENEWED})
        EXPECT_EQ(ErrorHandlerForTransfer(code), PD_LIB_OK) << code;
    EXPECT_TRUE(rig.booster.Requests().empty());
    EXPECT_EQ(ErrorHandlerForTransfer(PD_LIB_NOT_LOGGED_IN), PD_LIB_LOGGED_IN);
    EXPECT_EQ(ErrorHandlerForTransfer(PD_LIB_TOKEN_REJECTED), PD_LIB_TOKEN_RENEWED);
    // With validation turned off, renewing the token fails and that result is passed back.
    rig.booster.SetValidates(false);
    EXPECT_EQ(ErrorHandlerForTransfer(PD_LIB_TOKEN_REJECTED), PD_LIB_TOKEN_NOT_VALIDATED);
    EXPECT_EQ(ErrorHandlerForTransfer(PD_LIB_NO_REPLY), PD_LIB_NOT_INSTALLED);  // answers, but nothing registered
    EXPECT_TRUE(rig.booster.ShutdownRequested());
}

TEST(PmbInstallation, TheInstallerDownloadIsBoundedByItsLengthTheCapAndTheFreeSpace) {
    constexpr size_t kSize = 1048576 + 100;
    constexpr uint64_t kReserve = kFreeSpaceReserveBytes;
    struct Case {
        const char* name;
        FaultMode mode;
        uint64_t freeBytes;  // on the installer's disk
        bool runs;
    };
    // Traced: announced with kReserve + kSize free leaves exactly the reserve, so it runs, while
    // one byte less fails. A chunked download has no length, so only room above the reserve is
    // checked: kReserve + 1 runs, kReserve - 1 fails.
    const Case cases[] = {
        {"announced, with room for it and the reserve", {}, kReserve + kSize, true},
        {"unannounced, with room above the reserve", {.chunked = true}, kReserve + 1, true},
        {"shorter than announced", {.dropAfterBytes = kSize - 10}, UINT64_MAX, false},
        {"longer than announced",
         {.noLength = true, .extraHeaders = {{"Content-Length", "1048576"}}},
         UINT64_MAX,
         false},
        {"announced past the cap", {}, UINT64_MAX, false},
        {"unannounced past the cap", {.chunked = true}, UINT64_MAX, false},
        {"announced, and the reserve would not stay free", {}, kReserve + kSize - 1, false},
        {"unannounced, and the disk at the reserve", {.chunked = true}, kReserve - 1, false},
    };
    for (const Case& c : cases) {
        InstallRig rig;
        // A case counts as past the cap when its name contains "cap"; those get a cap one byte
        // below the installer, the others 512 MiB.
        const bool pastTheCap = std::string(c.name).find("cap") != std::string::npos;
        PmbSettings::Get().installerCap = pastTheCap ? kSize - 1 : 512ull << 20;
        std::vector<std::string> asked;
        // The free-space query reports the case's free bytes and records each folder it is asked
        // about.
        PmbSettings::Get().freeSpace = [&](const std::string& folder) {
            asked.push_back(folder);
            return std::optional<DiskFreeBytes>(DiskFreeBytes{c.freeBytes, 0, 0});
        };
        rig.server.Serve("/booster/PMB_Setup.exe", Installer(rig.folder, kSize, false), c.mode);
        const std::string temp = rig.downloads;
        EXPECT_EQ(PmbLibraryState::Get().installer.Begin("Acme"), c.runs) << c.name;
        EXPECT_EQ(rig.Downloaded(), c.runs ? std::set<std::string>{"PMB_Setup.exe"} : std::set<std::string>{})
            << c.name;
        if (c.runs) {
            EXPECT_EQ(fs::file_size(temp + "/PMB_Setup.exe"), kSize) << c.name;
            EXPECT_TRUE(WaitUntil([&] { return fs::exists(rig.folder + "/args"); })) << c.name;
        }
        // Only cases within the cap must have asked for free space, and the first folder asked
        // must be the download folder.
        if (!pastTheCap) {
            ASSERT_FALSE(asked.empty()) << c.name;
            EXPECT_EQ(asked.front(), temp) << c.name;
        }
    }
}

TEST(PmbInstallation, AnInstallerThatTricklesInIsGivenUpAtItsOverallLimit) {
    InstallRig rig;
    // A one-second overall limit against 100000 bytes per second for a mebibyte (about ten
    // seconds) makes the download give up; it must end well within five seconds and leave no file
    // behind.
    PmbSettings::Get().installerSeconds = 1;
    rig.server.Serve("/booster/PMB_Setup.exe", Installer(rig.folder, 1048576, false),
                     FaultMode{.trickleBytesPerSecond = 100000});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PmbLibraryState::Get().installer.Begin("Acme"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(rig.Downloaded().empty());
}

// What a killed install left (its work file, of a process that has ended) goes
// at the next install, and an earlier installer cut short is replaced whole;
// the work of an install that still runs is left to it.
TEST(PmbInstallation, WhatAKilledInstallLeftIsReplacedByAWholeDownload) {
    InstallRig rig;
    rig.PauseUntilTheInstallerEnds();
    // A part name carries a pid and a counter: the pid of a process that has ended marks the
    // killed install's file, and getppid() marks a live process's file.
    const std::string killed = "PMB_Setup.exe.part-" + std::to_string(ChildProcess::EndedPid()) + "-0";
    const std::string running = "PMB_Setup.exe.part-" + std::to_string(getppid()) + "-0";
    rig.env.WriteFile("home/.local/share/Pando_Temp/" + killed, "#!/bin/sh\nexit 3\n");
    rig.env.WriteFile("home/.local/share/Pando_Temp/" + running, "#!/bin/sh\nexit 5\n");
    // A short leftover under the final name must be replaced whole by the new download.
    rig.env.WriteFile("home/.local/share/Pando_Temp/PMB_Setup.exe", "#!/bin/sh\nexit 4\n");
    const std::string installer = Installer(rig.folder, 1048576, false);
    rig.server.Serve("/booster/PMB_Setup.exe", installer);
    EXPECT_TRUE(PMB_Lib_InstallPMB(L"Acme"));
    EXPECT_EQ(TestEnvironment::ReadFile(rig.downloads + "/PMB_Setup.exe"), installer);
    std::set<std::string> left = {"PMB_Setup.exe", running};
    if (!platform::WritersJudgedIn(rig.downloads))
        left.insert(killed);  // its writer's end cannot be told from here: kept for an hour
    EXPECT_EQ(rig.Downloaded(), left);
}

// Two processes installing at once each fetch the installer under a name of
// their own. One that finishes while the other's file is still being written
// puts its own whole, synced file in place and starts it; the other then puts
// its own. Nothing half-written is ever started. (Once both fetched into one
// name, which the second made anew: the first then started the second's
// half-written file.)
TEST(PmbInstallation, TwoInstallsAtOnceStartOnlyWholeInstallers) {
    InstallRig rig;
    constexpr size_t kSize = 1048576 + 100;
    const std::string installer = Installer(rig.folder, kSize, false);
    rig.server.Serve("/booster/PMB_Setup.exe", installer);
    PmbInstallState& first = PmbLibraryState::Get().installer;
    PmbChildren secondChildren;
    // A second PmbInstallState with its own children acts as another process that shares the same
    // download folder.
    PmbInstallState second(secondChildren);  // another process's

    // Each download asks for the free space once its file is made, before its
    // first byte: there the first lets the second begin and reach that point,
    // and the second waits there until the first has started its installer.
    std::promise<void> secondWriting, firstStarted;
    std::future<void> secondWritingSeen = secondWriting.get_future();
    std::shared_future<void> firstStartedSeen = firstStarted.get_future().share();
    std::future<bool> secondBegun;
    std::atomic<int> asked{0};
    // The free-space hook serves as a meeting point. Its first call, from the first install,
    // starts the second install and waits until that one has made its file. The second's call then
    // waits until the first has started its installer.
    PmbSettings::Get().freeSpace = [&](const std::string&) {
        const int call = asked++;
        if (call == 0) {
            secondBegun = std::async(std::launch::async, [&] { return second.Begin("Acme"); });
            EXPECT_EQ(secondWritingSeen.wait_for(std::chrono::minutes(1)), std::future_status::ready);
        } else if (call == 1) {
            secondWriting.set_value();
            EXPECT_EQ(firstStartedSeen.wait_for(std::chrono::minutes(1)), std::future_status::ready);
        }
        return std::optional<DiskFreeBytes>(DiskFreeBytes{UINT64_MAX, 0, 0});
    };
    const bool firstBegun = first.Begin("Acme");
    // Set only after the first Begin has returned, so the second writes its bytes only once the
    // first's installer has been started.
    firstStarted.set_value();
    ASSERT_TRUE(secondBegun.valid());
    const bool secondBegan = secondBegun.get();
    ASSERT_TRUE(firstBegun);
    ASSERT_TRUE(secondBegan);
    // Each install fetched its own copy.
    EXPECT_EQ(rig.server.RequestCount(), 2u);

    ASSERT_TRUE(WaitUntil(
        [&] { return first.Poll() == PmbInstallerState::Finished && second.Poll() == PmbInstallerState::Finished; },
        60000));
    // Each started installer read a whole file, whichever stood at the name then.
    EXPECT_EQ(TestEnvironment::ReadLines(rig.folder + "/sizes"), std::vector<std::string>(2, std::to_string(kSize)));
    EXPECT_EQ(TestEnvironment::ReadFile(rig.downloads + "/PMB_Setup.exe"), installer);
    // Only the final name remains; no part file is left behind.
    EXPECT_EQ(rig.Downloaded(), std::set<std::string>{"PMB_Setup.exe"});
}
