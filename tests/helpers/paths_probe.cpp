// Reports where the data folder of a program in its place would be.
//   --data-dir <folder>   recorded as the override first
// Reports: data_folder, portable, exe_folder, local_app_data.

#include "helper_common.h"
#include "base/paths.h"

int wmain() {
    const helper::Args args = helper::parse_args();
    for (size_t i = 0; i + 1 < args.rest.size(); ++i)
        if (args.rest[i] == "--data-dir") paths::set_data_folder_override(args.rest[i + 1]);
    helper::report_ready(args, {{"data_folder", paths::data_folder()},
                                {"portable", paths::is_portable() ? "1" : "0"},
                                {"exe_folder", paths::exe_folder().first},
                                {"local_app_data", paths::local_app_data_folder()}});
    return 0;
}
