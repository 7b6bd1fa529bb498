/*
 * Tests the HTTP fetch calls HttpGetToString and DownloadUrlToFile against a local TestHttpServer,
 * and GetSystemProxy against environment variables. HttpGetToString is expected to give the whole
 * body only for a 2xx reply and an empty string for every failure, and DownloadUrlToFile to give
 * true only when a complete, accepted file sits at the target. The fixture resets the shared
 * HttpLimits::Current() before and after each test, so a test may lower speed limits, caps or the
 * free-space hook without affecting the next one. A second server stands in as a proxy, so each
 * test can tell from the two request logs which route a fetch took. The file tests list the target
 * folder to show that no temporary file or half-made folder is left after a failure.
 */
#include "core/net/HttpRequest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "core/net/CurlSetup.h"
#include "core/net/SystemProxy.h"
#include "tests/fixtures/TestEnvironment.h"
#include "tests/fixtures/TestHttpServer.h"

namespace fs = std::filesystem;

namespace {

// Bytes no text parser would like: a program fetched this way must arrive whole.
std::string BinaryBody(size_t size) {
    // Deterministic, so equal sizes give equal strings and a longer body starts with a shorter
    // one. Since 131 is odd, every byte value occurs once in each 256 positions, NUL included: i=0
    // gives 7, i=1 gives 138, i=2 gives 269 & 0xff = 13.
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return s;
}

class HttpRequestTest : public ::testing::Test {
protected:
    // Current() is assigned to, so it is process-wide state; resetting it in both places keeps
    // suites that do not derive from this fixture on the defaults too.
    void SetUp() override { HttpLimits::Current() = HttpLimits{}; }
    void TearDown() override { HttpLimits::Current() = HttpLimits{}; }

    // Short enough that a stalled reply ends the test quickly, long enough for a loaded machine.
    static void ShortenSpeedLimit() {
        // A trickle of 100 bytes/s stays under 1000 bytes/s for the whole second and is dropped,
        // instead of waiting out the 30 s default.
        HttpLimits::Current().lowSpeedBytesPerSecond = 1000;
        HttpLimits::Current().lowSpeedSeconds = 1;
    }

    // Members are built in order and destroyed in reverse, so env outlives server.
    TestEnvironment env;
    TestHttpServer server;
};

// The status the server replies with, and whether the body should come back.
struct StatusCase {
    int status;
    bool bodyReturned;
};
// Lets gtest name a failing case by its status alone.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.status;
}

class HttpRequestStatus : public HttpRequestTest, public ::testing::WithParamInterface<StatusCase> {};

// 203 and 299 mark both ends of the accepted range, and 300 lies just past it.
TEST_P(HttpRequestStatus, OnlyA2xxReplyGivesItsBody) {
    const std::string body = BinaryBody(5000);
    server.Serve("/f", body, FaultMode{.status = GetParam().status});
    EXPECT_EQ(HttpGetToString(server.Url("/f"), 5), GetParam().bodyReturned ? body : "");
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpRequestStatus,
                         ::testing::Values(StatusCase{200, true}, StatusCase{203, true}, StatusCase{299, true},
                                           StatusCase{404, false}, StatusCase{500, false}, StatusCase{300, false}),
                         [](const auto& info) { return std::to_string(info.param.status); });

// A live server with nothing served at the path, then a port on which nothing listens any more.
TEST_F(HttpRequestTest, UnknownAddressAndRefusedConnectionGiveEmpty) {
    EXPECT_EQ(HttpGetToString(server.Url("/none"), 5), "");
    std::string closedPort;
    {
        // Scoped so that its destructor runs before the fetch, leaving its port closed.
        TestHttpServer gone;
        closedPort = gone.Url("/f");
    }
    EXPECT_EQ(HttpGetToString(closedPort, 5), "");
}

// Exactly one request means no retry and no probing; the missing Range header shows that a fetch
// always starts at byte zero.
TEST_F(HttpRequestTest, SendsOneGetWithTheUserAgentExactly) {
    server.Serve("/f", "x");
    ASSERT_EQ(HttpGetToString(server.Url("/f?a=1"), 5), "x");
    auto log = server.Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].query, "a=1");
    EXPECT_EQ(log[0].Header("User-Agent"), "Brindlemoor Quor!/1.0");
    EXPECT_FALSE(log[0].HasHeader("Range"));
}

