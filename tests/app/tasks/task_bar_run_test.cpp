// The task buttons of the real Tallowix.exe, tried as a user would: with the
// shell stand-in telling the program of windows (as Windows' shell hook
// does), other programs open windows, the display shows their buttons, real
// clicks act on them, and the snapshot at the end shows the buttons' texts
// and widths.

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/tallowix_run.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "helpers/task_windows_protocol.h"
#include "support/message_loop.h"
#include "support/screen_input.h"
#include "task_test_support.h"

namespace {

using tallowix_run::ScopedVariable;

// One capture of the display.
class Screen {
public:
    // None when it failed, with the reason in `why`.
    static std::optional<Screen> capture(const tests::TempDir& dir, std::string* why = nullptr) {
        const std::string file = dir.file("screen.bmp");
        auto run = tests::HelperProcess::start("screen_capture", {file});
        const auto failed = [&](const std::string& reason) {
            if (why) *why = reason;
            return std::nullopt;
        };
        if (!run) return failed("the capture helper did not start: " + run.error().message);
        if (run->value("written") != "1")
            return failed("the capture helper wrote no picture (written=\"" + run->value("written").value_or("") + "\", " +
                          run->value("width").value_or("?") + " x " + run->value("height").value_or("?") + ")");
        Screen screen;
        screen.bytes_ = tests::read_file(file);
        if (screen.bytes_.size() < 54)
            return failed("the picture file holds " + std::to_string(screen.bytes_.size()) + " bytes");
        std::memcpy(&screen.offset_, screen.bytes_.data() + 10, 4);
        std::memcpy(&screen.width_, screen.bytes_.data() + 18, 4);
        std::memcpy(&screen.height_, screen.bytes_.data() + 22, 4);
        return screen;
    }
    // 0xRRGGBB
    std::uint32_t pixel(int x, int y) const {
        const int stride = (width_ * 3 + 3) / 4 * 4;
        const std::size_t at = offset_ + static_cast<std::size_t>((height_ - 1 - y) * stride + x * 3);
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + at;
        return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    }
    int width() const { return width_; }

private:
    std::string bytes_;
    std::uint32_t offset_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

std::uint32_t system_rgb(int index) {
    const COLORREF c = GetSysColor(index);
    return static_cast<std::uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
}

struct Span {
    int left = 0;
    int right = 0;
    int top = 0;  // the row of the buttons' top edges
    int center() const { return (left + right) / 2; }
};

// The bar's buttons on the display, left to right (the Start button first),
// and where the notification area begins (-1: not found).
struct Row {
    std::vector<Span> spans;
    int tray_left = -1;
};

// The room a task button needs at least on a one-row bar (45 and 3 apart):
// when the buttons would get less, they take half their full width and the
// list scrolls a row at a time.
constexpr int smallest_button = 48;
// The grip between the Start button and the task list.
constexpr int grip = 16;
// The time a test's run gets, a guard.
constexpr std::uint32_t run_cap_ms = 240000;

class TaskBarRun : public testing::Test {
protected:
    void SetUp() override {
        // The stand-in tells the program of the windows of the test's own
        // programs only (other tests show windows meanwhile).
        paths_ = std::make_unique<tests::HelperPrograms>();
        stand_in_ = tests::HelperProcess::start("shell_stand_in", {"--watch", "--only-under", paths_->folder().path()});
        ASSERT_TRUE(stand_in_) << stand_in_.error().message;
    }

    void TearDown() override {
        // What the program logged, for a test that failed.
        cap_.reset();
        if (HasFailure() && run_) {
            capture();
            const std::string log = tallowix_run::log_of(data_);
            std::printf("--- the program's log\n%s\n", log.c_str());
            std::printf("--- what the test saw\n%s\n", seen_.c_str());
            HWND other = nullptr;
            for (const HWND popup : tallowix_run::windows_of(run_->pid(), L"Tallowin_Popup")) {
                const RECT r = tallowix_run::rect_of(popup);
                std::printf("a popup %p at %ld,%ld,%ld,%ld visible %d, ex-style %#lx\n", static_cast<void*>(popup),
                            r.left, r.top, r.right, r.bottom, IsWindowVisible(popup),
                            static_cast<unsigned long>(GetWindowLongW(popup, GWL_EXSTYLE)));
            }
            while ((other = FindWindowExW(nullptr, other, L"Tallowin_Taskbar", nullptr))) {
                DWORD pid = 0;
                GetWindowThreadProcessId(other, &pid);
                RECT r{};
                GetWindowRect(other, &r);
                std::printf("a bar %p of process %lu (the run's: %u) at %ld,%ld,%ld,%ld visible %d\n",
                            static_cast<void*>(other), pid, run_->pid(), r.left, r.top, r.right, r.bottom,
                            IsWindowVisible(other));
            }
            // The last capture, to look at.
            if (const auto keep = paths::environment_variable(L"TALLOWIX_KEEP_CAPTURE"))
                CopyFileW(tlx::to_wide(dir_.file("screen.bmp")).c_str(), keep->c_str(), FALSE);
        }
        // A run the test left running ends as a user's would.
        if (run_ && !ended_) end_run();
        if (stand_in_) stand_in_->terminate();
    }

