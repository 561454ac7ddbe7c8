// The resident memory of Tallowix.exe at rest and after churn, beside the
// floor measured in the same run (a Direct2D window of the bar's size with
// a row of 20 titles, in a process of this benchmark: memory_runs.h). Each
// run starts the bar with 20 windows of another program and
// - reads it 60 s after its bar was filled, with nothing happening: the
//   goal is at most 45 MB above the floor read then (medians);
// - then churns: every 250 ms one of the 20 windows is closed and a new one
//   opened (the shell told of both, as Windows' shell hook tells the bar),
//   and 5 tray icons of another process change their tips every 100 ms;
//   the floor draws as the bar does: for each of the two shell messages it
//   draws its whole row of titles again in one frame (the titles move one
//   place, as the bar's buttons do when one goes), so the graphics memory
//   that drawing makes grow (under Wine: Mesa's software rasteriser's
//   threads and the Direct3D command stream's buffers) grows in both;
// - reads both again once the churn has ended and the bar had 20 s to
//   settle: the goals are at most 45 MB above the floor read then, and,
//   less what the floor grew by through the churn, at most 10% above the
//   bar's reading at 60 s (medians). The plain ratio is printed beside it.
// The churn lasts 150 s by default ("--churn-seconds N" changes it; the
// figures say how long it ran and how many frames the floor drew; "--churn
// windows" or "--churn tray" churns only the one, "--runs N" sets the runs,
// 3 by default); the resident set is printed every 30 s of churn with the
// windows replaced so far, to show growth per event.
//
// The memory is the host's resident set of the whole process (VmRSS in
// /proc, read through Wine's drive Z:), the largest of a few readings. The
// timeline of the first 60 s of each run is printed every 5 s.
//
// Run as "--floor NAME" it is the floor; as "--windows NAME" the other
// program's windows (bench/other_windows.h); as "--tray <tray window>
// <parent pid>" the owner of the 5 tray icons, until WM_QUIT or the parent's
// end. Every wait has a limit of two minutes; one that runs out ends the
// benchmark with what it waited for.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "base/paths.h"
#include "base/text.h"
#include "memory_runs.h"
#include "notify_icons.h"
#include "other_windows.h"
#include "shell/tray/tray.h"
#include "tallowix_runs.h"

namespace {

constexpr int default_runs = 3;
constexpr int default_churn_seconds = 150;
constexpr int start_windows = 20;
constexpr int tray_icons = 5;
constexpr DWORD window_period_ms = 250;
constexpr DWORD tip_period_ms = 100;
constexpr DWORD rest_ms = 60000;
constexpr DWORD settle_ms = 20000;
constexpr DWORD wait_limit_ms = 120000;
constexpr double above_floor_goal_mb = 45;
constexpr double after_churn_goal = 1.10;

// A window of the process with that class, shown or not, or null.
HWND window_of(DWORD pid, const wchar_t* class_name) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, class_name, nullptr))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid) return window;
    }
    return nullptr;
}

// ---- the tray icons' owner ----

void send_notify(HWND tray_window, HWND owner, const std::vector<std::uint8_t>& bytes) {
    COPYDATASTRUCT copy{1, static_cast<DWORD>(bytes.size()), const_cast<std::uint8_t*>(bytes.data())};
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(tray_window, WM_COPYDATA, reinterpret_cast<WPARAM>(owner), reinterpret_cast<LPARAM>(&copy),
                        SMTO_NORMAL, wait_limit_ms, &answer);
}

// The tip of an icon after so many changes (ASCII).
std::u16string tip_text(std::uint64_t change, std::uint32_t uid) {
    const std::string text = "Tip " + std::to_string(change) + " of icon " + std::to_string(uid);
    return std::u16string(text.begin(), text.end());
}

