/*
 * Exercises the booster client library against a fake booster that BoosterRig runs on a loopback
 * port. The fake records every request path and can be given canned replies, status ids and
 * faults. Each test calls the PMB_Lib_ entry points, or the pmbcall layer beneath them, and checks
 * the returned record, the PDLibCode, the exact requests in order, and files on disk. Several
 * tests cover the disk token: when getToken and validateDiskToken are sent, and which paths
 * WriteDiskTokenFile refuses so that a reply cannot overwrite the booster's program or files
 * outside its folder. Results come back as owned pointers, so each is held in a unique_ptr.
 */
#include "booster/PmbLib.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "booster/PmbCalls.h"
#include "booster/PmbDiskToken.h"
#include "tests/booster/BoosterRig.h"
#include "tests/fixtures/AllocationLimit.h"
#include "tests/fixtures/WaitUntil.h"

namespace fs = std::filesystem;

TEST(PmbLib, RequestsGoToTheSetPort) {
    BoosterRig rig;
    // The rig points the library at its fake booster, so the port getter reports the rig's port.
    EXPECT_EQ(PMB_Lib_GetPMBPort(), rig.booster.Port());
    std::unique_ptr<VersionResp> version(PMB_Lib_Version());
    ASSERT_TRUE(version);
    EXPECT_EQ(version->version, L"2.3.0.0");
    EXPECT_EQ(version->buildId, L"4711");
    // Version sends a single request, with no token exchange before it.
    ASSERT_EQ(rig.booster.Requests().size(), 1u);
    EXPECT_EQ(rig.booster.Requests()[0], "/rest/version?format=xml");
    std::unique_ptr<LoginStatusResp> login(PMB_Lib_LoginStatus());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->subscriptionLevel, 2);
    // The rig's login status reply, with subscription level 2, makes the logged-in check true.
    EXPECT_TRUE(PMB_Lib_CheckPMBIsLoggedIn());
}

TEST(PmbLib, NothingListeningGivesNullAtOnce) {
    TestEnvironment env;
    // FreeLoopbackPort gives a port with nothing bound to it, so every connection is refused.
    PMB_Lib_SetPMBPort(FreeLoopbackPort());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PMB_Lib_Version(), nullptr);
    EXPECT_FALSE(PMB_Lib_CheckPMBIsLoggedIn());
    // GetKeyValue reports failure as an empty string rather than a null.
    EXPECT_EQ(PMB_Lib_GetKeyValue(L"c", L"k"), L"");
    // The bound shows that all three calls give up on a refused connection at once instead of
    // waiting out a timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(PmbLib, FaultsBecomeNoReplyOrBadReply) {
    BoosterRig rig;
    // A one-second stall limit keeps the NeverReply case short.
    PmbSettings::Get().stallSeconds = 1;
    struct Case {
        BoosterFault fault;
        PDLibCode code;
    };
    // A closed connection, an HTTP error, or a body that is empty or too large maps to NO_REPLY,
    // as does no reply at all. A body that arrives but is not a well-formed XML reply with the
    // expected root maps to BAD_REPLY.
    const Case cases[] = {
        {BoosterFault::None, PD_LIB_OK},
        {BoosterFault::AcceptAndClose, PD_LIB_NO_REPLY},
        {BoosterFault::NotFound, PD_LIB_NO_REPLY},
        {BoosterFault::ServerError, PD_LIB_NO_REPLY},
        {BoosterFault::EmptyBody, PD_LIB_NO_REPLY},
        {BoosterFault::WrongRoot, PD_LIB_BAD_REPLY},
        {BoosterFault::NotXml, PD_LIB_BAD_REPLY},
        {BoosterFault::InvalidUtf8, PD_LIB_BAD_REPLY},
        {BoosterFault::Oversize, PD_LIB_NO_REPLY},
        {BoosterFault::NeverReply, PD_LIB_NO_REPLY},
    };
    for (const Case& c : cases) {
        rig.booster.SetFault(c.fault, 1);
        PmbParams params;
        params.torrentId = L"t1";
        pmbreply::Outcome outcome;
        // Calling pmbcall::Call directly checks how a single request's outcome is classified,
        // apart from the entry points' retries.
        auto record = pmbcall::Call<TransferStatus>("transfer.status", params, outcome);
        // TransferCode combines the transport outcome with the record's status, and is given null
        // when no record was parsed.
        EXPECT_EQ(pmbcall::TransferCode(outcome, record ? &record->status : nullptr), c.code)
            << static_cast<int>(c.fault);
        // A record is parsed only when the whole exchange succeeded.
        EXPECT_EQ(record != nullptr, c.code == PD_LIB_OK);
    }
}

