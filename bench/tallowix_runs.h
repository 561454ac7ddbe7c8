#pragma once
// What the benchmarks that run Tallowix.exe share: where the built program
// lies, a working folder beside the benchmark, and a data folder whose
// settings give the look a new user starts with (scripts/run.sh seeds the
// same).

#include <string>
#include <string_view>

#include "base/files.h"
#include "base/paths.h"

namespace bench {

inline std::string tallowix_exe() {
    return paths::join(paths::exe_folder().first, "..\\bin\\Tallowix.exe");
}

// "<benchmark folder>\<name>", made when missing.
inline std::string work_folder(std::string_view name) {
    const std::string folder = paths::join(paths::exe_folder().first, name);
    (void)files::create_folders(folder);
    return folder;
}

// Makes the data folder with a settings file choosing the System theme and
// English.
inline void seed_data_folder(const std::string& data) {
    (void)files::create_folders(data);
    (void)files::write_all_flushed(paths::join(data, "settings.json"),
                                   "{\n  \"Theme\": \"System\",\n  \"Language\": \"English\"\n}\n");
}

}  // namespace bench
