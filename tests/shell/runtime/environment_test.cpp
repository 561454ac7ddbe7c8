/*
 * Tests the environment module: parsing a raw Windows environment block into name/value pairs,
 * reading the user's variables from the registry, and refreshing the process's variables from
 * them. The UserEnvironment fixture gives each test variable a process-unique name, records it,
 * and deletes it from the registry and the process afterwards. The refresh tests depend on order:
 * a first refresh_from_user records a baseline, and a later one compares against it to decide what
 * to add, update or remove.
 */
#include "shell/runtime/environment.h"

#include <windows.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "support/log_capture.h"

namespace {

using environment::EnvironmentList;

TEST(EnvironmentBlock, PairsAreSplitAtTheFirstEquals) {
    // The block ends at the empty string after the last pair; the entry starting with '=' has an
    // empty name when split at its first '=' and is left out, as is the entry with no '=' at all.
    const wchar_t block[] =
        L"=C:=C:\\work\0"
        L"PATH=C:\\windows\0"
        L"FORMULA=a=b=c\0"
        L"NO_EQUALS\0"
        L"EMPTY=\0"
        L"BROKEN=\xD800x\0"
        L"WIDE=\x00FC\xD834\xDD1E\0"
        L"\0";
    // Values keep every '=' after the first and may be empty; the unpaired surrogate becomes the
    // bytes shown instead of stopping the parse, and the text after it survives.
    const EnvironmentList expected = {{"PATH", "C:\\windows"},
                                      {"FORMULA", "a=b=c"},
                                      {"EMPTY", ""},
                                      {"BROKEN", "\xEF\xBF\xBDx"},
                                      {"WIDE", "\xC3\xBC\xF0\x9D\x84\x9E"}};
    EXPECT_EQ(environment::parse_block(block), expected);
    EXPECT_TRUE(environment::parse_block(L"\0").empty());
}

// Changes the user's environment the way the system's settings do: in the
// registry that the user's environment block is built from. Names carry the
// process id, as test processes share the registry.
class UserEnvironment : public testing::Test {
protected:
    // Resetting here and again in TearDown keeps a baseline left by one test from reaching the
    // next, which RefreshWithoutBaselineRemovesNothing relies on.
    void SetUp() override { environment::reset_for_tests(); }
    void TearDown() override {
        // Return codes are ignored because a recorded name may never have been set in the registry
        // or the process.
        for (const auto& name : touched_) {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", tlx::to_wide(name).c_str());
            SetEnvironmentVariableW(tlx::to_wide(name).c_str(), nullptr);
        }
        environment::reset_for_tests();
    }

