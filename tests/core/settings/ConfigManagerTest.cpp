/*
 * Tests ConfigManager and Prefs: how stored language numbers map to codes and back, that a
 * ConfigManager keeps the skin it first read, service addresses built from QUOR_SERVICE_URL, and
 * the data folder under XDG_DATA_HOME. It also covers refusing to write without an absolute data
 * home, a save cut short by a file-size limit in a child process, and ReadFileBytes on odd inputs.
 * Each test constructs a TestEnvironment before touching settings or the environment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>

#include "core/settings/ConfigManager.h"
#include "core/settings/Prefs.h"
#include "tests/fixtures/ChildCrashHandler.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/TestEnvironment.h"

namespace {

TEST(ConfigManager, LanguageTable) {
    TestEnvironment env;
    struct Case {
        uint32_t stored;
        const char* code;
    } cases[] = {{0, "en"}, {1, "en"}, {2, "tr"}, {3, "de"}, {4, "es"}, {5, "pt"}, {6, "en"}, {9, "en"}};
    // Stored 2 to 5 give tr, de, es and pt; 0, 1, 6 and 9 all read as "en", so numbers outside the
    // table fall back to English.
    for (const auto& c : cases) {
        Prefs::SetNumber("Language", c.stored);
        EXPECT_EQ(ConfigManager::GetLanguage(), c.code) << c.stored;
    }
    // SetLanguage inverts the table: "de" stores 3, and an unknown code such as "fr" stores 0,
    // which reads back as "en".
    Prefs::SetLanguage("de");
    EXPECT_EQ(Prefs::GetNumber("Language"), 3u);
    Prefs::SetLanguage("fr");
    EXPECT_EQ(Prefs::GetNumber("Language"), 0u);
}

TEST(ConfigManager, SkinIsReadOncePerRun) {
    TestEnvironment env;
    ConfigManager config;
    Prefs::SetNumber("Skin", 2);
    EXPECT_TRUE(config.GetSkin());
    // Still true after Skin becomes 0: the same ConfigManager keeps the value it read first.
    Prefs::SetNumber("Skin", 0);
    EXPECT_TRUE(config.GetSkin());
}

TEST(ConfigManager, ServiceAddressesComeFromTheEnvironment) {
    TestEnvironment env;
    setenv("QUOR_SERVICE_URL", "http://127.0.0.1:9/", 1);
    ConfigManager config;
    // Each address is the base, which already ends in '/', followed by a "quor/" path.
    EXPECT_EQ(config.ManifestUrl(), "http://127.0.0.1:9/quor/manifest.php");
    EXPECT_EQ(config.TelemetryUrl(), "http://127.0.0.1:9/quor/t.php");
    EXPECT_EQ(config.ErrorUrl(), "http://127.0.0.1:9/quor/error.php");
}

TEST(ConfigManager, DataFolderIsCreatedWithItsParents) {
    TestEnvironment env;
    // "fresh/share" does not exist yet, so GetAppDataFolder must create the parents as well as the
    // folder.
    setenv("XDG_DATA_HOME", env.Path("fresh/share").c_str(), 1);
    std::string folder = ConfigManager::GetAppDataFolder();
    EXPECT_EQ(folder, env.Path("fresh/share/Brindlemoor Quor!/"));
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(ConfigManager::SaveToAppDataFile("m.xml", "abc"));
    // The folder ends in '/', so a file name is appended to it directly.
    EXPECT_EQ(ConfigManager::ReadFileBytes(folder + "m.xml"), "abc");
}

TEST(ConfigManager, NoDataFolderWritesNothing) {
    TestEnvironment env;
    // Unset, or relative (which would land wherever the program happens to run).
    for (const char* dataHome : {static_cast<const char*>(nullptr), "relative/share"}) {
        SCOPED_TRACE(dataHome ? dataHome : "unset");
        if (dataHome)
            setenv("XDG_DATA_HOME", dataHome, 1);
        else
            unsetenv("XDG_DATA_HOME");
        // With HOME unset as well, there is no fallback location for the data folder.
        unsetenv("HOME");
        EXPECT_EQ(ConfigManager::GetAppDataFolder(), "");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ConfigManager::SaveToAppDataFile("m.xml", "abc"));
        const std::string err = testing::internal::GetCapturedStderr();
        // The failed save reports exactly one stderr line, and that line names the file.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("m.xml"), std::string::npos) << err;
        struct stat st {};
        // Nothing may appear at the root or under the relative path.
        EXPECT_NE(stat("/m.xml", &st), 0);
        EXPECT_NE(stat("/Brindlemoor Quor!", &st), 0);
        EXPECT_NE(stat("relative", &st), 0);
    }
}

// A copy larger than the file-size limit, in a process with the program's own
// signal handling: not saved, the old copy whole, no temporary beside it.
TEST(ConfigManager, ACopyPastTheFileSizeLimitKeepsTheOldCopyAndLeavesNoTemporary) {
    TestEnvironment env;
    ASSERT_TRUE(ConfigManager::SaveToAppDataFile("manifest.php", "<manifest>old</manifest>"));
    ChildCrashHandler::PrepareDumpFolder();
    const std::string child = std::string(QUOR_BINARY_DIR) + "/tests/programs/quor_settings_child";
    // 5000 bytes against a 2048-byte limit: exit code 0 with "not saved" means the oversized write
    // came back as a failure instead of ending the child.
    ChildProcess::Result run = ChildProcess::Run({child, "copy", "manifest.php", "5000", "2048"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "not saved\n");
    const std::string folder = ConfigManager::GetAppDataFolder();
    EXPECT_EQ(ConfigManager::ReadFileBytes(folder + "manifest.php"), "<manifest>old</manifest>");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    // Only the old copy remains, with no temporary file beside it.
    EXPECT_EQ(names, std::set<std::string>{"manifest.php"});
    EXPECT_EQ(ChildCrashHandler::WhatACrashLeft(), "");
}

TEST(ConfigManager, ReadFileBytesOfMissingAndEmptyFiles) {
    TestEnvironment env;
    // A missing file, an empty file and a folder all read as "".
    EXPECT_EQ(ConfigManager::ReadFileBytes(env.Path("missing")), "");
    EXPECT_EQ(ConfigManager::ReadFileBytes(env.WriteFile("empty", "")), "");
    EXPECT_EQ(ConfigManager::ReadFileBytes(env.Root()), "");  // a folder is no file
}

}  // namespace