    // Starts the program with these settings (besides the System theme and
    // English) and a snapshot that it takes as the test ends it
    // (`end_run`), for a test whose windows add `ours` buttons; `others_` is the number of
    // buttons the bar shows before them.
    //
    // The run lists every task window there is when it starts. Should the
    // test's buttons not fit beside those on the bar's one row, the list
    // scrolls and shows its first row only, where the last buttons (the
    // test's) are not: a crowded display (other test programs' windows)
    // cannot show them. The run then ends, and starts again once few enough
    // windows are left; after a minute the test is skipped.
    void start(const std::string& settings, std::size_t ours) {
        CreateDirectoryW(tlx::to_wide(data_).c_str(), nullptr);
        ASSERT_TRUE(tests::write_file(
            paths::join(data_, "settings.json"),
            "{\n  \"Theme\": \"System\",\n  \"Language\": \"English\",\n  \"Edge\": 3" + settings + "\n}\n"));
        const ULONGLONG give_up = GetTickCount64() + 60000;
        for (;;) {
            // Those there before the run and those it may have found besides.
            std::vector<HWND> listed = tallowix_run::task_windows();
            ASSERT_NO_FATAL_FAILURE(launch());
            const Row row = settled_row();
            others_ = row.spans.size();
            for (const HWND window : tallowix_run::task_windows())
                if (std::find(listed.begin(), listed.end(), window) == listed.end()) listed.push_back(window);
            const int room = room_ = list_room(row);
            const int bar_width = bar_rect_.right - bar_rect_.left;
            ASSERT_GE(room, bar_width / 2) << "the task list takes less than half of the bar (" << bar_width << ")";
            const std::size_t fit = fit_ = static_cast<std::size_t>(room / smallest_button);
            std::printf("%zu task windows before the run, the task list %d px wide\n", listed.size(), room);
            if (listed.size() + ours <= fit) return;

            char crowd[300];
            std::snprintf(crowd, sizeof crowd,
                          "%zu task windows besides the test's %zu buttons, where the task list (%d px) holds %zu on "
                          "its row",
                          listed.size(), ours, room, fit);
            seen_ += std::string("crowded: ") + crowd + "\n";
            stop();
            const ULONGLONG now = GetTickCount64();
            const bool calm =
                now < give_up && tests::wait_until([&] { return tallowix_run::task_windows().size() + ours <= fit; },
                                                   static_cast<std::uint32_t>(give_up - now), 500);
            if (!calm) GTEST_SKIP() << "the display stayed crowded for a minute: " << crowd;
            // The run's time starts again.
            cap_.reset();
            cap_.emplace(run_cap_ms);
        }
    }

    // The task list's width on the display, at most: from the first task
    // button's left edge (or, with none, past the grip beside the Start
    // button) to the notification area, 2 px short of it.
    static int list_room(const Row& row) {
        if (row.spans.empty() || row.tray_left < 0) return 0;
        const int left = row.spans.size() > 1 ? row.spans[1].left : row.spans[0].right + grip;
        return row.tray_left - 2 - left;
    }

