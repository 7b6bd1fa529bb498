// The diagnostic report's exact text, built from a snapshot with the clock, the
// time zone and the pings fixed, against real files in a temporary folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/diagnostics/DiagnosticTask.h"
#include "core/diagnostics/Diagnostics.h"
#include "core/text/StringUtils.h"
#include "core/threads/TaskManager.h"
#include "platform/RegistryStore.h"
#include "tests/fixtures/FakeClock.h"
#include "tests/fixtures/FifoOpenWait.h"
#include "tests/fixtures/RecordingPageCallSink.h"
#include "tests/fixtures/TestEnvironment.h"
#include "tests/fixtures/WaitUntil.h"

namespace {

using platform::Hive;
using platform::RegistryStore;
using platform::RegistryValue;
using Game = DiagnosticSnapshot::Game;
using Transfer = DiagnosticSnapshot::Transfer;

// The report's "Date" line is this instant in the fixture's EST5 zone: 07:08:09 UTC less five
// hours gives 2:8:9, written without leading zeros.
constexpr int64_t kNow = 1709622489;  // 2024-03-05 07:08:09 UTC

// Takes the text by value so that the calls inside expand can be nested on temporaries.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    return ReplaceAll(text, from, to);
}

class DiagnosticReportTest : public ::testing::Test {
protected:
    // TZ is saved before it is overwritten, and tzset is called so the C library's local-time
    // conversions use EST5 at once and not a zone read earlier.
    DiagnosticReportTest() {
        const char* tz = std::getenv("TZ");
        savedTz = tz ? tz : "";
        hadTz = tz != nullptr;
        setenv("TZ", "EST5", 1);  // five hours behind UTC, no summer time
        tzset();
        dir = env.Path("dl") + "/";
    }
    // Restores TZ exactly, unsetting it when it was absent, so later tests in the same process see
    // the zone they started with.
    ~DiagnosticReportTest() override {
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Distinct results in the order asked: "r1", "r2", ...
    DiagnosticTask::Pinger CountingPinger() {
        // Each host is recorded in call order, and the result's number is the count of calls so
        // far, so the first ping answers "r1", the fifth "r5".
        return [this](const std::string& host) {
            hosts.push_back(host);
            return "r" + std::to_string(hosts.size());
        };
    }

    std::string Report(DiagnosticSnapshot snapshot) {
        DiagnosticTask task(std::move(snapshot), clock, CountingPinger());
        return task.BuildReport();
    }

    // Everything up to the transfers, for manifest "1.4", an empty install folder
    // and the service at 127.0.0.1.
    static std::string Head(const std::string& installDir = "", const std::string& encoded = "") {
        // The ping lines list each host's four results newest first: LA was asked first and got r1
        // to r4, shown as "r4 r3 r2 r1"; the last line holds r13 to r16.
        return "Quor! Diagnostic Information <br>"
               "Date: 2024-3-5 2:8:9<br>"
               "Build Version: 31680<br>"
               "Manifest Version: 1.4<br>"
               "Install Dir: " +
               installDir + "<br>UrlEncoded: " + encoded +
               "<br>"
               "<br>-== Network Debug ==-<br>"
               "Ping to LA (127.0.0.1): r4 r3 r2 r1<br>"
               "Ping to Washington DC (127.0.0.1): r8 r7 r6 r5<br>"
               "Ping to Frankfurt, Germany (127.0.0.1): r12 r11 r10 r9<br>"
               "Ping to 127.0.0.1: r16 r15 r14 r13<br>";
    }

    // Only the manifest version and the service address are set; every other field keeps its
    // default, which means no transfers and no games.
    static DiagnosticSnapshot Snapshot() {
        DiagnosticSnapshot s;
        s.manifestVersion = "1.4";
        s.serviceBaseUrl = "http://127.0.0.1:8080/svc";
        return s;
    }

    // Declared before the clock and the fixture's other members, so it is built first and
    // destroyed last.
    TestEnvironment env;
    FakeClock clock{kNow};
    std::vector<std::string> hosts;
    // Ends in "/" so the expected paths join a file name straight on, as in "{dir}a.bin".
    std::string dir;  // a download folder, with its "/"
    std::string savedTz;
    bool hadTz = false;
};

// Sixteen pings in all, four for each of the four network lines, and every one goes to 127.0.0.1.
TEST_F(DiagnosticReportTest, NothingRunningAndNoGames) {
    EXPECT_EQ(Report(Snapshot()), Head() +
                                      "<br>-== Active Transfers ==-<br><br>"
                                      "No active downloads<br>"
                                      "<br>-== Games ==-<br>");
    EXPECT_EQ(hosts, std::vector<std::string>(16, "127.0.0.1"));
}

// The part after the network lines, for one snapshot and the files on disk.
// "{dir}" stands for the download folder, "{enc}" for its encoded slash form.
struct ReportCase {
    const char* name;
    // Each file is written as that many 'x' bytes, so a size of 0 still leaves an existing, empty
    // file.
    std::vector<std::pair<std::string, size_t>> files;  // name in the folder, size
    std::vector<Transfer> transfers;
    std::vector<Game> games;
    // The expected text after Head(), with "{dir}" and "{enc}" still unexpanded.
    std::string tail;
};

// Joins the fixture's fixed zone, clock and pinger with one ReportCase per instance.
class ReportTail : public DiagnosticReportTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportTail, IsExactlyAsBuilt) {
    const ReportCase& c = GetParam();
    for (const auto& [name, size] : c.files)
        env.WriteFile("dl/" + name, std::string(size, 'x'));
    // "{dir}" is expanded first, so "{enc}" becomes UrlEncode of the real folder and not of the
    // placeholder.
    auto expand = [this](std::string text) { return Replaced(Replaced(text, "{dir}", dir), "{enc}", UrlEncode(dir)); };
    DiagnosticSnapshot s = Snapshot();
    // The loop variable is a copy, so expanding its save folder leaves the shared parameter
    // untouched.
    for (Transfer t : c.transfers) {
        t.saveFolder = expand(t.saveFolder);
        s.transfers.push_back(t);
    }
    for (Game g : c.games) {
        g.saveFolder = expand(g.saveFolder);
        s.games.push_back(g);
    }
    EXPECT_EQ(Report(s), Head() + expand(c.tail));
}

