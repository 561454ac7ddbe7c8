#pragma once
// Collects the log records made while it lives (every level).

#include <memory>
#include <string>
#include <vector>

#include "shell/logging.h"

namespace tests {

struct LoggedLine {
    logging::LogLevel level = 0;
    std::string text;

    bool operator==(const LoggedLine&) const = default;
};

class LogCapture {
public:
    // Starts from an empty log (no backlog, no other sinks).
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LoggedLine> lines() const;
    // The texts only, in order.
    std::vector<std::string> texts() const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    logging::SinkId id_ = 0;
};

}  // namespace tests
