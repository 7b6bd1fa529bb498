// The order of the durability barriers when settings are written: a first write
// of the hive into a folder not made yet, and a saved login with its key file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/RegFileFormat.h"
#include "tests/fixtures/BarrierChecker.h"
#include "tests/fixtures/FsRecording.h"
#include "tests/fixtures/TestEnvironment.h"

namespace {

const std::string kChild = std::string(QUOR_BINARY_DIR) + "/tests/programs/quor_settings_child";

std::string Canonical(const std::string& path) {
    return std::filesystem::weakly_canonical(path).string();
}

std::vector<FsCall> Records(const std::vector<FsCall>& calls) {
    std::vector<FsCall> records;
    for (const FsCall& call : calls)
        if (call.isRecord)
            records.push_back(call);
    return records;
}

bool Logged(const std::vector<FsCall>& calls, const std::string& name, const std::string& key,
            const std::string& value) {
    for (const FsCall& call : calls)
        if (call.name == name && call.Ok() && call.Field(key) == value)
            return true;
    return false;
}

std::optional<platform::RegistryValue> ValueIn(const std::string& hive, const std::string& key,
                                               const std::string& name) {
    platform::RegFileContents contents = platform::ParseRegFile(hive, "HKEY_CURRENT_USER");
    const platform::RegistryTree::Key* found = contents.tree.Find(key);
    if (!found)
        return std::nullopt;
    auto it = found->values.find(platform::FoldName(name));
    if (it == found->values.end())
        return std::nullopt;
    return it->second.second;
}

const std::string kCredentialKey = "SOFTWARE\\Brindlemoor\\Quor!\\Preferences";

// What a power cut after any record leaves of two values that belong together
// is sound when, from one record to the next, both change or neither does. The
// number of records that changed them.
size_t RecordsChangingBoth(const std::vector<FsCall>& records, const std::string& first, const std::string& second) {
    std::optional<platform::RegistryValue> was[2];
    size_t changes = 0;
    for (const FsCall& record : records) {
        bool changed[2];
        for (int i = 0; i < 2; ++i) {
            auto now = ValueIn(record.recordBytes, kCredentialKey, i == 0 ? first : second);
            changed[i] = now.has_value() != was[i].has_value() ||
                         (now && (now->data != was[i]->data || now->dword != was[i]->dword));
            was[i] = now;
        }
        EXPECT_EQ(changed[0], changed[1])
            << "the record " << BarrierChecker::Summary(record) << " changed only " << (changed[0] ? first : second);
        changes += changed[0] && changed[1];
    }
    return changes;
}

TEST(SettingsBarriers, FirstHiveWriteMakesItsNewFolderDurableBeforeTheHive) {
    TestEnvironment env;
    const std::string folder = Canonical(env.Path("home/.config/Brindlemoor"));
    FsRecording recording(env.Path("log"), folder + "/hkcu.reg");
    // The hive where the user's has it: no file named by the environment.
    ChildProcess::Result run = recording.Run({kChild, "prefs", "Skin", "dark"}, {"QUOR_HKCU_FILE"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "dark\n");

    std::vector<FsCall> calls = recording.Calls();
    EXPECT_TRUE(Logged(calls, "mkdir", "path", folder)) << "the folder was made by this write";
    std::vector<FsCall> records = Records(calls);
    ASSERT_FALSE(records.empty());
    std::optional<platform::RegistryValue> skin =
        ValueIn(records.back().recordBytes, "Software\\Brindlemoor\\Quor!\\Preferences", "Skin");
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->data, "dark");
    std::vector<BarrierFault> faults = BarrierChecker().Check(calls);
    EXPECT_TRUE(faults.empty()) << BarrierChecker::Describe(faults, calls);
}

TEST(SettingsBarriers, SavedLoginReachesTheHiveInOneWriteAfterItsKeyIsDurable) {
    TestEnvironment env;
    FsRecording recording(env.Path("log"), env.HkcuFile());
    ChildProcess::Result first = recording.Run({kChild, "login", "alice", "first secret"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "alice\nfirst secret\n");
    ChildProcess::Result second = recording.Run({kChild, "login", "bob", "second secret"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out, "bob\nsecond secret\n");

    std::vector<FsCall> calls = recording.Calls();
    // The key file in a folder of its own, made by the first login.
    const std::string keyFolder = Canonical(env.Path("home/.local/share/Brindlemoor"));
    EXPECT_TRUE(Logged(calls, "mkdir", "path", keyFolder));
    EXPECT_TRUE(Logged(calls, "link", "to", keyFolder + "/protection.key"));
    std::vector<BarrierFault> faults = BarrierChecker().Check(calls);
    EXPECT_TRUE(faults.empty()) << BarrierChecker::Describe(faults, calls);

    // A power cut after any record leaves the name and the secret of one login.
    EXPECT_EQ(RecordsChangingBoth(Records(calls), "Launcher Data", "Launcher Extra Data"), 2u)
        << "each login is one record";
}

// A kill or a power cut between two writes once left a new token with the
// expiry of the one before: each save and the clearing is one record.
TEST(SettingsBarriers, TheTokenAndItsExpiryReachTheHiveInOneWrite) {
    TestEnvironment env;
    FsRecording recording(env.Path("log"), env.HkcuFile());
    ChildProcess::Result first = recording.Run({kChild, "token", "first token", "1700000000"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "first token\n");
    ChildProcess::Result second = recording.Run({kChild, "token", "second token", "1700000100"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out, "second token\n");
    ChildProcess::Result cleared = recording.Run({kChild, "clear-token"});
    ASSERT_EQ(cleared.exitCode, 0) << cleared.err;

    std::vector<FsCall> calls = recording.Calls();
    std::vector<BarrierFault> faults = BarrierChecker().Check(calls);
    EXPECT_TRUE(faults.empty()) << BarrierChecker::Describe(faults, calls);
    const std::vector<FsCall> records = Records(calls);
    EXPECT_EQ(RecordsChangingBoth(records, "Launcher Saved Data", "Launcher Date"), 3u)
        << "each save and the clearing is one record";
    ASSERT_FALSE(records.empty());
    std::optional<platform::RegistryValue> date = ValueIn(records.back().recordBytes, kCredentialKey, "Launcher Date");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->dword, 0u);
}

}  // namespace
