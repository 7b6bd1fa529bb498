#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "booster/PmbLib.h"
#include "tests/booster/BoosterRig.h"
#include "tests/fixtures/TestEnvironment.h"

namespace {

// Whether something listens on the loopback port.
bool Listening(int port) {
    // SOCK_CLOEXEC keeps the descriptor out of any program the test starts meanwhile.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocking connect to loopback succeeds only if something accepts on the port. The socket is
    // closed straight after, since only the answer is needed.
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace

TEST(PmbRetry, AStoppedBoosterIsRestartedAndTheCallSucceeds) {
    BoosterRig rig;
    // With the fake stopped, the first call finds nothing and the library must start the booster
    // itself.
    rig.booster.Stop();
    const int port = FreeLoopbackPort();
    // The restart's pauses last until the started program listens, on a loaded machine too.
    rig.pauseUntil = [port] { return Listening(port); };
    PMB_Lib_SetPMBPort(port);
    const std::string log = rig.env.Path("pmb.log");
    setenv("QUOR_STANDIN_PORT", std::to_string(port).c_str(), 1);
    setenv("QUOR_STANDIN_LOG", log.c_str(), 1);
    rig.Register("2.3.0.0", BoosterRig::StandInProgram());

    PDLibCode code = PD_LIB_BAD_REPLY;
    std::unique_ptr<TransferStatus> status(PMB_Lib_StatusTransfer(code, L"t 1"));
    EXPECT_EQ(code, PD_LIB_OK);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->torrentId, L"t 1");
    const std::vector<std::string> lines = TestEnvironment::ReadLines(log);
    ASSERT_GE(lines.size(), 2u);
    // The first logged request is a loginStatus check. The last is the retried status call, with
    // the space encoded as %20.
    EXPECT_EQ(lines.front(), "/rest/loginStatus?format=xml");
    EXPECT_EQ(lines.back(), "/rest/transfer.status?format=xml&torrentId=t%201");
    std::unique_ptr<StatusResp> stopped(PMB_Lib_ShutDown());  // ends the started stand-in
    EXPECT_TRUE(stopped);
}

TEST(PmbRetry, ARejectedTokenIsRenewedTwiceThenTheCodeStands) {
    BoosterRig rig;
    // The fake answers 902 three times, enough for the first call and both retries.
    rig.booster.SetStatusId(902, 3);
    PDLibCode code = PD_LIB_OK;
    std::unique_ptr<TransferStatus> status(PMB_Lib_PauseTransfer(code, L"t1"));
    EXPECT_EQ(code, PD_LIB_TOKEN_REJECTED);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status.statusId, 902);
    // Each renewal sends getToken and then validates the new net token, whose number goes up each
    // time, before the pause is repeated. After two renewals, the third 902 stands.
    EXPECT_EQ(rig.booster.Requests(),
              (std::vector<std::string>{
                  "/rest/transfer.pause?format=xml&torrentId=t1", "/rest/getToken?format=xml&ClientID=PMB_Client",
                  "/rest/validateDiskToken?format=xml&netToken=net-1", "/rest/transfer.pause?format=xml&torrentId=t1",
                  "/rest/getToken?format=xml&ClientID=PMB_Client", "/rest/validateDiskToken?format=xml&netToken=net-2",
                  "/rest/transfer.pause?format=xml&torrentId=t1"}));
}

TEST(PmbRetry, NotLoggedInWaitsTwiceAndEndsWithTheCode) {
    BoosterRig rig;
    // The fake answers 905 three times, and its login status never reports logged in.
    rig.booster.SetStatusId(905, 3);
    rig.booster.SetLoginAfterChecks(-1);
    PDLibCode code = PD_LIB_OK;
    std::unique_ptr<StatusResp> status(PMB_Lib_UpdateTransfer(code, L"t1", false));
    EXPECT_EQ(code, PD_LIB_NOT_LOGGED_IN);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->statusId, 905);
    size_t updates = 0, checks = 0;
    for (const std::string& method : rig.booster.Methods()) {
        updates += method == "transfer.update";
        checks += method == "loginStatus";
    }
    // Three updates mean two waits. The 26 checks and 24 pauses of 5000 over those waits fit 13
    // checks per wait, with a pause between each pair of checks.
    EXPECT_EQ(updates, 3u);
    EXPECT_EQ(checks, 26u);
    EXPECT_EQ(rig.sleeps, std::vector<int64_t>(24, 5000));
}

