// Reports the arguments it was started with (after the helper's own
// "--ready"/"--report"), for tests of programs started through the shell.
// Reports: count, args (joined with "|").

#include <string>

#include "helper_common.h"

int wmain() {
    const helper::Args args = helper::parse_args();
    std::string joined;
    for (size_t i = 0; i < args.rest.size(); ++i) {
        if (i) joined += '|';
        joined += args.rest[i];
    }
    helper::report_ready(args, {{"count", std::to_string(args.rest.size())}, {"args", joined}});
    return 0;
}
