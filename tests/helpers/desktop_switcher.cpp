// Runs the program's virtual desktops alone, as Tallowix.exe runs them, over
// the windows it is given, and switches from desktop to desktop without
// pause until it is killed.
//   --data-dir <folder>  the data folder: its settings.json, the journal
//   --window <0x hwnd>   a window for its tasks service (repeatable)
//   --interval <ms>      between two switches (default 15)
// Reports: pid, tracked (the windows it tracks once the feature is on).

#include "helper_common.h"

#include "app/desktops/virtual_desktops.h"
#include "base/paths.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "shell/tasks/tasks.h"

int wmain() {
    const helper::Args args = helper::parse_args();
    paths::set_data_folder_override(args.option("--data-dir"));
    dispatcher::window();
    zq_settings::init();

    // A service that is not started lists only the windows given to it.
    const auto tasks = TasksService::create();
    for (std::size_t i = 0; i + 1 < args.rest.size(); ++i)
        if (args.rest[i] == "--window")
            tasks->add_window(reinterpret_cast<HWND>(std::stoull(args.rest[i + 1], nullptr, 16)),
                              ApplicationWindowState::Inactive, false);
    const auto desktops = virtual_desktops::VirtualDesktops::create(tasks);
    const auto interval = static_cast<std::uint32_t>(std::stoul(args.option("--interval", "15")));
    dispatcher::set_timer(interval, true, [desktops] {
        desktops->switch_to((desktops->current() + 1) % virtual_desktops::desktop_count(), false, nullptr);
    });
    helper::report_ready(args, {{"pid", std::to_string(GetCurrentProcessId())},
                                {"tracked", std::to_string(desktops->tracked_count())}});
    return helper::run_message_loop();
}