TEST(PmbRetry, ATokenTheBoosterDoesNotValidateStopsAtOnce) {
    BoosterRig rig;
    rig.booster.SetStatusId(902, 1);
    // validateDiskToken now fails, so the renewal stops after one getToken and the cancel is not
    // retried.
    rig.booster.SetValidates(false);
    PDLibCode code = PD_LIB_OK;
    std::unique_ptr<StatusResp> status(PMB_Lib_CancelTransfer(code, L"t1", false));
    EXPECT_EQ(code, PD_LIB_TOKEN_NOT_VALIDATED);
    ASSERT_TRUE(status);  // the rejected call's record is kept
    EXPECT_EQ(status->statusId, 902);
    EXPECT_EQ(rig.booster.Methods(), (std::vector<std::string>{"transfer.cancel", "getToken", "validateDiskToken"}));
}

TEST(PmbRetry, BadRepliesAreTriedThreeTimes) {
    BoosterRig rig;
    // Every reply has the wrong root, so each attempt is a bad reply. The call is sent three times
    // with no token renewal or restart between them.
    rig.booster.SetFault(BoosterFault::WrongRoot);
    PDLibCode code = PD_LIB_OK;
    EXPECT_EQ(PMB_Lib_InfoTransfer(code, L"t1"), nullptr);
    EXPECT_EQ(code, PD_LIB_BAD_REPLY);
    EXPECT_EQ(rig.booster.Methods(), std::vector<std::string>(3, "transfer.info"));
}

TEST(PmbRetry, NoBoosterInstalledStopsAfterOneCall) {
    BoosterRig rig;
    rig.booster.SetFault(BoosterFault::NotFound);
    PDLibCode code = PD_LIB_OK;
    EXPECT_EQ(PMB_Lib_ResumeTransfer(code, L"t1"), nullptr);
    // Once the version check fails, the call stops with NOT_INSTALLED and makes no further
    // request.
    EXPECT_EQ(code, PD_LIB_NOT_INSTALLED);
    // The call, then the restart's "version"; a 404 counts as no answer.
    EXPECT_EQ(rig.booster.Methods(), (std::vector<std::string>{"transfer.resume", "version"}));
}

TEST(PmbRetry, ABoosterThatCannotStartStopsWithSeven) {
    BoosterRig rig;
    // The registered program names an interpreter that does not exist, so launching it fails.
    rig.Register("2.3.0.0", rig.env.WriteFile("no-interpreter", "#!/nonexistent/interpreter\n"));
    // With the fake stopped, the call has nothing to reach and must start the program.
    rig.booster.Stop();
    PDLibCode code = PD_LIB_OK;
    EXPECT_EQ(PMB_Lib_StatusTransfer(code, L"t1"), nullptr);
    EXPECT_EQ(code, PD_LIB_START_FAILED);
}

TEST(PmbRetry, AnOpenWithTokenSendsTheRenewedTokenOnItsRetry) {
    BoosterRig rig;
    PDLibCode code = PD_LIB_BAD_REPLY;
    // The first open leaves a token cached, which the second open uses without a getToken.
    std::unique_ptr<StatusResp> first(PMB_Lib_OpenTransfer(code, L"t1", true));
    ASSERT_TRUE(first);
    EXPECT_EQ(code, PD_LIB_OK);
    // Only the next status reply carries 902.
    rig.booster.SetStatusId(902, 1);
    rig.booster.ClearLog();
    std::unique_ptr<StatusResp> second(PMB_Lib_OpenTransfer(code, L"t1", true));
    EXPECT_EQ(code, PD_LIB_OK);
    // The second open validates the cached net-1 and is rejected. It then renews to net-2 and
    // validates net-2 again before the retried open carries it.
    EXPECT_EQ(rig.booster.Requests(),
              (std::vector<std::string>{"/rest/validateDiskToken?format=xml&netToken=net-1",
                                        "/rest/transfer.open?format=xml&torrentId=t1&netToken=net-1",
                                        "/rest/getToken?format=xml&ClientID=PMB_Client",
                                        "/rest/validateDiskToken?format=xml&netToken=net-2",
                                        "/rest/validateDiskToken?format=xml&netToken=net-2",
                                        "/rest/transfer.open?format=xml&torrentId=t1&netToken=net-2"}));
    // Without the token asked for, an empty one is left out altogether.
    rig.booster.ClearLog();
    std::unique_ptr<StatusResp> third(PMB_Lib_OpenTransfer(code, L"t1", false));
    // With the token not asked for, no netToken parameter is sent and no validation happens.
    EXPECT_EQ(rig.booster.Requests(), std::vector<std::string>{"/rest/transfer.open?format=xml&torrentId=t1"});
}