    std::string name(const std::string& suffix) {
        // For process 1234 and suffix ADDED this gives TALLOWIX_1234_ADDED; recording it is what
        // lets TearDown clean up.
        const std::string full = fmt::format("TALLOWIX_{}_{}", GetCurrentProcessId(), suffix);
        touched_.push_back(full);
        return full;
    }
    static void set_user(const std::string& name, const std::string& value) {
        const std::wstring wide = tlx::to_wide(value);
        // The byte count includes the terminating null: the value "ab" is stored as 3 wide
        // characters, 6 bytes.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", tlx::to_wide(name).c_str(),
                                  REG_SZ, wide.c_str(), DWORD((wide.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    static void remove_user(const std::string& name) {
        ASSERT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", tlx::to_wide(name).c_str()),
                  ERROR_SUCCESS);
    }
    static std::optional<std::string> in_process(const std::string& name) {
        wchar_t buffer[512];
        // Clearing the error first tells a missing variable apart from an empty one, since both
        // return 0.
        SetLastError(0);
        const DWORD n = GetEnvironmentVariableW(tlx::to_wide(name).c_str(), buffer, 512);
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return tlx::to_utf8(std::wstring_view(buffer, n));
    }
    static void set_in_process(const std::string& name, const std::string& value) {
        SetEnvironmentVariableW(tlx::to_wide(name).c_str(), tlx::to_wide(value).c_str());
    }
    static std::string refreshed_line(size_t removed) {
        const auto user = environment::user_environment();
        // The count is the size of the user's environment after the refresh, 0 if it could not be
        // read.
        return fmt::format(
            "Info: Environment: Refreshed {} variables from the user profile, removed {}",
            user ? user->size() : 0, removed);
    }

private:
    std::vector<std::string> touched_;
};

TEST_F(UserEnvironment, UserEnvironmentHoldsTheUsersVariablesOnly) {
    const std::string user_only = name("USER_ONLY");
    const std::string process_only = name("PROCESS_ONLY");
    set_user(user_only, "from the profile");
    set_in_process(process_only, "mine");
    const auto user = environment::user_environment();
    ASSERT_TRUE(user);
    bool found_user = false, found_process = false;
    for (const auto& pair : *user) {
        found_user = found_user || (pair.name == user_only && pair.value == "from the profile");
        found_process = found_process || pair.name == process_only;
    }
    EXPECT_TRUE(found_user);
    EXPECT_FALSE(found_process);
}

TEST_F(UserEnvironment, RefreshAddsChangesAndRemovesVariables) {
    const std::string added = name("ADDED");
    const std::string changed = name("CHANGED");
    const std::string vanished = name("VANISHED");
    const std::string changed_here = name("CHANGED_HERE");
    const std::string renamed = name("RENAMED");
    const std::string renamed_lower = tlx::ascii_lower(renamed);
    set_user(changed, "old");
    set_user(vanished, "v");
    set_user(changed_here, "from the profile");
    set_user(renamed, "r");
    environment::refresh_from_user();  // sets them here and makes the baseline
    EXPECT_EQ(in_process(changed), "old");
    EXPECT_EQ(in_process(vanished), "v");
    EXPECT_EQ(in_process(added), std::nullopt);

    set_user(added, "new variable");
    set_user(changed, "new value");
    remove_user(vanished);
    remove_user(changed_here);
    // Removed from the profile but changed by the process since the baseline, so the refresh must
    // keep the process's value.
    set_in_process(changed_here, "changed by the process");
    // Re-adding it in lower case is the same variable to Windows, so it is neither removed nor
    // counted.
    remove_user(renamed);
    set_user(renamed_lower, "r");  // the same name in other case

    tests::LogCapture log;
    environment::refresh_from_user();
    // Only VANISHED counts as removed: CHANGED_HERE differs from its baseline and RENAMED still
    // exists under another case.
    EXPECT_EQ(log.take(), std::vector<std::string>{refreshed_line(1)});

    EXPECT_EQ(in_process(added), "new variable");
    EXPECT_EQ(in_process(changed), "new value");
    EXPECT_EQ(in_process(vanished), std::nullopt);
    EXPECT_EQ(in_process(changed_here), "changed by the process");
    EXPECT_EQ(in_process(renamed), "r");
    EXPECT_EQ(environment::overrides(), environment::user_environment()) << "the new baseline";
}

TEST_F(UserEnvironment, RefreshWithoutBaselineRemovesNothing) {
    const std::string gone = name("GONE");
    // With no baseline there is nothing saying this variable came from the profile, so it is kept.
    set_in_process(gone, "same value");  // not in the user's environment
    tests::LogCapture log;
    environment::refresh_from_user();
    EXPECT_EQ(log.take(), std::vector<std::string>{refreshed_line(0)});
    EXPECT_EQ(in_process(gone), "same value");
    EXPECT_EQ(environment::overrides(), environment::user_environment());
}

TEST_F(UserEnvironment, ValueThatIsNotValidTextIsLeftAlone) {
    const std::string broken = name("BROKEN");
    // The baseline holds the text the unpaired surrogate converts to, so matching converted text
    // alone would make the variable look unchanged and due for removal; it must be left with
    // nothing counted.
    environment::set_overrides({{broken, "\xEF\xBF\xBD"}});
    SetEnvironmentVariableW(tlx::to_wide(broken).c_str(), L"\xD800");
    const auto counts = environment::refresh_with({});
    EXPECT_EQ(counts.removed, 0u);
    EXPECT_EQ(counts.refreshed, 0u);
    EXPECT_TRUE(in_process(broken).has_value());
}

}  // namespace
