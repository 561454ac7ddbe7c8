#pragma once
// What the task list's tests share: programs of their own names (copies of
// the window helper), a tasks service that lists chosen windows in a chosen
// order, and the settings the task list reads.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/store.h"
#include "shell/tasks/tasks.h"
#include "shell/tasks/tasks_test_support.h"
#include "support/temp_dir.h"

namespace tests {

// Copies of the window helper under names of their own in a folder of the
// test's: "alpha" becomes <folder>\alpha.exe. A described copy carries the
// version block "Tallowix Test Helper", a plain one none.
class HelperPrograms {
public:
    std::string copy(const std::string& name, bool described = false);
    const TempDir& folder() const { return dir_; }

private:
    TempDir dir_;
};

// One running program with `count` off-screen windows named "w1", "w2", ...
struct Program {
    std::optional<TaskWindows> helper;
    std::vector<HWND> windows;
    std::string path;

    HWND operator[](std::size_t index) const { return windows.at(index); }
};
Program start_program(const std::string& path, int count, const std::string& extra = {});

// A tasks service of the calling thread, never started, that lists the
// windows in this order (their records made the way the shell hook makes
// them).
std::shared_ptr<TasksService> service_listing(const std::vector<HWND>& windows);

// Settings edits of the calling thread's store.
void set_grouping(zq_settings::TaskButtonGroupingOption grouping);
void set_icon_only_programs(std::vector<std::string> programs, bool all = false);

// The lower-cased path, as program keys and IconOnlyPrograms hold it.
std::string key_of(const std::string& path);

}  // namespace tests
