/*
 * Supplies the helpers that the task list's tests share. It copies the window helper under a
 * chosen name, starts a copy with numbered off-screen windows, builds a tasks service over given
 * windows and writes the grouping and icon-only settings. start_program returns a Program whose
 * helper is empty when the start fails, so callers check the helper before they index its windows.
 */
#include "task_test_support.h"

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/text.h"
#include "support/helper_process.h"

namespace tests {

std::string HelperPrograms::copy(const std::string& name, bool described) {
    // The described flag picks one of two helper builds in the test program folder. The copy is
    // written into the temp folder as name.exe.
    const std::string source =
        paths::join(test_program_folder(), described ? "task_windows.exe" : "task_windows_plain.exe");
    const std::string target = dir_.file(name + ".exe");
    // FALSE for the fail-if-exists flag lets CopyFileW overwrite an earlier copy. On failure a
    // test failure is recorded and the target path is still returned.
    if (!CopyFileW(tlx::to_wide(source).c_str(), tlx::to_wide(target).c_str(), FALSE))
        ADD_FAILURE() << "cannot copy " << source << " to " << target;
    return target;
}

Program start_program(const std::string& path, int count, const std::string& extra) {
    Program program;
    program.path = path;
    std::vector<std::string> descriptions;
    for (int i = 1; i <= count; ++i)
        descriptions.push_back("name=w" + std::to_string(i) + ";offscreen" + (extra.empty() ? "" : ";" + extra));
    program.helper = TaskWindows::start(descriptions, path);
    if (!program.helper) return program;
    // Windows are looked up by the same names, in order, so windows[0] is w1.
    for (int i = 1; i <= count; ++i) program.windows.push_back(program.helper->window("w" + std::to_string(i)));
    return program;
}

std::shared_ptr<TasksService> service_listing(const std::vector<HWND>& windows) {
    auto service = TasksService::create();
    // Each window is added in the given order, as inactive.
    for (HWND window : windows) service->add_window(window, ApplicationWindowState::Inactive, false);
    return service;
}

void set_grouping(zq_settings::TaskButtonGroupingOption grouping) {
    zq_settings::SettingsEdit edit;
    edit.set_task_button_grouping(grouping);
    zq_settings::update(std::move(edit));
}

void set_icon_only_programs(std::vector<std::string> programs, bool all) {
    zq_settings::SettingsEdit edit;
    edit.set_icon_only_programs(std::move(programs));
    edit.set_show_task_icons_only(all);
    zq_settings::update(std::move(edit));
}

std::string key_of(const std::string& path) { return tlx::ascii_lower(path); }

}  // namespace tests