// The section a snapshot without transfers produces, shared by the cases that set only games.
const std::string kNoTransfers = "<br>-== Active Transfers ==-<br><br>No active downloads<br>";

// The generator names each instance after its case, so a failure reads, for example,
// "Cases/ReportTail.IsExactlyAsBuilt/HiddenPanelIsLeftOut".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportTail,
    ::testing::Values(
        ReportCase{"HiddenPanelIsLeftOut",
                   {},
                   {},
                   {{"Hidden Game", 12, "http://h/hidden.exe", "", 0, ""}},
                   kNoTransfers + "<br>-== Games ==-<br>"},
        ReportCase{
            "DownloadingPanelHasNoFileBlock",
            {{"sc.exe", 10}},
            {},
            {{"Star Courier", 3, "http://h/sc.exe", "", 1, "{dir}"},
             {"Iron Vale", 3, "http://h/iv.exe", "/opt/iv/iv.bin", 1, "{dir}"}},
            kNoTransfers +
                "<br>-== Games ==-<br>"
                "Game name : Star Courier<br>State : 3<br>PackageUrl : http://h/sc.exe<br>TransferState : 1<br><br>"
                "Game name : Iron Vale<br>State : 3<br>PackageUrl : http://h/iv.exe<br>TransferState : 1<br>"
                "InstalledExe : /opt/iv/iv.bin<br>InstalledExe Encoded : %2fopt%2fiv%2fiv.bin<br><br>"},
        ReportCase{"TwoAddressesGiveTwoBlocksAndAMissingFileIsMinusOne",
                   {{"a.bin", 1048577}},
                   {},
                   {{"Duskmarch", 5, "http://h/x/a.bin,http://h/y/b.bin", "", 2, "{dir}"}},
                   kNoTransfers +
                       "<br>-== Games ==-<br>"
                       "Game name : Duskmarch<br>State : 5<br>PackageUrl : http://h/x/a.bin,http://h/y/b.bin<br>"
                       "TransferState : 2<br>"
                       "<br>-- Downloaded File --<br>Size: 1048577<br>Path: {dir}a.bin<br>Encoded Path: {enc}a.bin<br>"
                       "<br>-- Downloaded File --<br>Size: -1<br>Path: {dir}b.bin<br>Encoded Path: {enc}b.bin<br>"
                       "<br>"},
        ReportCase{"FailedDiscAndInstallingStatesShowTheirFiles",
                   {{"f.exe", 0}},
                   {},
                   {{"F", 14, "http://h/f.exe", "", 5, "{dir}"},
                    {"D", 6, "http://h/f.exe", "", 0, "{dir}"},
                    {"I", 7, "http://h/f.exe", "", 2, "{dir}"}},
                   kNoTransfers + "<br>-== Games ==-<br>" +
                       "Game name : F<br>State : 14<br>PackageUrl : http://h/f.exe<br>TransferState : 5<br>"
                       "<br>-- Downloaded File --<br>Size: 0<br>Path: {dir}f.exe<br>Encoded Path: {enc}f.exe<br><br>"
                       "Game name : D<br>State : 6<br>PackageUrl : http://h/f.exe<br>TransferState : 0<br>"
                       "<br>-- Downloaded File --<br>Size: 0<br>Path: {dir}f.exe<br>Encoded Path: {enc}f.exe<br><br>"
                       "Game name : I<br>State : 7<br>PackageUrl : http://h/f.exe<br>TransferState : 2<br>"
                       "<br>-- Downloaded File --<br>Size: 0<br>Path: {dir}f.exe<br>Encoded Path: {enc}f.exe<br><br>"},
        ReportCase{
            "DriveLetterPathsKeepTheirBackslashesOnlyWhereEncodedAsResolved",
            {},
            {},
            {{"Star Courier", 5, "http://h/sc.exe", "C:\\Games\\Star Courier\\sc.exe", 2, "D:\\Dl\\"}},
            kNoTransfers +
                "<br>-== Games ==-<br>"
                "Game name : Star Courier<br>State : 5<br>PackageUrl : http://h/sc.exe<br>TransferState : 2<br>"
                "InstalledExe : C:/Games/Star Courier/sc.exe<br>"
                "InstalledExe Encoded : C%3a%5cGames%5cStar%20Courier%5csc.exe<br>"
                "<br>-- Downloaded File --<br>Size: -1<br>Path: D:/Dl/sc.exe<br>Encoded Path: D%3a%5cDl%5csc.exe<br>"
                "<br>"},
        ReportCase{"TransferSizesRoundUpToWholeMegabytes",
                   {{"one.bin", 1}, {"mb.bin", 1048576}, {"more.bin", 1048577}},
                   {{"http://h/one.bin,,http://h/mb.bin,http://h/gone.bin,http://h/more.bin",
                     "{dir}",
                     "more.bin",
                     {"http://h/one.bin", "", "http://h/mb.bin", "http://h/gone.bin", "http://h/more.bin"}}},
                   {},
                   "<br>-== Active Transfers ==-<br><br>"
                   "http://h/one.bin,,http://h/mb.bin,http://h/gone.bin,http://h/more.bin<br>"
                   "Active download path: {dir}more.bin<br>"
                   "Active encoded path: {enc}more.bin<br>"
                   "Active download size: 1048577<br>"
                   "<br>-== Active download completed files ==-<br><br>"
                   "Downloaded file path: {dir}one.bin<br>Downloaded encoded path: {enc}one.bin<br>"
                   "Downloaded file size: 1 MB<br>"
                   "Downloaded file path: {dir}mb.bin<br>Downloaded encoded path: {enc}mb.bin<br>"
                   "Downloaded file size: 1 MB<br>"
                   "Downloaded file path: {dir}more.bin<br>Downloaded encoded path: {enc}more.bin<br>"
                   "Downloaded file size: 2 MB<br>"
                   "<br>"
                   "<br>-== Games ==-<br>"},
        ReportCase{"TransferWithoutFilesOnDisk",
                   {},
                   {{"http://h/a.exe", "{dir}", "a.exe", {"http://h/a.exe"}}, {"http://h/b.exe", "{dir}", "", {}}},
                   {},
                   "<br>-== Active Transfers ==-<br><br>"
                   "http://h/a.exe<br>Active download path: {dir}a.exe<br>Active encoded path: {enc}a.exe<br>"
                   "Active download size: -1<br>"
                   "<br>-== Active download completed files ==-<br><br>"
                   "No fully downloaded files for this transfer<br>"
                   "http://h/b.exe<br>Active download path: {dir}<br>Active encoded path: {enc}<br>"
                   "Active download size: -1<br>"
                   "<br>-== Active download completed files ==-<br><br>"
                   "No fully downloaded files for this transfer<br>"
                   "<br>-== Games ==-<br>"}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// The expected Install Dir is the per-user value with slashes for backslashes, and the encoded
// form "C%3a%2fProgram%20Files%2fQuor" is that slashed text percent-encoded.
TEST_F(DiagnosticReportTest, InstallFolderIsThePerUserValueInSlashAndEncodedForm) {
    RegistryStore::ForHive(Hive::CurrentUser)
        .WriteValue("SOFTWARE\\Brindlemoor\\Quor!", "Install_Dir", RegistryValue::Text("C:\\Program Files\\Quor"));
    // The machine-wide value the plug-ins read is not the report's.
    RegistryStore::ForHive(Hive::LocalMachine)
        .WriteValue("SOFTWARE\\Brindlemoor\\Quor!", "Install_Dir", RegistryValue::Text("/opt/other"));
    std::string report = Report(Snapshot());
    // Only the prefix is compared, as long as the expected head, since the rest of the report does
    // not concern the install folder.
    EXPECT_EQ(report.substr(0, Head("C:/Program Files/Quor", "C%3a%2fProgram%20Files%2fQuor").size()),
              Head("C:/Program Files/Quor", "C%3a%2fProgram%20Files%2fQuor"));
}

// A FIFO where a downloaded file should be would hold the report (and the task
// queue behind it) forever if it were opened waiting for a writer.
TEST_F(DiagnosticReportTest, AFifoInPlaceOfAFileIsNoFileAndDoesNotHoldTheReport) {
    mkdir(dir.c_str(), 0700);
    ASSERT_EQ(mkfifo((dir + "f.exe").c_str(), 0600), 0);
    DiagnosticSnapshot s = Snapshot();
    // Fields in order: the addresses, the save folder, the active file's name and the per-file
    // addresses. Here the active file is the FIFO.
    s.transfers.push_back({"http://h/f.exe", dir, "f.exe", {"http://h/f.exe"}});
    // State 5 with transfer state 1 is a state that shows a file block, so the FIFO is also looked
    // up as a game's downloaded file.
    s.games.push_back({"F", 5, "http://h/f.exe", "", 1, dir});
    DiagnosticTask task(std::move(s), clock, CountingPinger());
    std::atomic<bool> done{false};
    std::string report;
    std::thread builder([&] {
        report = task.BuildReport();
        done = true;
    });
    // A reader seen held in the FIFO's open (or, so that the test ends whatever
    // happens, one still at work after a long time) is let go by a writer.
    WaitUntil([&] { return done.load() || IsWaitingInAFifoOpen(getpid()); }, 60000);
    const bool answered = done.load();
    // O_RDWR on a FIFO does not wait for a reader, and it gives a reader held in open the writer
    // it waits for. It is opened only when the report has not yet come back.
    int writer = answered ? -1 : open((dir + "f.exe").c_str(), O_RDWR | O_CLOEXEC);
    builder.join();
    if (writer >= 0)
        close(writer);
    // The report must have come back on its own, before any writer was opened.
    EXPECT_TRUE(answered);
    EXPECT_NE(report.find("Active download size: -1<br>"), std::string::npos) << report;
    EXPECT_NE(report.find("No fully downloaded files for this transfer<br>"), std::string::npos);
    EXPECT_NE(report.find("<br>-- Downloaded File --<br>Size: -1<br>"), std::string::npos);
}

// HostOf drops the scheme, user information, port, path and query, and the brackets of an IPv6
// literal. Text without a scheme is read as host then path, and empty text gives an empty host.
TEST(DiagnosticHost, IsTheServiceAddressHost) {
    const std::pair<const char*, const char*> cases[] = {{"http://127.0.0.1:8080/svc", "127.0.0.1"},
                                                         {"https://api.example.test", "api.example.test"},
                                                         {"https://user:pw@example.test:443/x?y", "example.test"},
                                                         {"http://[::1]:80/", "::1"},
                                                         {"example.test/path", "example.test"},
                                                         {"", ""}};
    for (const auto& [address, host] : cases)
        EXPECT_EQ(DiagnosticTask::HostOf(address), host) << address;
}

TEST_F(DiagnosticReportTest, RunHandsTheReportToThePage) {
    RecordingPageCallSink page;
    DiagnosticTask task(Snapshot(), clock, CountingPinger());
    task.Run();
    auto calls = page.CallsOf("displayDiagnostics");
    ASSERT_EQ(calls.size(), 1u);
    // The counting pinger restarts so the second build sees r1 to r16 again and its text can match
    // the first.
    hosts.clear();
    EXPECT_EQ(calls[0].args, std::vector<std::string>{Report(Snapshot())});
}

TEST_F(DiagnosticReportTest, ShowOpensTheViewAtOnceAndQueuesTheReport) {
    RecordingPageCallSink page;
    // With the queue never started, the queued task stays waiting and can be taken out and
    // inspected.
    TaskManager queue;  // not started: the task waits
    ShowDiagnostics(Snapshot());
    // The view is opened with an empty argument at once, before any report exists.
    EXPECT_EQ(page.Calls(), (std::vector<RecordingPageCallSink::Call>{{"displayDiagnostics", {""}}}));
    ASSERT_EQ(queue.WaitingCount(), 1u);
    // Taking the task out proves that exactly the one queued task is a DiagnosticTask.
    EXPECT_NE(dynamic_cast<DiagnosticTask*>(queue.TakeNext().get()), nullptr);
}

TEST_F(DiagnosticReportTest, AFullQueueDropsTheReportButStillOpensTheView) {
    struct Idle : Task {
        void Run() override {}
    };
    RecordingPageCallSink page;
    TaskManager queue;
    // Fills the queue to exactly its limit with tasks that do nothing.
    for (size_t i = 0; i < TaskManager::kMaxWaiting; ++i)
        queue.AddTask(std::make_unique<Idle>());
    ShowDiagnostics(Snapshot());
    EXPECT_EQ(page.CallsOf("displayDiagnostics").size(), 1u);
    // The count stays at the limit, so the report's task was not added, yet the view was still
    // opened once.
    EXPECT_EQ(queue.WaitingCount(), TaskManager::kMaxWaiting);
}

}  // namespace
