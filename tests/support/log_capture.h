#pragma once
// Collects the log records made while it lives, every level: it starts from
// an empty log (no backlog, no other sinks) with the minimum level lowered to
// Debug, and leaves an empty log with the earlier minimum behind.

#include <memory>
#include <string>
#include <vector>

#include "base/logging.h"

namespace tests {

struct LoggedLine {
    logging::LogLevel level = 0;
    std::string text;

    bool operator==(const LoggedLine&) const = default;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LoggedLine> lines() const;
    // The texts only, in order.
    std::vector<std::string> texts() const;
    void clear();
    // The lines so far as "Level: text", and forgets them.
    std::vector<std::string> take();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    logging::SinkId id_ = 0;
    logging::LogLevel previous_min_ = logging::info;
};

}  // namespace tests
