#pragma once
// The usability scenario's pieces that tests reach: its report texts, its
// throw-away folder and the run without the data-folder guard (tests drive
// it on a bar of their own, with their own settings store).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class WindowManager;

namespace group_test {

// A text as the report writes it: between double quotes, with '"' and '\'
// escaped and control characters as \n, \r, \t, \0 or \u{hex}.
std::string debug_text(std::string_view text);
// An optional text: Some("...") or None.
std::string debug_optional(const std::optional<std::string>& text);
// Numbers as "[1, 0, 2]".
std::string number_list(const std::vector<std::size_t>& numbers);

// "<temp>\tallowin-folder-test-<pid>".
std::string usability_folder_path();

// The settings the scenario changes, as they were when it began; it puts
// them back when it ends.
struct UsabilitySettings {
    std::string clock_time_zone1;
    std::string folder_toolbar_path;
    bool enable_virtual_desktops = false;
};
UsabilitySettings read_usability_settings();
void put_back_usability_settings(const UsabilitySettings& before);

// The scenario itself, whatever the data folder (`scenario_usability`
// checks that first).
void run_usability(const std::string& name, const std::shared_ptr<WindowManager>& window_manager);

}  // namespace group_test
