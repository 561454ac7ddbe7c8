#pragma once
// The dispatcher timers of the calling thread set after a point. Timer ids
// grow and are never reused, so a timer set and killed at once marks the
// point: a one-shot timer an earlier test left armed, which may fire or be
// killed meanwhile, is no part of what is counted.

#include <cstddef>
#include <vector>

#include "shell/runtime/dispatcher.h"

namespace tests {

class TimersSince {
public:
    TimersSince() : mark_(mark()) {}

    // The ids set since the mark that are still armed.
    std::vector<dispatcher::TimerId> armed() const {
        const dispatcher::TimerId end = mark();
        std::vector<dispatcher::TimerId> ids;
        for (dispatcher::TimerId id = mark_ + 1; id < end; ++id)
            if (dispatcher::has_timer(id)) ids.push_back(id);
        return ids;
    }
    std::size_t count() const { return armed().size(); }

private:
    static dispatcher::TimerId mark() {
        const dispatcher::TimerId id = dispatcher::set_timer(60'000, false, [] {});
        dispatcher::kill_timer(id);
        return id;
    }

    dispatcher::TimerId mark_;
};

}  // namespace tests