struct RedirectCase {
    int hops;
    bool followed;
};
void PrintTo(const RedirectCase& c, std::ostream* os) {
    *os << c.hops;
}

class HttpRequestRedirects : public HttpRequestTest, public ::testing::WithParamInterface<RedirectCase> {};

// With 6 hops the final path is never requested, so the limit stops the chain before its sixth
// redirect is followed; with 5 hops the fifth redirect still reaches it.
TEST_P(HttpRequestRedirects, AtMostFiveAreFollowed) {
    server.Serve("/end", "arrived");
    server.ServeRedirects("/r", GetParam().hops, "/end");
    EXPECT_EQ(HttpGetToString(server.Url("/r"), 5), GetParam().followed ? "arrived" : "");
    EXPECT_EQ(server.RequestsFor("/end").size(), GetParam().followed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Chains, HttpRequestRedirects,
                         ::testing::Values(RedirectCase{1, true}, RedirectCase{5, true}, RedirectCase{6, false}),
                         [](const auto& info) { return std::to_string(info.param.hops) + "Hops"; });

// Refused both as a first address and as a redirect target; the ftp redirect points at this
// server's own port, so a follow would show up as a request for /x.
TEST_F(HttpRequestTest, OnlyHttpAndHttpsAreFetchedOrFollowed) {
    std::string local = env.WriteFile("secret.txt", "local file");
    EXPECT_EQ(HttpGetToString("file://" + local, 5), "");
    server.ServeRedirects("/to-file", 1, "file://" + local);
    EXPECT_EQ(HttpGetToString(server.Url("/to-file"), 5), "");
    server.ServeRedirects("/to-ftp", 1, "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/x");
    EXPECT_EQ(HttpGetToString(server.Url("/to-ftp"), 5), "");
    EXPECT_EQ(server.RequestsFor("/x").size(), 0u);
}

// At 100 bytes/s the 100000 bytes would take about 1000 s, so only the lowered speed rule can end
// this inside the test.
TEST_F(HttpRequestTest, TrickleBelowTheSpeedLimitIsAbandoned) {
    ShortenSpeedLimit();
    server.Serve("/slow", BinaryBody(100000), FaultMode{.trickleBytesPerSecond = 100});
    EXPECT_EQ(HttpGetToString(server.Url("/slow"), 5), "");
}

// After the headers no body byte comes at all, which the speed rule must also catch.
TEST_F(HttpRequestTest, StallAfterTheHeadersIsAbandoned) {
    ShortenSpeedLimit();
    server.Serve("/stall", BinaryBody(1000), FaultMode{.stallAfterHeaders = true});
    EXPECT_EQ(HttpGetToString(server.Url("/stall"), 5), "");
}

// 2000 bytes/s is far over 10 bytes/s, so the 1000 bytes arrive in about half a second.
TEST_F(HttpRequestTest, SlowButSteadyReplyAboveTheLimitArrives) {
    HttpLimits::Current().lowSpeedBytesPerSecond = 10;
    HttpLimits::Current().lowSpeedSeconds = 3;
    const std::string body = BinaryBody(1000);
    server.Serve("/steady", body, FaultMode{.trickleBytesPerSecond = 2000});
    EXPECT_EQ(HttpGetToString(server.Url("/steady"), 5), body);
}

TEST_F(HttpRequestTest, WholeRequestLimitEndsASteadyButLongReply) {
    // Fast enough for the speed rule: only the whole-request limit can end it.
    HttpLimits::Current().lowSpeedBytesPerSecond = 10;
    HttpLimits::Current().lowSpeedSeconds = 3;
    server.Serve("/long", BinaryBody(100000), FaultMode{.trickleBytesPerSecond = 2000});
    // The fourth argument is the whole-request limit; 100000 bytes at 2000 bytes/s need about 50
    // seconds, far past a limit of 1.
    EXPECT_EQ(HttpGetToString(server.Url("/long"), 5, BodyKind::Document, 1), "");
    const std::string body = BinaryBody(1000);
    server.Serve("/short", body);
    // The same call with a larger limit still returns a quick reply whole.
    EXPECT_EQ(HttpGetToString(server.Url("/short"), 5, BodyKind::Document, 30), body);
}

// A worker's stop ends its request while the server stalls, long before the
// speed rule would; a request never cancelled arrives whole.
TEST_F(HttpRequestTest, CancelledRequestEndsAtOnce) {
    server.Serve("/stall", BinaryBody(1000), FaultMode{.stallAfterHeaders = true});
    std::atomic<bool> stop{false};
    auto request = std::async(std::launch::async, [&] {
        // The last argument is a stop check; the request must poll it while waiting for body
        // bytes.
        return HttpGetToString(server.Url("/stall"), 5, BodyKind::Document, 0, [&] { return stop.load(); });
    });
    // Waiting until the server has seen the request makes the stop land during the stall, not
    // before the connection.
    ASSERT_TRUE(server.WaitForRequests(1));
    stop = true;
    // Ten seconds is well under the 30 s default speed rule, so a ready result means the stop
    // check ended it.
    ASSERT_EQ(request.wait_for(std::chrono::seconds(10)), std::future_status::ready);  // the speed rule: 30 s
    EXPECT_EQ(request.get(), "");
    // The stall is released only after the request has ended, so the empty result cannot come from
    // the server finishing.
    server.ReleaseStalls();

    const std::string body = BinaryBody(1000);
    server.Serve("/short", body, FaultMode{.trickleBytesPerSecond = 2000});
    // A check that always returns false must not disturb a slow reply.
    EXPECT_EQ(HttpGetToString(server.Url("/short"), 5, BodyKind::Document, 0, [] { return false; }), body);

    // A file fetch likewise, leaving nothing behind.
    fs::create_directories(env.Path("fetched"));
    const std::string target = env.Path("fetched/stalled.bin");
    // The same flag is reused, so it is cleared before the second request starts.
    stop = false;
    auto file = std::async(std::launch::async, [&] {
        return DownloadUrlToFile(server.Url("/stall"), target, 5, BodyKind::Program, [&] { return stop.load(); });
    });
    // Three, because the server has already logged the stalled request and the one for /short.
    ASSERT_TRUE(server.WaitForRequests(3));
    stop = true;
    ASSERT_EQ(file.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(file.get());
    EXPECT_FALSE(fs::exists(target));
    // The check covers the folder as a whole, so a temporary under any name would fail it.
    EXPECT_TRUE(fs::is_empty(env.Path("fetched"))) << "no temporary file left";
    server.ReleaseStalls();
}
TEST_F(HttpRequestTest, CutOffBodyGivesEmpty) {
    // The connection drops after 4000 of the 10000 bytes, so a partial body must not be returned.
    server.Serve("/cut", BinaryBody(10000), FaultMode{.dropAfterBytes = 4000});
    EXPECT_EQ(HttpGetToString(server.Url("/cut"), 5), "");
}

struct CapCase {
    const char* name;
    BodyKind kind;
    bool chunked;  // no declared length: only our own counting can refuse it
};
void PrintTo(const CapCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpRequestCaps : public HttpRequestTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(HttpRequestCaps, BodyOverTheCapOfItsKindIsRefused) {
    HttpLimits& limits = HttpLimits::Current();
    // Every cap is raised to 1 GiB first, so only the cap of the kind under test can refuse
    // anything.
    limits.documentCap = limits.reportCap = limits.programCap = 1u << 30;
    // A reference to that kind's own cap, which the next line lowers.
    uint64_t& cap = GetParam().kind == BodyKind::Document ? limits.documentCap
                    : GetParam().kind == BodyKind::Report ? limits.reportCap
                                                          : limits.programCap;
    // A body of exactly 200000 bytes passes and one of 200001 is refused, so the cap includes its
    // own value.
    cap = 200000;
    const std::string exact = BinaryBody(200000);
    const std::string over = BinaryBody(200001);
    server.Serve("/exact", exact, FaultMode{.chunked = GetParam().chunked});
    server.Serve("/over", over, FaultMode{.chunked = GetParam().chunked});
    EXPECT_EQ(HttpGetToString(server.Url("/exact"), 5, GetParam().kind), exact);
    EXPECT_EQ(HttpGetToString(server.Url("/over"), 5, GetParam().kind), "");

    std::string target = env.Path("file.bin");
    // The download of an over-cap body also fails and leaves no target.
    EXPECT_FALSE(DownloadUrlToFile(server.Url("/over"), target, 5, GetParam().kind));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(DownloadUrlToFile(server.Url("/exact"), target, 5, GetParam().kind));
    EXPECT_EQ(TestEnvironment::ReadFile(target), exact);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HttpRequestCaps,
                         ::testing::Values(CapCase{"Document", BodyKind::Document, false},
                                           CapCase{"DocumentChunked", BodyKind::Document, true},
                                           CapCase{"Report", BodyKind::Report, false},
                                           CapCase{"ReportChunked", BodyKind::Report, true},
                                           CapCase{"Program", BodyKind::Program, false},
                                           CapCase{"ProgramChunked", BodyKind::Program, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Defaults: 64 MiB for a document, 1 MiB for a report, 1 GiB for a program, and a speed floor of
// 1024 bytes/s held for 30 s.
TEST_F(HttpRequestTest, DefaultCaps) {
    HttpLimits limits;
    EXPECT_EQ(limits.documentCap, 64ull << 20);
    EXPECT_EQ(limits.reportCap, 1ull << 20);
    EXPECT_EQ(limits.programCap, 1ull << 30);
    EXPECT_EQ(limits.lowSpeedBytesPerSecond, 1024);
    EXPECT_EQ(limits.lowSpeedSeconds, 30);
}

// --- proxy -----------------------------------------------------------------

struct ProxyEnvCase {
    // The variables set, the address asked about, and the expected proxy and bypass list.
    const char* name;
    std::vector<std::pair<const char*, const char*>> variables;
    const char* url;
    const char* proxy;
    const char* bypass;
};
void PrintTo(const ProxyEnvCase& c, std::ostream* os) {
    *os << c.name;
}

// Not based on HttpRequestTest: proxy choice reads only the environment, not the HTTP limits.
class SystemProxy : public ::testing::TestWithParam<ProxyEnvCase> {};

TEST_P(SystemProxy, FromTheEnvironment) {
    TestEnvironment env;
    for (const auto& [name, value] : GetParam().variables)
        setenv(name, value, 1);
    ProxySetting setting = GetSystemProxy(GetParam().url);
    EXPECT_EQ(setting.proxy, GetParam().proxy);
    EXPECT_EQ(setting.bypass, GetParam().bypass);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, SystemProxy,
    ::testing::Values(
        ProxyEnvCase{"None", {}, "http://a.example/", "", "127.0.0.1;localhost"},
        ProxyEnvCase{
            "HttpForHttp", {{"http_proxy", "p:1"}, {"https_proxy", "s:2"}}, "http://a/", "p:1", "127.0.0.1;localhost"},
        ProxyEnvCase{"HttpsForHttps",
                     {{"http_proxy", "p:1"}, {"https_proxy", "s:2"}},
                     "https://a/",
                     "s:2",
                     "127.0.0.1;localhost"},
        ProxyEnvCase{"NoHttpProxyForHttps", {{"http_proxy", "p:1"}}, "https://a/", "", "127.0.0.1;localhost"},
        ProxyEnvCase{"UpperCase",
                     {{"HTTP_PROXY", "P:1"}, {"NO_PROXY", "x.org"}},
                     "http://a/",
                     "P:1",
                     "x.org;127.0.0.1;localhost"},
        ProxyEnvCase{"LowerCaseFirst",
                     {{"http_proxy", "p:1"}, {"HTTP_PROXY", "P:1"}},
                     "http://a/",
                     "p:1",
                     "127.0.0.1;localhost"},
        ProxyEnvCase{"AllProxyAfter", {{"all_proxy", "all:3"}}, "https://a/", "all:3", "127.0.0.1;localhost"},
        ProxyEnvCase{"AllProxyUpper", {{"ALL_PROXY", "ALL:3"}}, "http://a/", "ALL:3", "127.0.0.1;localhost"},
        ProxyEnvCase{"SchemeProxyBeatsAll",
                     {{"all_proxy", "all:3"}, {"http_proxy", "p:1"}},
                     "http://a/",
                     "p:1",
                     "127.0.0.1;localhost"},
        ProxyEnvCase{"ProxyKeptAsWritten",
                     {{"http_proxy", "http://user:pw@proxy.lan:3128/"}},
                     "http://a/",
                     "http://user:pw@proxy.lan:3128/",
                     "127.0.0.1;localhost"},
        ProxyEnvCase{"NoProxyCommasBecomeSemicolons",
                     {{"http_proxy", "p:1"}, {"no_proxy", "a.org, .b.net,,c:8080 "}},
                     "http://a/",
                     "p:1",
                     "a.org;.b.net;c:8080;127.0.0.1;localhost"},
        ProxyEnvCase{"NoProxyStarMeansDirect",
                     {{"http_proxy", "p:1"}, {"no_proxy", "*"}},
                     "http://a/",
                     "",
                     "*;127.0.0.1;localhost"}),
    [](const auto& info) { return std::string(info.param.name); });

// A second server plays the proxy; UseProxy points http_proxy at its host and port.
class HttpProxyTest : public HttpRequestTest {
protected:
    void UseProxy() { setenv("http_proxy", proxy.HostPort().c_str(), 1); }
    TestHttpServer proxy;
};

// A .invalid name never resolves, so only the proxy can answer; it must receive the full address
// as the request target and the same User-Agent.
TEST_F(HttpProxyTest, AddressOnlyTheProxyKnowsGoesThroughIt) {
    UseProxy();
    proxy.Serve("http://quor.invalid/manifest.xml", "from the proxy");
    EXPECT_EQ(HttpGetToString("http://quor.invalid/manifest.xml", 5), "from the proxy");
    auto log = proxy.Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "http://quor.invalid/manifest.xml");
    EXPECT_EQ(log[0].Header("User-Agent"), "Brindlemoor Quor!/1.0");
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpProxyTest, AllProxyIsTheFallback) {
    setenv("ALL_PROXY", ("http://" + proxy.HostPort()).c_str(), 1);
    proxy.Serve("http://quor.invalid/x", "all");
    EXPECT_EQ(HttpGetToString("http://quor.invalid/x", 5), "all");
}

// An https address goes to https_proxy as a CONNECT for host and port 443, and http_proxy sees
// nothing.
TEST_F(HttpProxyTest, HttpsGoesToTheHttpsProxyOnly) {
    UseProxy();
    TestHttpServer secureProxy;
    setenv("https_proxy", secureProxy.HostPort().c_str(), 1);
    // The fixture does not tunnel, so the request fails; what matters is where it went.
    EXPECT_EQ(HttpGetToString("https://quor.invalid/x", 5), "");
    auto log = secureProxy.Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "CONNECT");
    EXPECT_EQ(log[0].target, "quor.invalid:443");
    EXPECT_EQ(proxy.RequestCount(), 0u);
}

// Both the loopback address and localhost go direct even though no_proxy lists only an unrelated
// host.
TEST_F(HttpProxyTest, LoopbackIsNeverProxied) {
    UseProxy();
    setenv("no_proxy", "example.org", 1);
    server.Serve("/f", "direct");
    EXPECT_EQ(HttpGetToString(server.Url("/f"), 5), "direct");
    EXPECT_EQ(HttpGetToString("http://localhost:" + std::to_string(server.Port()) + "/f", 5), "direct");
    EXPECT_EQ(server.RequestCount(), 2u);
    EXPECT_EQ(proxy.RequestCount(), 0u);
}

// "LOCALHOST" reaches the test server directly but is not one of the fixed
// bypass entries (they match case-sensitively), so it shows the rule at work.
struct BypassCase {
    const char* name;
    const char* noProxy;  // nullptr: unset
    // Whether the request should have gone through the proxy.
    bool viaProxy;
};
void PrintTo(const BypassCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpProxyBypass : public HttpProxyTest, public ::testing::WithParamInterface<BypassCase> {};

// Cases show a path part matching, "Localhost" failing against "LOCALHOST", "*.LOCALHOST" failing
// as a literal, ",," matching nothing, and "*" alone sending everything direct.
TEST_P(HttpProxyBypass, EntriesMatchAsPlainSubstringsOfTheAddress) {
    UseProxy();
    if (GetParam().noProxy)
        setenv("no_proxy", GetParam().noProxy, 1);
    const std::string url = "http://LOCALHOST:" + std::to_string(server.Port()) + "/game/f.xml";
    server.Serve("/game/f.xml", "direct");
    // Both servers serve the address with different bodies, so the reply shows the route taken.
    proxy.Serve(url, "proxied");
    EXPECT_EQ(HttpGetToString(url, 5), GetParam().viaProxy ? "proxied" : "direct");
    EXPECT_EQ(proxy.RequestCount(), GetParam().viaProxy ? 1u : 0u);
    EXPECT_EQ(server.RequestCount(), GetParam().viaProxy ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, HttpProxyBypass,
    ::testing::Values(BypassCase{"NoList", nullptr, true}, BypassCase{"OtherHost", "example.org", true},
                      BypassCase{"HostEntry", "example.org,LOCALHOST", false},
                      BypassCase{"EntryWithBlanks", " example.org , LOCALHOST ", false},
                      BypassCase{"PathPartMatches", "/game/", false}, BypassCase{"CaseSensitive", "Localhost", true},
                      BypassCase{"WildcardIsLiteral", "*.LOCALHOST", true},
                      BypassCase{"EmptyEntriesMatchNothing", ",,", true}, BypassCase{"StarAlone", "*", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- single files ------------------------------------------------------------

class DownloadToFileTest : public HttpRequestTest {
protected:
    // Every name in the folder, so that a forgotten temporary file shows.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        // Sorted, so that a comparison with an expected list does not depend on directory order.
        std::sort(names.begin(), names.end());
        return names;
    }
    void SetUp() override {
        // The base is set up first, resetting the limits before anything else runs.
        HttpRequestTest::SetUp();
        fs::create_directories(folder);
    }
    // env belongs to the base class, which is built before this member initialiser runs.
    std::string folder = env.Path("downloads");
    std::string target = folder + "/setup.exe";
};

TEST_F(DownloadToFileTest, CompleteReplyLands) {
    const std::string body = BinaryBody(300000);
    server.Serve("/setup.exe", body);
    ASSERT_TRUE(DownloadUrlToFile(server.Url("/setup.exe"), target));
    EXPECT_EQ(TestEnvironment::ReadFile(target), body);
    EXPECT_EQ(Names(), std::vector<std::string>{"setup.exe"});
    EXPECT_EQ(server.Requests().at(0).Header("User-Agent"), "Brindlemoor Quor!/1.0");
}

// A cut-off download leaves the older file's contents as they were, and a complete one replaces
// them without a second name appearing.
TEST_F(DownloadToFileTest, ReplacesAnOlderFileOnlyWhenComplete) {
    env.WriteFile("downloads/setup.exe", "old");
    server.Serve("/cut", BinaryBody(10000), FaultMode{.dropAfterBytes = 5000});
    EXPECT_FALSE(DownloadUrlToFile(server.Url("/cut"), target));
    EXPECT_EQ(TestEnvironment::ReadFile(target), "old");
    server.Serve("/new", "new");
    EXPECT_TRUE(DownloadUrlToFile(server.Url("/new"), target));
    EXPECT_EQ(TestEnvironment::ReadFile(target), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"setup.exe"});
}

TEST_F(DownloadToFileTest, AFolderRefusedByTheCallerGetsNothing) {
    server.Serve("/setup.exe", "new");
    // Refused at once, after the folders are made, and at the rename.
    for (int allowedCalls : {0, 1, 2}) {
        int calls = 0;
        std::vector<std::string> asked;
        auto mayWriteIn = [&](const std::string& f) {
            asked.push_back(f);
            return calls++ < allowedCalls;
        };
        const std::string deep = folder + "/new/sub/setup.exe";
        // {} is passed in the stop check's place.
        EXPECT_FALSE(DownloadUrlToFile(server.Url("/setup.exe"), deep, 5, BodyKind::Program, {},
                                       FileFetchHooks{.mayWriteIn = mayWriteIn}))
            << allowedCalls;
        EXPECT_FALSE(fs::exists(deep)) << allowedCalls;
        // With 0 calls allowed no folder is made; with 1 the folders exist but stay empty, because
        // the refusal comes before any file is written.
        EXPECT_EQ(fs::exists(folder + "/new"), allowedCalls > 0) << allowedCalls;
        if (allowedCalls > 0) {
            EXPECT_TRUE(fs::is_empty(folder + "/new/sub")) << allowedCalls;
        }
        EXPECT_EQ(asked, std::vector<std::string>(allowedCalls + 1, folder + "/new/sub/")) << allowedCalls;
    }
    // A hook that always agrees lets the file land.
    EXPECT_TRUE(DownloadUrlToFile(server.Url("/setup.exe"), target, 5, BodyKind::Program, {},
                                  FileFetchHooks{.mayWriteIn = [](const std::string&) { return true; }}));
    EXPECT_EQ(TestEnvironment::ReadFile(target), "new");
}

// The caller sees the body as it is written and judges the whole before it is
// published; a mode it gives the open file is the one the target has.
TEST_F(DownloadToFileTest, TheCallerJudgesTheBodyAndGivesItsMode) {
    const std::string body = BinaryBody(300000);
    server.Serve("/setup.exe", body);
    // The first pass rejects the body and must leave the folder empty; the second accepts it.
    for (bool accepted : {false, true}) {
        std::string seen;
        FileFetchHooks hooks;
        hooks.received = [&](const char* data, size_t size) { seen.append(data, size); };
        hooks.complete = [&](int fd) {
            EXPECT_TRUE(seen == body) << accepted;
            // The mode set on the descriptor must survive the publish step.
            EXPECT_EQ(fchmod(fd, 0751), 0);
            return accepted;
        };
        EXPECT_EQ(DownloadUrlToFile(server.Url("/setup.exe"), target, 5, BodyKind::Program, {}, hooks), accepted);
        EXPECT_EQ(Names(), accepted ? std::vector<std::string>{"setup.exe"} : std::vector<std::string>{}) << accepted;
    }
    // The contents come from the accepted pass, since the rejected pass left nothing behind.
    EXPECT_TRUE(TestEnvironment::ReadFile(target) == body);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // Masked with 07777 so that only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
}

// A game's file may be larger than any fixed cap: its reply's length and its
// disk bound it instead.
TEST_F(DownloadToFileTest, GameFileIsBoundedByItsDiskNotByACap) {
    // A cap of 1000 refuses a 5000-byte Program, while GameFile ignores it, with or without a
    // declared length.
    HttpLimits::Current().programCap = 1000;
    const std::string body = BinaryBody(5000);
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "no length" : "with a length");
        server.Serve("/setup.exe", body, FaultMode{.chunked = chunked});
        EXPECT_FALSE(DownloadUrlToFile(server.Url("/setup.exe"), target, 5, BodyKind::Program));
        ASSERT_TRUE(DownloadUrlToFile(server.Url("/setup.exe"), target, 5, BodyKind::GameFile));
        EXPECT_EQ(TestEnvironment::ReadFile(target), body);
        fs::remove(target);

        // One byte short of the 5000-byte body fails, and exactly 5000 succeeds, so the body may
        // fill the reported space exactly.
        uint64_t free = 4999;
        int asked = 0;
        HttpLimits::Current().freeSpace = [&](int fd) {
            ++asked;
            EXPECT_GE(fd, 0);
            return std::optional<uint64_t>(free);
        };
        EXPECT_FALSE(DownloadUrlToFile(server.Url("/setup.exe"), target, 5, BodyKind::GameFile));
        EXPECT_EQ(Names(), std::vector<std::string>{});
        EXPECT_GE(asked, 1);
        free = 5000;
        EXPECT_TRUE(DownloadUrlToFile(server.Url("/setup.exe"), target, 5, BodyKind::GameFile));
        EXPECT_EQ(TestEnvironment::ReadFile(target), body);
        fs::remove(target);
        // Cleared so that the next iteration's first GameFile fetch runs without a space limit.
        HttpLimits::Current().freeSpace = nullptr;
    }
}

struct BadFileCase {
    const char* name;
    FaultMode mode;
};
void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadToFileFailure : public DownloadToFileTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(DownloadToFileFailure, LeavesNoFile) {
    ShortenSpeedLimit();
    // An error page of some size, so the download must fail on the status and not on an empty
    // body; the shortened speed limit lets the Stalled case end quickly.
    server.Serve("/setup.exe", "<html>" + BinaryBody(20000) + "</html>", GetParam().mode);
    EXPECT_FALSE(DownloadUrlToFile(server.Url("/setup.exe"), target));
    EXPECT_EQ(Names(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Replies, DownloadToFileFailure,
                         ::testing::Values(BadFileCase{"NotFoundWithBody", {.status = 404}},
                                           BadFileCase{"ServerError", {.status = 503}},
                                           BadFileCase{"CutOff", {.dropAfterBytes = 1000}},
                                           BadFileCase{"CutOffChunked", {.dropAfterBytes = 1000, .chunked = true}},
                                           BadFileCase{"Stalled", {.stallAfterHeaders = true}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadToFileTest, UnreachableOrUnwritableLeavesNothing) {
    EXPECT_FALSE(DownloadUrlToFile(server.Url("/none"), target));
    server.Serve("/f", "x");
    // A parent path that is a file: no folder can be made there.
    env.WriteFile("downloads/plain", "p");
    // The parent of the target is a plain file, so no folder can be made beneath it.
    EXPECT_FALSE(DownloadUrlToFile(server.Url("/f"), folder + "/plain/sub/f"));
    // The obstructing file keeps both its name and its contents.
    EXPECT_EQ(Names(), std::vector<std::string>{"plain"});
    EXPECT_EQ(TestEnvironment::ReadFile(folder + "/plain"), "p");
}

// A folder sync that fails means the kernel may have lost the name it made
// durable: the fetch fails there, and a folder whose name could not be synced is
// taken away again, so that the next fetch makes and syncs it anew.
TEST_F(DownloadToFileTest, AFolderSyncThatFailsFailsTheFetch) {
    server.Serve("/setup.exe", "new");
    const std::string deep = folder + "/new/sub/setup.exe";
    std::vector<std::string> synced;
    FileFetchHooks hooks;
    struct Case {
        const char* what;
        std::string failing;
        // Whether the file was already renamed into place when the sync failed.
        bool inPlace;  // the rename was made before the failed sync
    } cases[] = {
        {"the parent of the first folder made", folder, false},
        {"the parent of the second folder made", folder + "/new", false},
        {"the target's folder after the rename", folder + "/new/sub", true},
    };
    for (const Case& c : cases) {
        synced.clear();
        hooks.syncFolder = [&](const std::string& f) {
            synced.push_back(f);
            return f == c.failing ? EIO : 0;
        };
        EXPECT_FALSE(DownloadUrlToFile(server.Url("/setup.exe"), deep, 5, BodyKind::Program, {}, hooks)) << c.what;
        ASSERT_FALSE(synced.empty()) << c.what;
        // The failing sync must be the last one attempted.
        EXPECT_EQ(synced.back(), c.failing) << c.what << ": nothing after the failed sync";
        if (c.inPlace) {
            EXPECT_EQ(TestEnvironment::ReadFile(deep), "new") << c.what;
            // One entry means the target itself, with no temporary beside it.
            EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/new/sub"), fs::directory_iterator()), 1)
                << c.what << ": no temporary left";
        } else {
            EXPECT_EQ(Names(), std::vector<std::string>{}) << c.what << ": the folders made are taken back";
        }
        // Removed so that each case makes its folders afresh.
        fs::remove_all(folder + "/new");
    }
    synced.clear();
    hooks.syncFolder = [&](const std::string& f) {
        synced.push_back(f);
        return 0;
    };
    EXPECT_TRUE(DownloadUrlToFile(server.Url("/setup.exe"), deep, 5, BodyKind::Program, {}, hooks));
    EXPECT_EQ(TestEnvironment::ReadFile(deep), "new");
    // On success, the parent of each folder made is synced after it is created, and the target's
    // folder is synced last, after the rename.
    EXPECT_EQ(synced, (std::vector<std::string>{folder, folder + "/new", folder + "/new/sub"}));
}

TEST_F(DownloadToFileTest, MissingFoldersOfTheTargetAreCreated) {
    server.Serve("/f", "x");
    // Both missing folders are created before the file lands.
    ASSERT_TRUE(DownloadUrlToFile(server.Url("/f"), folder + "/missing/sub/f"));
    EXPECT_EQ(TestEnvironment::ReadFile(folder + "/missing/sub/f"), "x");
}

}  // namespace