// A byte every 250 ms is never a stall; the request's overall limit ends it,
// the token's own requests too, which run under the token cache's lock.
TEST(PmbLib, AReplyThatTricklesInIsEndedByTheOverallLimit) {
    BoosterRig rig;
    PmbSettings::Get().stallSeconds = 1;
    // With a 1 s stall limit and a 2 s overall limit, a byte every 250 ms never trips the stall
    // check, so only the overall limit can end the call.
    PmbSettings::Get().requestSeconds = 2;
    struct Case {
        const char* trickling;
        std::function<bool()> call;  // true when it came back empty
    };
    const Case cases[] = {
        {"version", [] { return std::unique_ptr<VersionResp>(PMB_Lib_Version()) == nullptr; }},
        {"getToken", [] { return PMB_Lib_GetKeyValue(L"c", L"k").empty(); }},
    };
    for (const Case& c : cases) {
        // The trickle is set on the request named here, so in the getToken case it is the token
        // fetch inside GetKeyValue that is slowed.
        rig.booster.SetFault(BoosterFault::Trickle, 1, c.trickling);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(c.call()) << c.trickling;
        const auto took = std::chrono::steady_clock::now() - start;
        // A lower bound just under 2 s shows the call lasted until the overall limit. The upper
        // bound shows it did not go on to wait for the whole reply.
        EXPECT_GE(took, std::chrono::milliseconds(1900)) << c.trickling;
        EXPECT_LT(took, std::chrono::seconds(6)) << c.trickling;
    }
}