// Adds the icons, changes each one's tip every 100 ms until WM_QUIT or the
// parent's end, and deletes them.
int tray_main(HWND tray_window, DWORD parent_pid) {
    const HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parent_pid);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    const HWND owner = bench::make_owner_window(L"TallowixMemoryTrayOwner");
    std::vector<HICON> icons;
    for (std::uint32_t uid = 1; uid <= tray_icons; ++uid) {
        icons.push_back(bench::one_colour_icon(0x204060u * uid));
        send_notify(tray_window, owner, bench::notify_message(tray::nim_add, owner, uid, u"Tray icon", icons.back()));
    }
    for (std::uint64_t change = 0;; ++change) {
        const DWORD woke = MsgWaitForMultipleObjects(parent ? 1 : 0, &parent, FALSE, tip_period_ms, QS_ALLINPUT);
        if (parent && woke == WAIT_OBJECT_0) break;
        bool quit = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) quit = true;
            DispatchMessageW(&msg);
        }
        if (quit) break;
        for (std::uint32_t uid = 1; uid <= tray_icons; ++uid)
            send_notify(tray_window, owner,
                        bench::notify_message(tray::nim_modify, owner, uid, tip_text(change, uid),
                                       nullptr));
    }
    for (std::uint32_t uid = 1; uid <= tray_icons; ++uid)
        send_notify(tray_window, owner, bench::notify_message(tray::nim_delete, owner, uid, u"", nullptr));
    DestroyWindow(owner);
    for (HICON icon : icons) DestroyIcon(icon);
    return 0;
}

// ---- the benchmark ----

struct Readings {
    std::vector<double> floors, fresh, rested, churned;
    // The floor read with the bar at 60 s and after the churn.
    std::vector<double> floors_rested, floors_churned;
};

class Run {
public:
    Run(bench::OtherWindows& others, const std::string& token, const std::string& work, int churn_seconds,
        const std::string& churned)
        : others_(others), token_(token), work_(work), churn_seconds_(churn_seconds),
          churn_windows_(churned != "tray"), churn_tray_(churned != "windows") {}

    const std::string& failure() const { return failure_; }

    void measure(int run, Readings& readings) {
        const std::string name = token_ + "-" + std::to_string(run);
        const std::string data = paths::join(work_, name + "-bar");
        const std::string trace = paths::join(work_, "trace.txt");
        bench::seed_data_folder(data);
        while (windows_.size() < start_windows) windows_.push_back(others_.open());
        DeleteFileW(tlx::to_wide(trace).c_str());
        floor_ = bench::spawn(paths::exe_path(), "--floor " + name + "-floor");
        SetEnvironmentVariableW(L"TALLOWIN_TRACE", tlx::to_wide(trace).c_str());
        bar_ = bench::spawn(bench::tallowix_exe(), "--exit-after 3600 --data-dir \"" + data + "\"");
        SetEnvironmentVariableW(L"TALLOWIN_TRACE", nullptr);
        if (!floor_ || !bar_) return fail("a program could not be started");
        if (!bench::wait_for([&] { return bench::shown_window_of(floor_->id, L"TallowixMemoryFloor"); },
                             wait_limit_ms))
            return fail("the floor's window to be shown");
        if (!bench::wait_for_milestone(trace, "startup: bar filled", wait_limit_ms))
            return fail("the bar to report \"startup: bar filled\"");
        const ULONGLONG filled = GetTickCount64();
        const auto floor = bench::resident_mb(name + "-floor"), fresh = bench::resident_mb(name + "-bar");
        if (!floor || !fresh) return fail("the resident memory to be read from the host's /proc (not under Wine?)");
        std::printf("run %d: floor %.1f MB; the bar: filled %.1f MB", run + 1, *floor, *fresh);
        for (ULONGLONG at = 5000; at <= rest_ms; at += 5000) {
            while (GetTickCount64() - filled < at) Sleep(50);
            const auto mb = bench::resident_mb(name + "-bar");
            if (!mb) return fail("the bar's resident memory (did it end?)");
            std::printf(", %llu s %.1f", at / 1000, *mb);
            std::fflush(stdout);
            if (at == rest_ms) {
                const auto floor_rested = bench::resident_mb(name + "-floor");
                if (!floor_rested) return fail("the floor's resident memory (did it end?)");
                readings.floors.push_back(*floor);
                readings.floors_rested.push_back(*floor_rested);
                readings.fresh.push_back(*fresh);
                readings.rested.push_back(*mb);
            }
        }
        std::printf("\n");
        churn(name, readings);
    }

