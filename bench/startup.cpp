// The time from starting Tallowix.exe to "startup: bar filled" (its bar
// open in the System look, the work its Loaded handlers started done and
// drawn: the task buttons of the windows already open), with its phases
// from the start-up trace, against a floor measured in the same run: a
// process of this program that starts, initialises OLE and makes the
// thread's Direct2D device, which every run of the program must do too.
//
// Each run spawns a fresh process ("--exit-after 0", a data folder of its
// own) and reads the milestones it traced; the times are milliseconds of the
// system's precise clock, as the trace writes them.
//
// Beside the bar's phase ("startup: window manager" to "startup: bar
// filled") it prints, measured in this process in the same run, the time to
// parse the bytes of the taskbar's view and of the "System" theme alone:
// the markup every bar is built from, before any element exists.
//
// The goal: the spawn to the bar filled within 3 times the floor (medians):
// the program's own start-up at most twice what its graphics take to start.

#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/presentation/app_types.h"
#include "bench.h"
#include "tallowix_runs.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/store.h"
#include "xaml/markup/node.h"
#include "xaml/render/device.h"
#include "xaml/styling/asset_store.h"

namespace {

constexpr int runs = 9;
constexpr const char* floor_milestone = "floor: device";
constexpr double total_goal = 3.0;

int floor_process() {
    (void)OleInitialize(nullptr);
    {
        const render::ThreadGraphics graphics;
        const auto renderer = render::Renderer::current();
        bench::keep(renderer);
        logging::trace(floor_milestone);
    }
    return 0;
}

// The embedded file's text without its byte-order mark; empty when the
// table has no such file.
std::string_view embedded_text(std::span<const assets::EmbeddedFile> table, std::string_view name) {
    for (const assets::EmbeddedFile& file : table) {
        if (file.name != name) continue;
        std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
        if (text.starts_with(tlx::utf8_bom)) text.remove_prefix(tlx::utf8_bom.size());
        return text;
    }
    return {};
}

// The view's and the theme's bytes parsed alone, with the program's XAML
// vocabulary known (as it is when a bar opens); none when either is missing.
std::optional<bench::Figure> parse_view_and_theme(const std::string& work) {
    zq_settings::init(paths::join(work, "parse-settings.json"));
    app_types::register_all();
    const std::string_view view = embedded_text(app_types::embedded_views(), "Taskbar.xaml");
    const std::string_view theme = embedded_text(assets::embedded_table(), "Themes/System.xaml");
    if (view.empty() || theme.empty()) return std::nullopt;
    const auto parse = [](std::string_view text) {
        auto parsed = node::parse_xaml(text);
        bench::keep(parsed);
        return parsed && parsed->diagnostics.empty();
    };
    if (!parse(view) || !parse(theme)) return std::nullopt;
    bench::run("parse Taskbar.xaml alone", [&] { parse(view); }, static_cast<double>(view.size()));
    bench::run("parse Themes/System.xaml alone", [&] { parse(theme); }, static_cast<double>(theme.size()));
    return bench::run("parse both", [&] {
        parse(view);
        parse(theme);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--floor") return floor_process();

    const std::string tallowix = bench::tallowix_exe();
    const std::string work = bench::work_folder("startup-bench");
    const std::string trace = paths::join(work, "trace.txt");

    // Phases: from the spawn (or the milestone before) to each milestone.
    const std::vector<std::string> phases = {"tray: start",        "tray: initialized",
                                             "tasks: start",       "tasks: initialized",
                                             "startup: window manager", "startup: taskbars open",
                                             "startup: bar filled"};
    std::map<std::string, std::vector<double>> phase_times;
    std::vector<double> totals, floors, bar_phases;
    for (int run = 0; run < runs; ++run) {
        // The two in turns, so that a slow moment of the machine weighs on both.
        if (const auto started = bench::spawn_traced(paths::exe_path(), "--floor", trace)) {
            const auto times = bench::read_trace(trace);
            if (const auto at = times.find(floor_milestone); at != times.end()) floors.push_back(at->second - *started);
        }
        const std::string data = paths::join(work, "data" + std::to_string(run));
        bench::seed_data_folder(data);
        const auto started = bench::spawn_traced(tallowix, "--exit-after 0 --data-dir \"" + data + "\"", trace);
        if (!started) {
            std::printf("Tallowix.exe could not be started from %s\n", tallowix.c_str());
            return 1;
        }
        const auto times = bench::read_trace(trace);
        double previous = *started;
        bool complete = true;
        for (const auto& phase : phases) {
            const auto at = times.find(phase);
            if (at == times.end()) {
                complete = false;
                break;
            }
            phase_times[phase].push_back(at->second - previous);
            previous = at->second;
        }
        if (complete) {
            totals.push_back(previous - *started);
            bar_phases.push_back(times.at("startup: bar filled") - times.at("startup: window manager"));
        }
    }
    bench::Goals goals("startup");
    if (totals.empty() || floors.empty()) {
        std::printf("no complete trace\n");
        goals.not_measured("spawn to the bar filled, to the floor", total_goal);
        return goals.exit_code();
    }

    const bench::Figure floor = bench::figure_of_ms(floors);
    bench::print("floor: spawn to Direct2D device", floor, {});
    std::string previous = "spawn";
    for (const auto& phase : phases) {
        bench::print("  " + previous + " -> " + phase, bench::figure_of_ms(phase_times[phase]), {});
        previous = phase;
    }
    bench::Options against_floor;
    against_floor.floor = &floor;
    const bench::Figure total = bench::figure_of_ms(totals);
    bench::print("spawn to \"startup: bar filled\"", total, against_floor);

    // The bar's phase against the parse of the markup it is built from.
    const std::optional<bench::Figure> parse = parse_view_and_theme(work);
    if (parse) {
        bench::Options against_parse;
        against_parse.floor = &*parse;
        bench::print("bar phase: window manager -> bar filled", bench::figure_of_ms(bar_phases), against_parse);
    } else {
        std::printf("the taskbar's view or the System theme is missing or does not parse cleanly\n");
    }
    goals.ratio_at_most("spawn to the bar filled, to spawn to the Direct2D device", total, floor, total_goal);
    return goals.exit_code();
}