TEST(PmbLib, KeyValuesAndTheTokenOrder) {
    BoosterRig rig;
    // RegisterRecordingBooster returns the folder registered as the booster's, inside which the
    // token file may be written.
    const std::string folder = rig.RegisterRecordingBooster();
    // The fake's getToken reply names this file as the place for the disk token.
    rig.booster.SetTokenFile(folder + "/token.dat");
    std::unique_ptr<StatusResp> set(PMB_Lib_SetKeyValue(L"game", L"k&1", L"a b=c"));
    ASSERT_TRUE(set);
    EXPECT_EQ(PMB_Lib_GetKeyValue(L"game", L"k&1"), L"a b=c");
    // The first call fetches a token and validates its net token before setKeyValue. The second
    // validates the cached net-1 again without a new getToken. Arguments are percent-encoded with
    // lowercase hex, so '&' becomes %26, ' ' becomes %20 and '=' becomes %3d.
    const std::vector<std::string> expected = {
        "/rest/getToken?format=xml&ClientID=PMB_Client",
        "/rest/validateDiskToken?format=xml&netToken=net-1",
        "/rest/setKeyValue?format=xml&category=game&key=k%261&value=a%20b%3dc&netToken=net-1",
        "/rest/validateDiskToken?format=xml&netToken=net-1",
        "/rest/getKeyValue?format=xml&category=game&key=k%261&netToken=net-1",
    };
    EXPECT_EQ(rig.booster.Requests(), expected);
    // The disk token from the getToken reply is written to the file, readable and writable by the
    // owner only.
    EXPECT_EQ(TestEnvironment::ReadFile(folder + "/token.dat"), "disk-1");
    EXPECT_EQ(fs::status(folder + "/token.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(PmbLib, StartWithoutAFolderFetchesNoToken) {
    BoosterRig rig;
    PDLibCode code = PD_LIB_BAD_REPLY;
    // The code starts as BAD_REPLY so the OK check proves the call set it. An empty folder needs
    // no token, and false is sent as setP2P=off.
    std::unique_ptr<TransferStatus> status(PMB_Lib_StartTransfer(code, L"http://cdn.example/g?a=1&b=2", L"", false));
    ASSERT_TRUE(status);
    EXPECT_EQ(code, PD_LIB_OK);
    EXPECT_EQ(status->torrentId, L"torrent-1");
    // The whole URL is encoded as one value: ':' becomes %3a, '/' %2f, '?' %3f, '=' %3d and '&'
    // %26.
    EXPECT_EQ(
        rig.booster.Requests(),
        std::vector<std::string>{
            "/rest/transfer.start?format=xml&packageUrl=http%3a%2f%2fcdn.example%2fg%3fa%3d1%26b%3d2&setP2P=off"});
}

TEST(PmbLib, TransferRecordsComeBackWhole) {
    BoosterRig rig;
    PDLibCode code = PD_LIB_BAD_REPLY;
    std::unique_ptr<TransferFiles> files(PMB_Lib_FilesTransfer(code, L"t1"));
    ASSERT_TRUE(files);
    EXPECT_EQ(code, PD_LIB_OK);
    EXPECT_EQ(files->files, (std::vector<std::wstring>{L"C:\\Games\\a.pak", L"C:\\Games\\b.pak"}));
    std::unique_ptr<PD_Lib_TransferInfo> info(PMB_Lib_InfoTransfer(code, L"t1"));
    ASSERT_TRUE(info);
    // The info record carries both file names and the Sequential flag from the reply.
    EXPECT_EQ(info->files.size(), 2u);
    EXPECT_TRUE(info->Sequential);
    std::unique_ptr<StatusResp> cancel(PMB_Lib_CancelTransfer(code, L"t1", false));
    ASSERT_TRUE(cancel);
    std::unique_ptr<StatusResp> open(PMB_Lib_OpenTransfer(code, L"t1", false));
    ASSERT_TRUE(open);
    std::unique_ptr<StatusResp> update(PMB_Lib_UpdateTransfer(code, L"t1", true));
    ASSERT_TRUE(update);
    std::unique_ptr<TransferStatus> pause(PMB_Lib_PauseTransfer(code, L"t1"));
    std::unique_ptr<TransferStatus> resume(PMB_Lib_ResumeTransfer(code, L"t1"));
    ASSERT_TRUE(pause && resume);
    std::unique_ptr<StatusResp> upgrade(PMB_Lib_Upgrade());
    ASSERT_TRUE(upgrade);
    // Only Upgrade asks for the token here, so getToken and validateDiskToken appear just before
    // it. The transfer calls, with the flags given, send none.
    EXPECT_EQ(rig.booster.Methods(),
              (std::vector<std::string>{"transfer.files", "transfer.info", "transfer.cancel", "transfer.open",
                                        "transfer.update", "transfer.pause", "transfer.resume", "getToken",
                                        "validateDiskToken", "upgrade"}));
}

TEST(PmbLib, ArgumentsThatAreNotTextSendNothing) {
    BoosterRig rig;
    const std::string folder = rig.RegisterRecordingBooster();
    // The fake names token.dat in the folder, so any token fetch would create that file.
    rig.booster.SetTokenFile(folder + "/token.dat");
    // Code point 0xDC00 is a lone surrogate, which has no valid UTF-8 form.
    const std::wstring bad(1, static_cast<wchar_t>(0xDC00));
    // The transfer calls give 13 and no record, those that send the token too.
    const std::vector<std::pair<const char*, std::function<void*(PDLibCode&)>>> transfers = {
        {"status", [&](PDLibCode& c) { return static_cast<void*>(PMB_Lib_StatusTransfer(c, bad)); }},
        {"open with token", [&](PDLibCode& c) { return static_cast<void*>(PMB_Lib_OpenTransfer(c, bad, true)); }},
        {"cancel deleting", [&](PDLibCode& c) { return static_cast<void*>(PMB_Lib_CancelTransfer(c, bad, true)); }},
        {"start in a folder",
         [&](PDLibCode& c) { return static_cast<void*>(PMB_Lib_StartTransfer(c, L"u", bad, true)); }},
    };
    // The code starts as OK so the check shows that each call set BAD_REPLY itself.
    for (const auto& [name, call] : transfers) {
        PDLibCode code = PD_LIB_OK;
        EXPECT_EQ(call(code), nullptr) << name;
        EXPECT_EQ(code, PD_LIB_BAD_REPLY) << name;
    }
    // The others give their empty result.
    EXPECT_EQ(PMB_Lib_SetKeyValue(L"c", bad, L"v"), nullptr);
    EXPECT_EQ(PMB_Lib_SetKeyValue(L"c", L"k", bad), nullptr);
    EXPECT_EQ(PMB_Lib_GetKeyValue(bad, L"k"), L"");
    EXPECT_EQ(PMB_Lib_GetToken(bad), nullptr);
    EXPECT_EQ(PMB_Lib_ValidateDiskToken(bad), nullptr);
    // Not one request, not even for the token, nor the token file it would write.
    EXPECT_EQ(rig.booster.Requests(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(folder + "/token.dat"));
}

TEST(PmbLib, TheDiskTokenGoesOnlyToADataFileOfTheBoostersFolder) {
    BoosterRig rig;
    const std::string folder = rig.RegisterRecordingBooster();
    // The program's bytes are kept to prove that no refused write changed them.
    const std::string program = TestEnvironment::ReadFile(folder + "/PMB.exe");
    const std::string outside = rig.env.WriteFile("outside.txt", "keep");
    fs::create_directories(folder + "/sub");
    // Links placed inside the folder: a directory link and a file link leading out, a hard link to
    // the outside file, and a hard link to the program under another name.
    fs::create_symlink(rig.env.Root(), folder + "/link");
    fs::create_symlink(outside, folder + "/filelink");
    fs::create_hard_link(outside, folder + "/hardlink");
    fs::create_hard_link(folder + "/PMB.exe", folder + "/sub/pmb-copy");
    // helper.dat sits in the booster's folder under a data name, but the added execute bit makes
    // it refused.
    const std::string runnable = rig.env.WriteFile("Pando/PMB/helper.dat", "data");
    fs::permissions(runnable, fs::perms::owner_exec, fs::perm_options::add);
    // Programs without an execute bit, which the launcher would still start.
    for (const char* head : {"#!/bin/sh\n", "\177ELF\2\1\1", "MZ\x90"})
        rig.env.WriteFile("Pando/PMB/program-" + std::to_string(head[0]), head);
    // Refused are: paths outside the folder, whether direct or reached through .. or a link; a
    // relative name; a missing directory; the folder itself; the program under any spelling, case
    // or hard link; and any file with an execute bit or a program header.
    const std::string refused[] = {
        outside,
        folder + "/../outside.txt",
        folder + "/link/outside.txt",
        folder + "/filelink",
        folder + "/hardlink",
        "token.dat",
        folder + "/missing/token.dat",
        folder,
        folder + "/PMB.exe",
        folder + "//PMB.exe",
        folder + "/pmb.EXE",
        folder + "/sub/pmb-copy",
        runnable,
        folder + "/program-35",
        folder + "/program-127",
        folder + "/program-77",
    };
    for (const std::string& path : refused)
        EXPECT_FALSE(WriteDiskTokenFile(folder, path, "disk")) << path;
    // Refusal leaves every target unchanged, and the other-case name is never created.
    EXPECT_EQ(TestEnvironment::ReadFile(outside), "keep");
    EXPECT_EQ(TestEnvironment::ReadFile(folder + "/PMB.exe"), program);
    EXPECT_EQ(TestEnvironment::ReadFile(runnable), "data");
    EXPECT_EQ(TestEnvironment::ReadFile(folder + "/program-35"), "#!/bin/sh\n");
    EXPECT_FALSE(fs::exists(folder + "/pmb.EXE"));

    // A token that would make a file a program, or that is not one line.
    const std::string programTokens[] = {"#!/usr/bin/touch /tmp/x", "MZ", "\177ELF", "a\nb", "a\rb", {"a\0b", 3}};
    for (const std::string& token : programTokens)
        EXPECT_FALSE(WriteDiskTokenFile(folder, folder + "/token.dat", token)) << token;
    // No token.dat means no refused token left a file behind.
    EXPECT_FALSE(fs::exists(folder + "/token.dat"));

    // A data file, new (without execute bits) or already there, takes it.
    EXPECT_TRUE(WriteDiskTokenFile(folder, folder + "/sub/token.dat", "disk"));
    EXPECT_EQ(fs::status(folder + "/sub/token.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // An existing data file is overwritten whole, and the doubled slash is accepted here because
    // the target is not the program.
    EXPECT_TRUE(WriteDiskTokenFile(folder, folder + "//sub/token.dat", "dt"));
    EXPECT_EQ(TestEnvironment::ReadFile(folder + "/sub/token.dat"), "dt");

    // The program by its identity, whatever name it is reached by.
    const std::string second = rig.env.Path("Pando/Second");
    rig.env.WriteFile("Pando/Second/bin/booster", "plain");
    // PMB.exe here is a relative symlink to bin/booster, so writing bin/booster is refused even
    // though its name differs.
    fs::create_symlink("bin/booster", second + "/PMB.exe");
    EXPECT_FALSE(WriteDiskTokenFile(second, second + "/bin/booster", "disk"));
    EXPECT_EQ(TestEnvironment::ReadFile(second + "/bin/booster"), "plain");

    // Through the library: a token naming a file outside leaves it alone.
    rig.booster.SetTokenFile(outside);
    std::unique_ptr<StatusResp> reply(PMB_Lib_ShutDown());
    EXPECT_TRUE(reply);
    EXPECT_EQ(TestEnvironment::ReadFile(outside), "keep");
}

// Whoever listens on the booster's port while the booster does not run names
// the program as the token file, with a script as the token; the rejected
// token's renewal writes it, and the call after it finds nobody, so the
// booster is restarted. The booster that starts is still the real one.
TEST(PmbLib, AListenerOnThePortCannotMakeTheLibraryRunItsScript) {
    struct Case {
        const char* name;
        std::string filePath;  // FOLDER stands for the booster's folder
        std::string diskToken;
        PDLibCode code;  // 9: the token is refused whole; 2: renewed, then the booster restarted
    };
    // The first token holds an XML newline reference, so once parsed it spans two lines and is
    // refused whole. The others are one line: the renewal goes on, the write itself is refused,
    // and the next status request fails.
    const Case cases[] = {
        {"the seen attack", "FOLDER/PMB.exe", "#!/bin/sh&#10;touch FOLDER/pwned", PD_LIB_TOKEN_NOT_VALIDATED},
        {"a script on one line", "FOLDER/PMB.exe", "#!/usr/bin/touch FOLDER/pwned", PD_LIB_NO_REPLY},
        {"another spelling", "FOLDER/pmb.EXE", "#!/usr/bin/touch FOLDER/pwned", PD_LIB_NO_REPLY},
        {"a data token onto the program", "FOLDER/PMB.exe", "token", PD_LIB_NO_REPLY},
    };
    for (const Case& c : cases) {
        BoosterRig rig;
        const std::string folder = rig.RegisterRecordingBooster();
        const std::string program = TestEnvironment::ReadFile(folder + "/PMB.exe");
        // Replaces each FOLDER with this case's folder, since each case gets its own rig.
        auto place = [&](std::string text) {
            for (size_t at; (at = text.find("FOLDER")) != std::string::npos;)
                text.replace(at, 6, folder);
            return text;
        };
        rig.booster.SetReplyBody("getToken", "<TokenResp><diskToken>" + place(c.diskToken) +
                                                 "</diskToken><netToken>n</netToken><filePath>" + place(c.filePath) +
                                                 "</filePath></TokenResp>");
        // The first status reply carries 902, which the retry tests show leads to token renewal,
        // so the crafted getToken reply is read.
        rig.booster.SetStatusId(902, 1);
        // The status request after the renewal has its connection closed, so the call ends with no
        // reply and the booster is restarted.
        rig.booster.SetFault(BoosterFault::AcceptAndClose, -1, "transfer.status", 1);
        PDLibCode code = PD_LIB_OK;
        std::unique_ptr<TransferStatus> status(PMB_Lib_StatusTransfer(code, L"t1"));
        EXPECT_EQ(code, c.code) << c.name;
        // Whatever the outcome, the program keeps its bytes and no other-case copy appears.
        EXPECT_EQ(TestEnvironment::ReadFile(folder + "/PMB.exe"), program) << c.name;
        EXPECT_FALSE(fs::exists(folder + "/pmb.EXE")) << c.name;
        // The booster that was started is the real one, and it alone ran.
        if (code == PD_LIB_NO_REPLY) {
            // The real booster's start leaves a started file in its folder, so waiting for it
            // shows the restart launched that program.
            EXPECT_TRUE(WaitUntil([&] { return fs::exists(folder + "/started"); })) << c.name;
        }
        // No pwned file means the crafted script never ran.
        EXPECT_FALSE(fs::exists(folder + "/pwned")) << c.name;
    }
}

TEST(PmbLib, AnArgumentThatCannotBeCopiedGivesBadReplyAndNoException) {
    BoosterRig rig;
    const std::wstring large(1 << 20, L'a');  // 4 MiB: above the limit below
    struct Case {
        const char* name;
        std::function<void*(PDLibCode&)> call;
    };
    const std::vector<Case> cases = {
        {"start", [&](PDLibCode& c) { return static_cast<void*>(PMB_Lib_StartTransfer(c, large, L"", true)); }},
        {"start folder", [&](PDLibCode& c) { return static_cast<void*>(PMB_Lib_StartTransfer(c, L"u", large, true)); }},
        {"cancel", [&](PDLibCode& c) { return static_cast<void*>(PMB_Lib_CancelTransfer(c, large, true)); }},
        {"update", [&](PDLibCode& c) { return static_cast<void*>(PMB_Lib_UpdateTransfer(c, large, true)); }},
        {"status", [&](PDLibCode& c) { return static_cast<void*>(PMB_Lib_StatusTransfer(c, large)); }},
    };
    for (const Case& c : cases) {
        PDLibCode code = PD_LIB_OK;
        // A non-null sentinel, so a call that throws or never returns still fails the null check.
        void* record = reinterpret_cast<void*>(1);
        bool threw = false;
        {
            // The argument's 1 << 20 wide characters, at 4 bytes each, fill 4 MiB, which is above
            // this limit of 1 << 20.
            AllocationLimit limit(1 << 20);
            try {
                record = c.call(code);
            } catch (...) {
                threw = true;
            }
        }
        EXPECT_FALSE(threw) << c.name;
        EXPECT_EQ(record, nullptr) << c.name;
        EXPECT_EQ(code, PD_LIB_BAD_REPLY) << c.name;
    }
    // Not one request went out, so every call failed before sending.
    EXPECT_TRUE(rig.booster.Requests().empty());
}