    ~Run() {
        if (tray_.handle) bench::end_process(tray_);
        for (auto* p : {&bar_, &floor_})
            if (*p) bench::end_process(**p);
        for (HWND window : windows_) others_.close(window);
    }

private:
    void fail(const std::string& waited_for) {
        failure_ = "stuck waiting for " + waited_for;
    }

    // Tells the bar of the window as the shell does, and has the floor draw
    // its row again.
    void announce(UINT code, HWND window) {
        static const UINT shellhook = RegisterWindowMessageW(L"SHELLHOOK");
        PostMessageW(hook_, shellhook, code, reinterpret_cast<LPARAM>(window));
        PostMessageW(floor_control_, bench::floor_draw_message, ++floor_draws_, 0);
    }

    std::uint64_t floor_frames() const {
        DWORD_PTR frames = 0;
        SendMessageTimeoutW(floor_control_, bench::floor_frames_message, 0, 0, SMTO_NORMAL, wait_limit_ms, &frames);
        return frames;
    }

    void churn(const std::string& name, Readings& readings) {
        hook_ = window_of(bar_->id, L"TallowinTasksService");
        const HWND tray_window = window_of(bar_->id, L"Shell_TrayWnd");
        if (!hook_ || !tray_window) return fail("the bar's tasks service and tray windows");
        floor_control_ = bench::floor_control(name + "-floor");
        if (!floor_control_) return fail("the floor's control window");
        const std::uint64_t floor_frames_before = floor_frames();
        if (churn_tray_) {
            const auto tray =
                bench::spawn(paths::exe_path(), "--tray " + std::to_string(reinterpret_cast<std::uintptr_t>(tray_window)) +
                                                    " " + std::to_string(GetCurrentProcessId()));
            if (!tray) return fail("the tray icons' owner to start");
            tray_ = *tray;
        }
        std::printf("  churn:");
        const ULONGLONG start = GetTickCount64();
        std::uint64_t replaced = 0;
        for (ULONGLONG next = 0; next < static_cast<ULONGLONG>(churn_seconds_) * 1000; next += window_period_ms) {
            while (GetTickCount64() - start < next) Sleep(10);
            if (churn_windows_) {
                const HWND gone = windows_.front();
                windows_.pop_front();
                others_.close(gone);
                announce(2, gone);  // HSHELL_WINDOWDESTROYED
                windows_.push_back(others_.open());
                announce(1, windows_.back());  // HSHELL_WINDOWCREATED
                ++replaced;
            }
            if (next % 30000 == 0 && next > 0) {
                const auto mb = bench::resident_mb(name + "-bar");
                std::printf(" %llu windows %.1f MB,", static_cast<unsigned long long>(replaced), mb.value_or(-1));
                std::fflush(stdout);
            }
        }
        if (tray_.handle) bench::end_process(tray_);
        tray_ = {};
        Sleep(settle_ms);  // the bar settles: nothing to wait for but its own passes
        const auto after = bench::resident_mb(name + "-bar");
        if (!after) return fail("the bar's resident memory after the churn (did it end?)");
        const auto floor_after = bench::resident_mb(name + "-floor");
        if (!floor_after) return fail("the floor's resident memory after the churn (did it end?)");
        const unsigned long long tips = churn_tray_ ? churn_seconds_ * 1000ull / tip_period_ms * tray_icons : 0;
        std::printf(" after %d s of churn (%llu windows replaced, about %llu tips changed): %.1f MB; "
                    "the floor drew %llu frames in it and holds %.1f MB\n",
                    churn_seconds_, static_cast<unsigned long long>(replaced), tips, *after,
                    static_cast<unsigned long long>(floor_frames() - floor_frames_before), *floor_after);
        std::fflush(stdout);
        readings.churned.push_back(*after);
        readings.floors_churned.push_back(*floor_after);
    }

