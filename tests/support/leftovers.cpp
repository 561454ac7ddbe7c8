#include "support/leftovers.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/text.h"
#include "support/helper_process.h"
#include "support/message_loop.h"

namespace tests {

namespace {

// Windows of this process that live as long as their thread, whatever the
// tests do, by class.
const char* const kept_window_classes[] = {
    // The default IME window the system makes for each thread that makes a
    // window; it goes with its thread, and the test runner's own thread
    // keeps its own to the end.
    "IME",
    // COM's apartment window of a thread that initialized COM; it goes with
    // CoUninitialize or the thread, and the runner's thread keeps COM.
    "OleMainThreadWndClass",
    // The program's dispatcher window of a thread (shell/runtime/dispatcher.h):
    // made on the thread's first use and kept for the thread's life.
    "TallowinDispatcher",
};

// A window a test suite's fixture may keep from one of its tests to the
// next: the Direct3D device's window Wine makes for the graphics of a thread
// (xaml/render/device.h), which fixtures own for their whole suite; the
// check at the suite's end still wants it gone.
bool kept_by_suite(const std::string& cls, const std::string& title) {
    return cls == "Static" && title == "DXGI device window";
}

bool kept_class(const std::string& name) {
    return std::find_if(std::begin(kept_window_classes), std::end(kept_window_classes),
                        [&](const char* kept) { return name == kept; }) != std::end(kept_window_classes);
}

std::string program_of(DWORD pid, std::map<DWORD, std::string>& names) {
    const auto found = names.find(pid);
    if (found != names.end()) return found->second;
    std::string name = fmt::format("process {}", pid);
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        wchar_t path[MAX_PATH];
        DWORD size = MAX_PATH;
        if (QueryFullProcessImageNameW(process, 0, path, &size)) {
            std::string full = tlx::to_utf8(std::wstring(path, size));
            const auto slash = full.find_last_of("\\/");
            name = fmt::format("{} (pid {})", slash == std::string::npos ? full : full.substr(slash + 1), pid);
        }
        CloseHandle(process);
    }
    names.emplace(pid, name);
    return name;
}

struct WindowListing {
    DWORD own_pid = GetCurrentProcessId();
    std::map<DWORD, std::string> programs;
    std::vector<LeftThing> found;

    void add(HWND window, bool message_only) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (message_only && pid != own_pid) return;
        wchar_t class_name[256] = {};
        GetClassNameW(window, class_name, 256);
        const std::string cls = tlx::to_utf8(class_name);
        if (pid == own_pid && kept_class(cls)) return;
        wchar_t title_buffer[256] = {};
        GetWindowTextW(window, title_buffer, 256);
        const std::string title = tlx::to_utf8(title_buffer);
        found.push_back(LeftThing{
            reinterpret_cast<std::uintptr_t>(window),
            fmt::format("{}window of class \"{}\" titled \"{}\"{} of {}", message_only ? "message-only " : "", cls,
                        title, IsWindowVisible(window) ? ", shown," : "",
                        pid == own_pid ? std::string("this process") : program_of(pid, programs)),
            pid == own_pid && kept_by_suite(cls, title)});
    }
};

BOOL CALLBACK list_top_level(HWND window, LPARAM listing) {
    reinterpret_cast<WindowListing*>(listing)->add(window, false);
    return TRUE;
}

}  // namespace

std::vector<LeftThing> leftover_snapshot() {
    WindowListing listing;
    EnumWindows(list_top_level, reinterpret_cast<LPARAM>(&listing));
    for (HWND window = nullptr; (window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr));)
        listing.add(window, true);
    for (const RunningHelper& helper : running_helpers()) {
        listing.found.push_back(LeftThing{helper.pid, fmt::format("helper process {} (pid {}), still running",
                                                                  helper.exe, helper.pid)});
    }
    return std::move(listing.found);
}

std::vector<LeftThing> left_since(const std::vector<LeftThing>& before, const std::vector<LeftThing>& now,
                                  bool of_test) {
    std::set<std::uintptr_t> old;
    for (const LeftThing& thing : before) old.insert(thing.id);
    std::vector<LeftThing> out;
    for (const LeftThing& thing : now) {
        if (!old.count(thing.id) && !(of_test && thing.suite_may_keep)) out.push_back(thing);
    }
    return out;
}

std::vector<LeftThing> LeftoverCheck::check(const std::vector<LeftThing>& before, bool of_test,
                                           const char* what) const {
    std::vector<LeftThing> left = left_since(before, leftover_snapshot(), of_test);
    // What the test closed may take a moment to go (a helper's windows after
    // it ended, a window closed by a posted message): wait for it.
    if (!left.empty()) {
        pump_until([&] { return (left = left_since(before, leftover_snapshot(), of_test)).empty(); }, guard_ms_);
    }
    if (left.empty()) return left;
    std::string names;
    for (const LeftThing& thing : left) names += "\n  " + thing.text;
    ADD_FAILURE() << what << " left behind (still there " << guard_ms_ << " ms after it ended):" << names;
    return left;
}

void LeftoverCheck::OnTestSuiteStart(const testing::TestSuite&) {
    suite_before_ = leftover_snapshot();
}

void LeftoverCheck::OnTestSuiteEnd(const testing::TestSuite&) {
    check(suite_before_, false, "The test suite (its SetUpTestSuite and TearDownTestSuite)");
}

void LeftoverCheck::OnTestStart(const testing::TestInfo&) {
    test_before_ = leftover_snapshot();
}

void LeftoverCheck::OnTestEnd(const testing::TestInfo&) {
    // Named once: the suite's check does not name them again.
    const std::vector<LeftThing> left = check(test_before_, true, "The test");
    suite_before_.insert(suite_before_.end(), left.begin(), left.end());
}

}  // namespace tests
