// One settings write, as the launcher makes it, for tests that record its
// file-system calls:
//   quor_settings_child prefs NAME TEXT     Preferences NAME = TEXT; prints what reads back
//   quor_settings_child login NAME SECRET   saves the login; prints the name and secret read back
//   quor_settings_child copy NAME SIZE LIMIT
//                                           with files capped at LIMIT bytes, saves SIZE bytes as
//                                           the data folder's copy NAME; prints "saved" or "not saved"
//   quor_settings_child token TOKEN SECONDS saves the token at that time (seconds since 1970);
//                                           prints the token read back a second later
//   quor_settings_child clear-token         clears the token
// Exit status 0 when the operation ran, 2 on a wrong command line. The crash
// handler is installed as the program installs it, so a file-size limit meets
// the program's own signal handling.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

#include "core/settings/ConfigManager.h"
#include "core/settings/CredentialManager.h"
#include "core/settings/Prefs.h"
#include "tests/fixtures/ChildCrashHandler.h"

namespace {

class SetClock final : public Clock {
public:
    explicit SetClock(int64_t now) : now(now) {}
    int64_t Now() override { return now; }
    int64_t now;
};

}  // namespace

int main(int argc, char** argv) {
    ChildCrashHandler::Install(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "prefs") == 0) {
        Prefs::SetString(argv[2], argv[3]);
        std::printf("%s\n", Prefs::GetString(argv[2]).c_str());
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "login") == 0) {
        CredentialManager credentials;
        credentials.SaveLogin(argv[2], argv[3]);
        std::printf("%s\n%s\n", credentials.GetLoginName().c_str(), credentials.GetLoginSecret().c_str());
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "copy") == 0) {
        const std::string bytes(std::strtoul(argv[3], nullptr, 10), 'x');
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = std::strtoul(argv[4], nullptr, 10);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        std::printf("%s\n", ConfigManager::SaveToAppDataFile(argv[2], bytes) ? "saved" : "not saved");
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "token") == 0) {
        SetClock clock(std::strtoll(argv[3], nullptr, 10));
        CredentialManager credentials(clock);
        credentials.SaveAuthToken(argv[2]);
        clock.now += 1;
        std::printf("%s\n", credentials.GetAuthToken().c_str());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "clear-token") == 0) {
        CredentialManager().ClearAuthToken();
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s prefs NAME TEXT | login NAME SECRET | copy NAME SIZE LIMIT | token TOKEN SECONDS | "
                 "clear-token\n",
                 argv[0]);
    return 2;
}
