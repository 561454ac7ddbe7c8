#pragma once
// A settings store of the calling thread, in a folder of its own, while a
// SettingsScope lives.

#include <string>
#include <utility>

#include "settings/store.h"
#include "support/temp_dir.h"

namespace tests {

class SettingsScope {
public:
    SettingsScope() { zq_settings::init(dir_.file("settings.json")); }
    ~SettingsScope() { zq_settings::reset_for_tests(); }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

    static void set(const std::string& theme, bool show_multi_mon) {
        zq_settings::SettingsEdit edit;
        edit.set_theme(theme);
        edit.set_show_multi_mon(show_multi_mon);
        zq_settings::update(std::move(edit));
    }

private:
    TempDir dir_;
};

}  // namespace tests
