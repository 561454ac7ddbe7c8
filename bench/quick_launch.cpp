// A big Quick Launch folder at start-up: the time from starting Tallowix.exe
// to "startup: bar filled" with Quick Launch shown from a folder of 5,000
// shortcuts (and a saved order naming all of them, backwards), against the
// same start with a folder of 5 shortcuts (and their order) measured in the
// same run, the two in turns. Beside it, in runs of their own that wait for
// it (the program keeps running meanwhile), the time to "folder: items
// listed": when the toolbar's folder, listed on a thread of its own, was
// handed to the bar.
//
// Each run spawns a fresh process ("--exit-after 0", a data folder of its
// own) and reads the milestones it traced; the times are milliseconds of the
// system's precise clock, as the trace writes them.
//
// The goal: the bar with 5,000 shortcuts filled within 2 times the bar with
// 5 (medians).

#include <windows.h>
#include <ole2.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/toolbars/shortcuts.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "bench.h"
#include "tallowix_runs.h"

namespace {

constexpr int runs = 7;
constexpr std::size_t big = 5000;
constexpr std::size_t small = 5;
constexpr double goal = 2.0;
constexpr const char* filled = "startup: bar filled";
constexpr const char* listed = "folder: items listed";
constexpr int listed_runs = 3;

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A folder of `count` shortcuts to the system's Notepad, named "Program n";
// their paths. One is written through the shell, the rest are its copies.
std::vector<std::string> shortcut_folder(const std::string& folder, std::size_t count) {
    (void)files::create_folders(folder);
    std::vector<std::string> paths;
    const std::string first = paths::join(folder, "Program 0.lnk");
    if (GetFileAttributesW(tlx::to_wide(first).c_str()) == INVALID_FILE_ATTRIBUTES) {
        const auto made = shortcuts::create(folder, "Program 0", 1, [](IShellLinkW* link) -> long {
            return link->SetPath(L"C:\\windows\\system32\\notepad.exe");
        });
        if (!made) return {};
    }
    paths.push_back(first);
    for (std::size_t i = 1; i < count; ++i) {
        const std::string path = paths::join(folder, "Program " + std::to_string(i) + ".lnk");
        if (GetFileAttributesW(tlx::to_wide(path).c_str()) == INVALID_FILE_ATTRIBUTES &&
            !CopyFileW(tlx::to_wide(first).c_str(), tlx::to_wide(path).c_str(), TRUE))
            return {};
        paths.push_back(path);
    }
    return paths;
}

// A data folder whose settings show Quick Launch from the folder, in the
// order of the paths backwards.
void seed(const std::string& data, const std::string& folder, const std::vector<std::string>& shortcuts) {
    (void)files::create_folders(data);
    std::string order;
    for (auto it = shortcuts.rbegin(); it != shortcuts.rend(); ++it) order += (order.empty() ? "" : ", ") + json_text(*it);
    (void)files::write_all_flushed(paths::join(data, "settings.json"),
                                   "{\n  \"Theme\": \"System\",\n  \"Language\": \"English\",\n"
                                   "  \"ShowQuickLaunch\": true,\n  \"QuickLaunchPath\": " +
                                       json_text(folder) + ",\n  \"QuickLaunchOrder\": [" + order + "]\n}\n");
}

struct Times {
    std::vector<double> filled, listed;
};

// One start of the program on the data folder that waits (at most 120 s)
// for the folder's items to be listed, then ends it.
void list_once(const std::string& tallowix, const std::string& data, const std::string& trace, Times& times) {
    DeleteFileW(tlx::to_wide(trace).c_str());
    SetEnvironmentVariableW(L"TALLOWIN_TRACE", tlx::to_wide(trace).c_str());
    const double started = bench::unix_ms_now();
    const auto process = bench::spawn(tallowix, "--data-dir \"" + data + "\"");
    if (!process) return;
    const bool seen = bench::wait_for_milestone(trace, listed, 120000);
    bench::end_process(*process);
    if (!seen) return;
    const auto milestones = bench::read_trace(trace);
    if (const auto at = milestones.find(listed); at != milestones.end()) times.listed.push_back(at->second - started);
}

// One start of the program on the data folder; false when it could not be
// started or traced no filled bar.
bool start_once(const std::string& tallowix, const std::string& data, const std::string& trace, Times& times) {
    const auto started = bench::spawn_traced(tallowix, "--exit-after 0 --data-dir \"" + data + "\"", trace);
    if (!started) return false;
    const auto milestones = bench::read_trace(trace);
    const auto at = milestones.find(filled);
    if (at == milestones.end()) return false;
    times.filled.push_back(at->second - *started);
    return true;
}

}  // namespace

int main() {
    (void)OleInitialize(nullptr);
    const std::string tallowix = bench::tallowix_exe();
    const std::string work = bench::work_folder("quick-launch-bench");
    const std::string trace = paths::join(work, "trace.txt");
    bench::Goals goals("quick_launch");
    const std::string what = "spawn to the bar filled with 5,000 shortcuts, to it with 5";

    const auto big_links = shortcut_folder(paths::join(work, "links5000"), big);
    const auto small_links = shortcut_folder(paths::join(work, "links5"), small);
    if (big_links.size() != big || small_links.size() != small) {
        std::printf("the shortcut folders could not be written under %s\n", work.c_str());
        goals.not_measured(what, goal);
        return goals.exit_code();
    }
    Times big_times, small_times;
    for (int run = 0; run < runs; ++run) {
        // The two in turns, so that a slow moment of the machine weighs on both.
        const std::string small_data = paths::join(work, "small" + std::to_string(run));
        const std::string big_data = paths::join(work, "big" + std::to_string(run));
        seed(small_data, paths::join(work, "links5"), small_links);
        seed(big_data, paths::join(work, "links5000"), big_links);
        if (!start_once(tallowix, small_data, trace, small_times) || !start_once(tallowix, big_data, trace, big_times)) {
            std::printf("Tallowix.exe from %s did not trace \"%s\"\n", tallowix.c_str(), filled);
            goals.not_measured(what, goal);
            return goals.exit_code();
        }
    }
    for (int run = 0; run < listed_runs; ++run) {
        list_once(tallowix, paths::join(work, "small" + std::to_string(run)), trace, small_times);
        list_once(tallowix, paths::join(work, "big" + std::to_string(run)), trace, big_times);
    }
    const bench::Figure floor = bench::figure_of_ms(small_times.filled);
    bench::Options against_floor;
    against_floor.floor = &floor;
    bench::print("5 shortcuts: spawn to \"startup: bar filled\"", floor, {});
    bench::print("5,000 shortcuts: spawn to \"startup: bar filled\"", bench::figure_of_ms(big_times.filled),
                 against_floor);
    if (!small_times.listed.empty())
        bench::print("5 shortcuts: spawn to \"folder: items listed\"", bench::figure_of_ms(small_times.listed), {});
    if (!big_times.listed.empty())
        bench::print("5,000 shortcuts: spawn to \"folder: items listed\"", bench::figure_of_ms(big_times.listed),
                     against_floor);
    goals.ratio_at_most(what, bench::figure_of_ms(big_times.filled), floor, goal);
    return goals.exit_code();
}