    // Ends the run, for another to start.
    void stop() {
        end_run();
        run_.reset();
        bar_ = nullptr;
        last_count_ = -2;
        DeleteFileW(tlx::to_wide(trace_).c_str());
        const std::string logs = paths::join(data_, "Logs");
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(tlx::to_wide(paths::join(logs, "*.log")).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            DeleteFileW(tlx::to_wide(paths::join(logs, tlx::to_utf8(found.cFileName))).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }

    // Ends the run as the bar's Exit does (it takes its snapshot as it
    // ends), once: its exit code.
    std::optional<std::uint32_t> end_run() {
        if (!ended_) ended_ = tallowix_run::quit(*run_, data_);
        return *ended_;
    }

    void launch() {
        ended_.reset();
        auto run = tests::HelperProcess::launch(
            tests::tallowix_exe(), {"--data-dir", data_, "--exit-after", tallowix_run::guard, "--snapshot",
                                    dir_.file("s")});
        ASSERT_TRUE(run) << run.error().message;
        run_.emplace(std::move(run).value());
        ASSERT_TRUE(tallowix_run::wait_for_milestone(trace_, "startup: taskbars open"));
        // The run's own bar (other tests' bars of the same class may come and
        // go meanwhile), once it is on the screen.
        tests::wait_until(
            [&] {
                for (const HWND bar : tallowix_run::windows_of(run_->pid(), L"Tallowin_Taskbar"))
                    if (IsWindowVisible(bar)) bar_ = bar;
                return bar_ != nullptr;
            },
            60000, 20);
        ASSERT_TRUE(bar_) << "the run shows no bar";
        bar_rect_ = tallowix_run::rect_of(bar_);
    }

    // The buttons the display shows on the bar, left to right: the runs
    // that are not the bar's face colour along the first row below the bar's
    // top edges that has some (the buttons' top edges, light when raised,
    // dark when sunken), short of the notification area at the bar's end.
    std::vector<Span> buttons(const Screen& screen) const { return row(screen).spans; }
    Row row(const Screen& screen) const {
        const std::uint32_t face = system_rgb(COLOR_BTNFACE);
        for (int y = bar_rect_.top + 1; y < bar_rect_.bottom; ++y) {
            std::vector<Span> spans;
            int tray_left = -1;
            bool too_long = false;
            int start = -1;
            for (int x = bar_rect_.left; x <= bar_rect_.right; ++x) {
                const bool edge = x < bar_rect_.right && x < screen.width() && screen.pixel(x, y) != face;
                if (edge && start < 0) start = x;
                if (!edge && start >= 0) {
                    // The notification area ends at the bar's far end; the
                    // task list stops before it.
                    const bool tray = x >= bar_rect_.right - 8;
                    if (tray) tray_left = start;
                    if (!tray && x - start > 200) too_long = true;
                    if (!tray && x - start > 30) spans.push_back({start, x});
                    start = -1;
                }
            }
            if (!too_long && !spans.empty()) {
                for (Span& span : spans) span.top = y;
                return {spans, tray_left};
            }
        }
        return {};
    }
    // Whether the button is raised (its top edge in the 3-D highlight colour).
    static bool raised(const Screen& screen, const Span& span) {
        return screen.pixel(span.center(), span.top) == system_rgb(COLOR_BTNHIGHLIGHT);
    }

    // A capture of the display with the run's bar above every other window
    // (a bar another test left on the screen lies where this one does).
    std::optional<Screen> capture() {
        SetWindowPos(bar_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // The bar may still move (other app bars on its edge push it in).
        bar_rect_ = tallowix_run::rect_of(bar_);
        std::string why;
        std::optional<Screen> screen = Screen::capture(dir_, &why);
        const int count = screen ? static_cast<int>(buttons(*screen).size()) : -1;
        if (count != last_count_) {
            const POINT middle{(bar_rect_.left + bar_rect_.right) / 2, bar_middle()};
            seen_ += "capture: " + (screen ? std::to_string(count) + " buttons" : "failed (" + why + ")") +
                     ", the bar at " + std::to_string(bar_rect_.top) + ".." + std::to_string(bar_rect_.bottom) +
                     ", its middle shows " + describe(GetAncestor(WindowFromPoint(middle), GA_ROOT)) + "\n";
            last_count_ = count;
        }
        return screen;
    }
    // A window for the record: handle, class, title and process.
    static std::string describe(HWND w) {
        wchar_t name[64] = {}, title[64] = {};
        GetClassNameW(w, name, 64);
        GetWindowTextW(w, title, 64);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        char line[300];
        std::snprintf(line, sizeof line, "%p %s \"%s\" of process %lu", static_cast<void*>(w),
                      tlx::to_utf8(name).c_str(), tlx::to_utf8(title).c_str(), pid);
        return line;
    }
    // Waits until the window is the foreground one, recording the others
    // that were meanwhile.
    bool foreground_becomes(HWND target) {
        HWND last = reinterpret_cast<HWND>(1);
        return tests::wait_until(
            [&] {
                const HWND now = GetForegroundWindow();
                if (now != last) seen_ += "foreground: " + describe(now) + "\n";
                last = now;
                return now == target;
            },
            30000);
    }

    // The bar's row once it shows the same number of buttons three times in
    // a row (the windows that were there before the test's own).
    Row settled_row() {
        std::vector<std::size_t> counts;
        Row last;
        tests::wait_until(
            [&] {
                const std::optional<Screen> screen = capture();
                last = screen ? row(*screen) : Row{};
                counts.push_back(last.spans.size());
                const std::size_t n = counts.size();
                return n >= 3 && counts[n - 1] == counts[n - 2] && counts[n - 2] == counts[n - 3];
            },
            60000, 100);
        return last;
    }

    // Captures until the bar shows `count` buttons.
    std::vector<Span> wait_for_buttons(std::size_t count, std::chrono::milliseconds* took = nullptr) {
        const auto begin = std::chrono::steady_clock::now();
        std::vector<Span> spans;
        tests::wait_until(
            [&] {
                const std::optional<Screen> screen = capture();
                spans = screen ? buttons(*screen) : std::vector<Span>{};
                return spans.size() == count;
            },
            60000, 50);
        if (took)
            *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
        return spans;
    }

    int bar_middle() const { return (bar_rect_.top + bar_rect_.bottom) / 2; }

    // The task list's buttons as the program logged them last (the fixture
    // turns its debug log on): "window 0x1a2, group of 2".
    std::string logged_buttons() const {
        const std::string log = tallowix_run::log_of(data_);
        const std::size_t line = log.rfind("TaskList: ");
        if (line == std::string::npos) return {};
        const std::size_t list = log.find(": ", line + 10);
        const std::size_t end = log.find("\r\n", line);
        if (list == std::string::npos || end == std::string::npos || list > end) return {};
        return log.substr(list + 2, end - list - 2);
    }
    // A count of buttons on the display may come before the windows are
    // grouped as they will be (a window has a button of its own until the
    // next of its program comes): the run's own word on its buttons is
    // waited for first, then the display's `count`. `ending` is the test's
    // last buttons, e.g. "window 0x1a2, group of 2".
    std::vector<Span> wait_for_grouped_buttons(const std::string& ending, std::size_t count) {
        const auto ends = [&] {
            const std::string logged = logged_buttons();
            return logged == ending ||
                   (logged.size() > ending.size() + 2 && logged.ends_with(", " + ending));
        };
        EXPECT_TRUE(tallowix_run::wait_for("the task list's buttons to end with \"" + ending + "\"", ends, data_));
        return wait_for_buttons(count);
    }
    // "window 0x1a2", as the program logs a window's button.
    static std::string window_button(HWND window) {
        char text[40];
        std::snprintf(text, sizeof text, "window %#llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
        return text;
    }

    // The run's menu window, when one is shown. Tooltips are popup windows
    // of the same class that let clicks through: one shows when the pointer
    // rests on a button, and it is no menu.
    HWND shown_popup() const {
        for (const HWND popup : tallowix_run::windows_of(run_->pid(), L"Tallowin_Popup"))
            if (IsWindowVisible(popup) && !(GetWindowLongW(popup, GWL_EXSTYLE) & WS_EX_TRANSPARENT)) return popup;
        return nullptr;
    }

    // The test's buttons are the last `ours` of the bar: the windows other
    // programs showed before come first. Other programs' windows get buttons
    // on the run's bar too and come and go meanwhile, so the buttons are
    // found again on a capture right before each click. (Wine lends no
    // window's own icon to another process, and the bar's accessible
    // objects answer no IAccessible there, so neither tells the test's
    // buttons apart.)
    std::optional<Span> find_button(std::size_t index, std::size_t ours) {
        std::optional<Span> found;
        tests::wait_until(
            [&] {
                const std::optional<Screen> screen = capture();
                const std::vector<Span> spans = screen ? buttons(*screen) : std::vector<Span>{};
                if (spans.size() >= ours) found = spans[spans.size() - ours + index];
                return found.has_value();
            },
            60000, 50);
        return found;
    }
    // A real click on the test's button `index`, once; whether `done` came
    // of it. (The display is the test's own: nothing else moves the buttons
    // between the capture and the click.)
    bool click_button(std::size_t index, std::size_t ours, std::uint32_t down, std::uint32_t up,
                      const std::function<bool()>& done) {
        const std::optional<Span> span = find_button(index, ours);
        if (!span) {
            seen_ += "the button to click was not found\n";
            return false;
        }
        click(span->center(), down, up);
        if (tests::wait_until(done, 30000)) return true;
        seen_ += "the click did not act\n";
        return false;
    }
    // Whether the test's button `index` is raised now.
    bool raised_now(std::size_t index, std::size_t ours) {
        const std::optional<Screen> screen = capture();
        if (!screen) return false;
        const std::vector<Span> spans = buttons(*screen);
        return spans.size() >= ours && raised(*screen, spans[spans.size() - ours + index]);
    }

    // Waits until the program has handled the input the test sent (the
    // snapshot taken as the run ends shows its effect then): a right click
    // on the bar's far end, after that input, shows a menu only once the
    // program has come to it.
    testing::AssertionResult input_handled() {
        click(bar_rect_.right - 3, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
        return tallowix_run::wait_for(
            "a menu from the right click sent after the test's input",
            [&] {
                for (const HWND popup : tallowix_run::windows_of(run_->pid(), L"Tallowin_Popup"))
                    if (IsWindowVisible(popup) && !(GetWindowLongPtrW(popup, GWL_EXSTYLE) & WS_EX_TRANSPARENT))
                        return true;
                return false;
            },
            data_);
    }

    // A real click on the bar. Other tests may show windows meanwhile: the
    // click waits until the bar is the window at the point.
    void click(int x, std::uint32_t down, std::uint32_t up) {
        bar_rect_ = tallowix_run::rect_of(bar_);
        const POINT point{x, bar_middle()};
        EXPECT_TRUE(tests::wait_until(
            [&] {
                SetWindowPos(bar_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                return GetAncestor(WindowFromPoint(point), GA_ROOT) == bar_;
            },
            30000))
            << "another window covers the bar";
        SetCursorPos(x, bar_middle());
        seen_ += "click at " + std::to_string(x) + "," + std::to_string(bar_middle()) + "\n";
        tests::send_click(x, bar_middle(), down, up);
    }

    // Once the run ended: the snapshot's captures of a pattern, in order.
    std::vector<std::string> snapshot_lines(const std::string& pattern) {
        EXPECT_EQ(end_run(), 0u);
        std::vector<std::string> found;
        const std::regex expression(pattern);
        for (const std::string& line : tallowix_run::lines_of(tests::read_file(dir_.file("s-0.txt")))) {
            std::smatch match;
            if (std::regex_search(line, match, expression)) found.push_back(match.size() > 1 ? match[1].str() : line);
        }
        return found;
    }
    // The task buttons' labels in the snapshot (each the text line after its label).
    std::vector<std::string> snapshot_labels() {
        EXPECT_EQ(end_run(), 0u);
        std::vector<std::string> labels;
        const std::vector<std::string> lines = tallowix_run::lines_of(tests::read_file(dir_.file("s-0.txt")));
        const std::regex text(R"re(text="([^"]*)")re");
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            std::smatch match;
            if (lines[i].find("TextBlock#TaskLabelText") != std::string::npos && std::regex_search(lines[i + 1], match, text))
                labels.push_back(match[1].str());
        }
        return labels;
    }

    tallowix_run::DesktopForTallowix desktop_;
    tests::DesktopLock foreground_{tests::DesktopLock::foreground_and_input};
    tests::TempDir dir_;
    const std::string data_ = dir_.file("data");
    const std::string trace_ = dir_.file("trace.txt");
    ScopedVariable trace_variable_{L"TALLOWIN_TRACE", trace_};
    ScopedVariable debug_log_{L"TALLOWIN_DEBUG_LOG", ""};
    std::unique_ptr<tests::HelperPrograms> paths_;
    tlx::Result<tests::HelperProcess> stand_in_ = tlx::Error{"not started"};
    std::optional<tests::HelperProcess> run_;
    // The exit code of the run ended (none inside: it did not end in time).
    std::optional<std::optional<std::uint32_t>> ended_;
    // Gives up within four minutes, as every run of the program does (see
    // DesktopForTallowix): what a quiet machine does in ten seconds takes a
    // busy one a minute and more.
    std::optional<tests::TimeCap> cap_{std::in_place, run_cap_ms};
    HWND bar_ = nullptr;
    RECT bar_rect_{};
    std::size_t others_ = 0;
    // The list's width on the display and the task buttons its row holds.
    int room_ = 0;
    std::size_t fit_ = 0;
    // What the captures, clicks and foreground waits saw, for a failure.
    std::string seen_;
    int last_count_ = -2;
};

// Starts the run for a test whose windows add `ours` buttons; a test skipped
// on a crowded display ends there.
#define START(settings, ours)                           \
    do {                                                \
        ASSERT_NO_FATAL_FAILURE(start(settings, ours)); \
        if (IsSkipped()) return;                        \
    } while (false)

// The buttons of the windows opened after the start are the last ones (the
// windows other programs showed before come first).
TEST_F(TaskBarRun, WindowsOpenedAfterTheStartGetButtonsThatActOnThem) {
    START("", 3);
    const std::size_t others = others_;
    auto helper = tests::TaskWindows::start({"name=alpha;title=Alpha", "name=beta;title=Beta", "name=gamma;title=Gamma"},
                                            paths_->copy("abc"));
    ASSERT_TRUE(helper);
    const auto w = [&](const char* name) { return helper->window(name); };
    std::chrono::milliseconds took{};
    ASSERT_GE(wait_for_buttons(others + 3, &took).size(), others + 3);
    std::printf("the three buttons showed %lld ms after the windows\n", static_cast<long long>(took.count()));
    const std::size_t alpha = 0, beta = 1, gamma = 2;
    const auto foreground_is = [&](const char* name) { return [&, name] { return GetForegroundWindow() == w(name); }; };

    // A click on Beta brings it forward, and its button is the active one.
    ASSERT_TRUE(click_button(beta, 3, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, foreground_is("beta")));
    EXPECT_TRUE(tests::wait_until([&] { return !raised_now(beta, 3); }, 30000));
    EXPECT_TRUE(raised_now(alpha, 3));

    // Gamma flashes: its button takes the highlight colour until Gamma comes forward.
    PostMessageW(w("gamma"), task_windows::flash_message, 0, 0);
    const std::uint32_t highlight = system_rgb(COLOR_HIGHLIGHT);
    const auto gamma_flashes = [&] {
        const auto screen = capture();
        if (!screen) return false;
        const std::vector<Span> spans = buttons(*screen);
        return spans.size() >= 3 && screen->pixel(spans.back().right - 8, bar_middle()) == highlight;
    };
    EXPECT_TRUE(tests::wait_until(gamma_flashes, 60000, 50));
    ASSERT_TRUE(click_button(gamma, 3, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, foreground_is("gamma")));
    EXPECT_TRUE(tests::wait_until([&] { return !gamma_flashes() && !raised_now(gamma, 3); }, 60000, 50));

    // Beta: forward with one click, minimised with the next.
    ASSERT_TRUE(click_button(beta, 3, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, foreground_is("beta")));
    ASSERT_TRUE(tests::wait_until([&] { return !raised_now(beta, 3); }, 30000));
    ASSERT_TRUE(click_button(beta, 3, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP,
                             [&] { return IsIconic(w("beta")) != FALSE; }));

    // Beta closes: its button goes.
    const std::size_t before = wait_for_buttons(others + 3).size();
    helper->send(w("beta"), WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_for_buttons(before - 1).size(), before - 1);
    helper->process().terminate();
}

// Three windows opened one after another: three buttons in that order, each
// with its window's icon on the display and its title in the snapshot.
TEST_F(TaskBarRun, ButtonsShowTheWindowsIconsAndTitlesInTheOrderTheyCame) {
    START("", 3);
    const std::size_t others = others_;
    auto helper = tests::TaskWindows::start({"name=alpha;title=Alpha", "name=beta;title=Beta", "name=gamma;title=Gamma"},
                                            paths_->copy("titles"));
    ASSERT_TRUE(helper);
    const std::vector<Span> all = wait_for_buttons(others + 3);
    ASSERT_EQ(all.size(), others + 3);
    const std::optional<Screen> screen = capture();
    ASSERT_TRUE(screen);
    // The icon: colours beside the face, its bevel and the text, where the
    // button begins (a button without one shows only its face there).
    const std::vector<std::uint32_t> plain = {system_rgb(COLOR_BTNFACE), system_rgb(COLOR_BTNHIGHLIGHT),
                                              system_rgb(COLOR_BTNSHADOW), system_rgb(COLOR_3DDKSHADOW),
                                              system_rgb(COLOR_3DLIGHT), system_rgb(COLOR_BTNTEXT)};
    for (auto span = all.end() - 3; span != all.end(); ++span) {
        int coloured = 0;
        for (int y = bar_middle() - 6; y < bar_middle() + 6; ++y)
            for (int x = span->left + 4; x < span->left + 22; ++x)
                if (std::find(plain.begin(), plain.end(), screen->pixel(x, y)) == plain.end()) ++coloured;
        EXPECT_GT(coloured, 10) << "no icon on the button at " << span->left;
    }
    const std::vector<std::string> labels = snapshot_labels();
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(labels.end() - 3, labels.end()),
              (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    helper->process().terminate();
}

// Three windows of one program named "Tallowix Test Helper" in its version
// block, two of a copy without one, one more of each kind.
TEST_F(TaskBarRun, GroupsShowTheProgramsNameAndTheirCount) {
    const std::string described = paths_->copy("described", true);
    const std::string plain = paths_->copy("plaincopy");
    START(",\n  \"TaskButtonGrouping\": 2", 2);
    const std::size_t others = others_;
    tests::Program first = tests::start_program(described, 3, "title=Described");
    tests::Program second = tests::start_program(plain, 2, "title=Plain");
    ASSERT_TRUE(first.helper && second.helper);
    wait_for_grouped_buttons("group of 3, group of 2", others + 2);
    const std::vector<std::string> labels = snapshot_labels();
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(labels.end() - 2, labels.end()),
              (std::vector<std::string>{"3 Tallowix Test Helper", "2 plaincopy"}));
}

// The room the tests reckon with: as many windows as they take the row to
// hold all show on it, and one more makes the list scroll (half-width
// buttons, and only the first row on the display).
TEST_F(TaskBarRun, TheRowHoldsAsManyButtonsAsTheTestsReckon) {
    START("", 1);
    // The task buttons the bar shows already (the Start button aside) and
    // windows for the rest of the row.
    const std::size_t fill = fit_ - (others_ - 1);
    tests::Program program = tests::start_program(paths_->copy("fill"), static_cast<int>(fill));
    ASSERT_TRUE(program.helper);
    const std::vector<Span> full = wait_for_buttons(others_ + fill);
    ASSERT_EQ(full.size(), others_ + fill) << fill << " windows on a list of " << room_ << " px";
    EXPECT_GE(full[1].right - full[1].left + 3, smallest_button);

    tests::Program one_more = tests::start_program(paths_->copy("onemore"), 1);
    ASSERT_TRUE(one_more.helper);
    std::vector<Span> row;
    EXPECT_TRUE(tests::wait_until(
        [&] {
            const std::optional<Screen> screen = capture();
            row = screen ? buttons(*screen) : std::vector<Span>{};
            return row.size() > 2 && row[2].left - row[1].left == 82;
        },
        60000, 50))
        << "the bar shows " << row.size() << " buttons";
    EXPECT_LT(row.size(), others_ + fill + 1);
}

// Twelve windows on a one-row bar share its width.
TEST_F(TaskBarRun, TwelveButtonsShareTheBar) {
    START("", 12);
    const std::size_t others = others_;
    tests::Program program = tests::start_program(paths_->copy("twelve"), 12);
    ASSERT_TRUE(program.helper);
    ASSERT_EQ(wait_for_buttons(others + 12).size(), others + 12);
    const std::vector<std::string> viewer = snapshot_lines(R"(ScrollViewer#TasksScrollViewer bounds=\([^ ]+ ([0-9.]+)x)");
    const std::vector<std::string> widths = snapshot_lines(R"(Tallowin\.Controls\.TaskButton bounds=\([^ ]+ ([0-9.]+)x)");
    ASSERT_EQ(viewer.size(), 1u);
    ASSERT_GE(widths.size(), 12u);
    const double room = std::stod(viewer[0]);
    // What the test took for the list's width on the display: never more
    // than it is (a test would count on a row that scrolls), nor much less
    // (tests would be skipped on a display that is not crowded).
    EXPECT_LE(room_, room);
    EXPECT_GE(room_, room - 8);
    const double count = static_cast<double>(widths.size());
    // Buttons of at most 163 (160 and 3 apart), at least 48, else half of 163
    // (and the list scrolls).
    const double fit = room / count;
    const double each = fit > 163 ? 163 : fit < 48 ? 82 : std::floor(fit);
    double sum = 0;
    for (const std::string& width : widths) {
        const double w = std::stod(width);
        EXPECT_TRUE(w == each || (fit >= 48 && fit <= 163 && w == each + 1)) << w << " of " << room;
        sum += w;
    }
    if (fit >= 48 && fit <= 163) {
        EXPECT_EQ(sum, std::floor(room));
    }
}

// A middle click closes a window (the setting 2) and, with Shift, starts
// its program again; a group is never closed.
TEST_F(TaskBarRun, AMiddleClickClosesOrStartsAnother) {
    const std::string solo = paths_->copy("solo");
    const std::string pair = paths_->copy("pair");
    START(",\n  \"TaskMiddleClickAction\": 2,\n  \"TaskButtonGrouping\": 2", 3);
    const std::size_t others = others_;
    tests::Program one = tests::start_program(solo, 1);
    tests::Program two = tests::start_program(pair, 2);
    ASSERT_TRUE(one.helper && two.helper);
    ASSERT_GE(wait_for_grouped_buttons(window_button(one[0]) + ", group of 2", others + 2).size(), others + 2);
    const std::size_t solo_button = 0, pair_button = 1;

    // The group of two: neither window is closed (once the pair's program
    // has handled what was posted to it).
    ASSERT_TRUE(click_button(pair_button, 2, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP,
                             [&] { return two.helper->wait_for_posted_messages(two[0]); }));
    EXPECT_EQ(two.helper->received(two[0], SC_CLOSE) + two.helper->received(two[1], SC_CLOSE), 0);

    // Shift: another copy of the pair's program starts, with its window.
    // Wine gives the key's state only to the thread that has the keyboard:
    // the bar takes it first, as a person's earlier click on it would.
    const auto again = [] { return FindWindowW(L"TallowixTaskWindow", L"again") != nullptr; };
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        const std::optional<Span> span = find_button(pair_button, 2);
        ASSERT_TRUE(span);
        SetForegroundWindow(bar_);
        EXPECT_TRUE(foreground_becomes(bar_));
        INPUT shift[1] = {};
        shift[0].type = INPUT_KEYBOARD;
        shift[0].ki.wVk = VK_SHIFT;
        SendInput(1, shift, sizeof(INPUT));
        click(span->center(), MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP);
        shift[0].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(1, shift, sizeof(INPUT));
        started = tests::wait_until(again, attempt < 2 ? 15000 : 30000);
        if (!started) seen_ += "no copy started\n";
    }
    EXPECT_TRUE(started);
    if (HWND copy = FindWindowW(L"TallowixTaskWindow", L"again")) PostMessageW(copy, WM_CLOSE, 0, 0);

    // The solo window gets SC_CLOSE and closes, and its program ends (the
    // copy's button, last, is gone once the copy's window closed).
    EXPECT_TRUE(tests::wait_until([] { return FindWindowW(L"TallowixTaskWindow", L"again") == nullptr; }, 30000));
    EXPECT_TRUE(click_button(solo_button, 2, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP,
                             [&] { return one.helper->process().wait_exit(0).has_value(); }));
}

// A right click on the button of a maximised window opens its menu in a
// window of the program's; a click on the button closes it again. (What the
// menu offers for a maximised window: TaskMenu.AMaximizedWindowsMenu...)
TEST_F(TaskBarRun, ARightClickOpensTheWindowsMenu) {
    START("", 1);
    const std::size_t others = others_;
    auto helper = tests::TaskWindows::start({"name=big;title=Big;maximized"}, paths_->copy("menu"));
    ASSERT_TRUE(helper);
    ASSERT_GE(wait_for_buttons(others + 1).size(), others + 1);
    ASSERT_TRUE(click_button(0, 1, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, [&] { return shown_popup() != nullptr; }));
    const std::optional<Span> span = find_button(0, 1);
    ASSERT_TRUE(span);
    click(span->center(), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(tests::wait_until([&] { return shown_popup() == nullptr; }, 30000));
    helper->process().terminate();
}

// A click on a group lists its windows above the bar; an entry brings its
// window forward; a click on the group while the list is open closes it
// without opening it again.
TEST_F(TaskBarRun, AClickOnAGroupListsItsWindows) {
    START(",\n  \"TaskButtonGrouping\": 2", 1);
    const std::size_t others = others_;
    auto helper = tests::TaskWindows::start({"name=first;title=First", "name=second;title=Second"},
                                            paths_->copy("listed"));
    ASSERT_TRUE(helper);
    ASSERT_GE(wait_for_grouped_buttons("group of 2", others + 1).size(), others + 1);
    // Found once, then clicked twice in a row: a capture in between starts
    // another program, which may take the activation and so close the list
    // before the second click.
    const std::optional<Span> span = find_button(0, 1);
    ASSERT_TRUE(span);
    click(span->center(), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(tests::wait_until([&] { return shown_popup() != nullptr; }, 30000));

    // The group's button again: the list closes and stays closed.
    click(span->center(), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(tests::wait_until([&] { return shown_popup() == nullptr; }, 30000));
    for (int i = 0; i < 3; ++i) {
        capture();
        EXPECT_FALSE(shown_popup()) << "opened again";
    }

    // Opened again after a while: the second entry (the lower half of the
    // list) brings the second window forward.
    ASSERT_TRUE(click_button(0, 1, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, [&] { return shown_popup() != nullptr; }));
    const HWND popup = shown_popup();
    const RECT list = tallowix_run::rect_of(popup);
    const POINT entry{(list.left + list.right) / 2, list.top + (list.bottom - list.top) * 3 / 4};
    seen_ += "the list at " + std::to_string(list.left) + "," + std::to_string(list.top) + "," +
             std::to_string(list.right) + "," + std::to_string(list.bottom) + ", its second entry shows " +
             describe(WindowFromPoint(entry)) + "\n";
    tests::send_click(entry.x, entry.y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(foreground_becomes(helper->window("second")));
    helper->process().terminate();
}

// A real drag of the first of three buttons past the third: the order the
// program shows (and keeps) is the second, the third, the first.
TEST_F(TaskBarRun, DraggingAButtonPastAnotherReordersThem) {
    START("", 3);
    const std::size_t others = others_;
    auto helper = tests::TaskWindows::start({"name=a;title=A", "name=b;title=B", "name=c;title=C"},
                                            paths_->copy("dragged"));
    ASSERT_TRUE(helper);
    ASSERT_GE(wait_for_buttons(others + 3).size(), others + 3);
    const std::optional<Span> a = find_button(0, 3);
    const std::optional<Span> c = find_button(2, 3);
    ASSERT_TRUE(a && c);
    click(a->center(), 0, 0);  // the pointer there, the bar on top
    const int y = bar_middle();
    tests::send_mouse(a->center(), y, MOUSEEVENTF_LEFTDOWN);
    for (int x = a->center(); x < c->right - 4; x += 8) tests::send_mouse(x, y, 0);
    tests::send_mouse(c->right - 4, y, 0);
    tests::send_mouse(c->right - 4, y, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(input_handled());
    const std::vector<std::string> labels = snapshot_labels();
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(labels.end() - 3, labels.end()), (std::vector<std::string>{"B", "C", "A"}));
    helper->process().terminate();
}

// Another program drags a file over a task button with OLE: the bar takes
// nothing (DROPEFFECT_NONE), and the drag resting there brings the
// button's window forward.
TEST_F(TaskBarRun, AFileDraggedOverAButtonIsRefusedAndBringsItsWindowForward) {
    START("", 2);
    const std::size_t others = others_;
    auto helper = tests::TaskWindows::start({"name=target;title=Target", "name=other;title=Other"},
                                            paths_->copy("droptarget"));
    ASSERT_TRUE(helper);
    ASSERT_GE(wait_for_buttons(others + 2).size(), others + 2);
    SetForegroundWindow(helper->window("other"));
    ASSERT_TRUE(foreground_becomes(helper->window("other")));
    const std::string file = dir_.file("dragged.txt");
    ASSERT_TRUE(tests::write_file(file, "x"));
    const std::optional<Span> span = find_button(0, 2);
    ASSERT_TRUE(span);
    click(span->center(), 0, 0);  // the bar on top, the pointer there
    char target[32];
    std::snprintf(target, sizeof target, "%#llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(helper->window("target"))));
    auto drag = tests::HelperProcess::start_serving(
        "ole_drop_source", {"--x", std::to_string(span->center()), "--y", std::to_string(bar_middle()), "--effects",
                            "7", "--file", file, "--until-foreground", target});
    ASSERT_TRUE(drag) << drag.error().message;
    EXPECT_EQ(drag->number("effect"), 0u);
    EXPECT_EQ(drag->value("foreground"), std::optional<std::string>("1")) << "the window came forward";
    helper->process().terminate();
}

}  // namespace

#undef START