    bench::OtherWindows& others_;
    std::string token_, work_;
    int churn_seconds_;
    bool churn_windows_, churn_tray_;
    std::optional<bench::Process> floor_, bar_;
    bench::Process tray_{};
    HWND hook_ = nullptr;
    HWND floor_control_ = nullptr;
    WPARAM floor_draws_ = 0;
    std::deque<HWND> windows_;
    std::string failure_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--floor") return bench::floor_process(argv[2]);
    if (argc > 2 && std::string(argv[1]) == "--windows") return bench::windows_process(argv[2]);
    if (argc > 3 && std::string(argv[1]) == "--tray")
        return tray_main(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10))),
                         static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
    int churn_seconds = default_churn_seconds, runs = default_runs;
    std::string churn_kind = "both";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--churn-seconds") churn_seconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--churn") churn_kind = argv[i + 1];
    }

    bench::Goals goals("memory_churn");
    const std::string work = bench::work_folder("memory-churn-bench");
    const std::string token = "memory-churn-" + std::to_string(GetCurrentProcessId());
    bench::OtherWindows others;
    if (!others.ready()) {
        std::printf("the other program's windows could not be made\n");
        goals.not_measured("the bar 60 s after start above the floor (median)", above_floor_goal_mb, " MB");
        return goals.exit_code();
    }
    Readings readings;
    std::string failure;
    for (int run = 0; run < runs && failure.empty(); ++run) {
        Run measured(others, token, work, churn_seconds, churn_kind);
        measured.measure(run, readings);
        failure = measured.failure();
    }
    if (!failure.empty() || readings.churned.empty()) {
        std::printf("%s\n", failure.c_str());
        goals.not_measured("the bar 60 s after start above the floor (median)", above_floor_goal_mb, " MB");
        return goals.exit_code();
    }
    std::vector<double> rested_over, churned_over, churned_ratio, churned_raw_ratio, floor_growth;
    for (std::size_t i = 0; i < readings.churned.size(); ++i) {
        rested_over.push_back(readings.rested[i] - readings.floors_rested[i]);
        churned_over.push_back(readings.churned[i] - readings.floors_churned[i]);
        floor_growth.push_back(readings.floors_churned[i] - readings.floors_rested[i]);
        churned_ratio.push_back((readings.churned[i] - floor_growth.back()) / readings.rested[i]);
        churned_raw_ratio.push_back(readings.churned[i] / readings.rested[i]);
    }
    const bench::Megabytes floor = bench::megabytes(readings.floors);
    bench::print_mb("floor: a Direct2D window of the bar's size", floor, nullptr, "");
    bench::print_mb("floor, with the bar 60 s after start", bench::megabytes(readings.floors_rested), nullptr, "");
    bench::print_mb("floor, after drawing through the churn", bench::megabytes(readings.floors_churned), nullptr, "");
    bench::print_mb("Tallowix.exe, bar filled, 20 windows", bench::megabytes(readings.fresh), &floor,
                    "the Direct2D window");
    bench::print_mb("Tallowix.exe, 60 s later", bench::megabytes(readings.rested), &floor, "the Direct2D window");
    const std::string churned_name = "Tallowix.exe, " + std::to_string(churn_seconds) + " s of churn later";
    bench::print_mb(churned_name, bench::megabytes(readings.churned), &floor, "the Direct2D window");
    const bench::Megabytes rested = bench::megabytes(rested_over), churned = bench::megabytes(churned_over);
    bench::print_mb("60 s after start, above the floor", rested, nullptr, "");
    bench::print_mb("after the churn, above the floor after it", churned, nullptr, "");
    bench::print_mb("the floor's growth from drawing through the churn", bench::megabytes(floor_growth), nullptr, "");
    bench::Figure ratio, raw_ratio;
    bench::summarise(churned_ratio, ratio);
    bench::summarise(churned_raw_ratio, raw_ratio);
    std::printf("%-52s min %8.3fx     median %8.3fx\n", "after the churn, to 60 s after start", raw_ratio.min_seconds,
                raw_ratio.median_seconds);
    std::printf("%-52s min %8.3fx     median %8.3fx\n", "the same, less the floor's growth", ratio.min_seconds,
                ratio.median_seconds);
    goals.at_most("the bar 60 s after start above the floor (median)", rested.median, above_floor_goal_mb, " MB");
    goals.at_most("the bar after " + std::to_string(churn_seconds) + " s of churn above the floor (median)",
                  churned.median, above_floor_goal_mb, " MB");
    goals.at_most("the bar after the churn, less the floor's growth, to 60 s after start (median)",
                  ratio.median_seconds, after_churn_goal);
    return goals.exit_code();
}
