/*
 * Runs the manual recovery behind the instance mutex. Recovery files are taken over from the other
 * data folder first, so the appbar record and the journal read afterwards include them. Recorded
 * appbars are removed, Explorer's taskbar is given back, and hidden windows are recovered.
 */
#include "app/core/restore_mode.h"

#include <windows.h>

#include "app/core/recovery_files.h"
#include "app/desktops/journal.h"
#include "app/presentation/message_box.h"
#include "base/paths.h"
#include "shell/appbars/appbar_record.h"
#include "shell/tray/explorer.h"

namespace restore_mode {

Steps real_steps() {
    Steps steps;
    steps.take_mutex = [] { return app::take_instance_mutex(); };
    steps.show_running_message = [] {
        message_box::show(nullptr, running_text, "Tallowix", MB_ICONINFORMATION | MB_OK);
    };
    steps.take_over_recovery_files = [] { portable::take_over_recovery_files(); };
    steps.remove_recorded_appbars = [] {
        (void)appbar::remove_recorded_registrations(paths::data_file_path(appbar::record_file_name));
    };
    steps.restore_explorer_taskbar = [] { return explorer::restore_explorer_taskbar(); };
    steps.recover_hidden_windows = [](std::uint32_t milliseconds) {
        return virtual_desktops::recover_hidden_windows(milliseconds);
    };
    return steps;
}

int run(const Steps& steps) {
    auto mutex = steps.take_mutex();
    if (!mutex) {
        steps.show_running_message();
        return 1;
    }
    steps.take_over_recovery_files();
    steps.remove_recorded_appbars();
    const bool restored = steps.restore_explorer_taskbar();
    // Three seconds of waiting allowed for the hidden windows to come back.
    const std::size_t still_hidden = steps.recover_hidden_windows(3000);
    // Released before returning so a new instance can take the mutex.
    mutex->close();
    // For example, a restored taskbar with one window still hidden gives 2.
    return restored && still_hidden == 0 ? 0 : 2;
}

}  // namespace restore_mode
