#pragma once
// Keeps the process environment in step with the user's environment
// variables: the user's block read at start-up is the baseline, and each
// refresh sets every user variable in the process, removes the ones that
// vanished from the user's environment (unless the process changed them since)
// and makes the new block the baseline. Programs started later inherit it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace environment {

struct EnvironmentPair {
    std::string name;
    std::string value;
    bool operator==(const EnvironmentPair&) const = default;
};
using EnvironmentList = std::vector<EnvironmentPair>;

// The user's current environment (the user's and the system's variables,
// not this process's), or none when it cannot be read.
std::optional<EnvironmentList> user_environment();

// The pairs of an environment block (NUL-terminated UTF-16 strings ending
// with an empty one), in order. Per-drive entries ("=C:=...") and strings
// without "=" are skipped; unpaired surrogates become U+FFFD.
EnvironmentList parse_block(const wchar_t* block);

// Replaces the baseline with a copy of the list. Callable from any thread.
void set_overrides(const EnvironmentList& pairs);
// A copy of the baseline; none until the first store.
std::optional<EnvironmentList> overrides();

// Re-reads the user's environment and applies it to the process (see above);
// does nothing when it cannot be read. Logs the counts at Info level.
void refresh_from_user();

struct RefreshCounts {
    std::size_t refreshed = 0;  // variables set
    std::size_t removed = 0;    // baseline variables removed
};
// The refresh against a given current user environment.
RefreshCounts refresh_with(const EnvironmentList& current);

// Test support: forgets the baseline.
void reset_for_tests();

}  // namespace environment
