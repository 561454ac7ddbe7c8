/*
 * Holds the out-of-line members of the start-up records: the hotkey shutdown, which disarms the
 * hook's switches and callbacks before telling the hotkey thread to quit, and the lookup of the
 * Explorer helper through the appbar manager.
 */
#include "app/core/app_records.h"

#include <windows.h>

#include "app/core/hotkeys.h"
#include "settings/store.h"
#include "shell/appbars/appbar.h"

void HotkeyManager::stop() {
    hotkeys::catch_win_number = false;
    hotkeys::catch_desktop_keys = false;
    hotkeys::catch_win_b_t = false;
    taskbar_keys::keyboard_mode_active.end();
    hotkeys::swallowed_keys = 0;
    hotkeys::set_thread_callbacks(nullptr);
    if (hook_thread_id != 0) PostThreadMessageW(hook_thread_id, WM_QUIT, 0, 0);
    hook_thread_id = 0;
    if (settings_token) zq_settings::unsubscribe(*settings_token);
    settings_token.reset();
}

std::shared_ptr<ExplorerHelper> AppServices::explorer() const {
    return appbars ? appbars->explorer_helper() : nullptr;
}
