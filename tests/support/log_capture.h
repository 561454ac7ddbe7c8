#pragma once
// Collects the texts of log records while it lives, with the minimum level
// lowered to Debug; the earlier minimum is put back afterwards.

#include <memory>
#include <string>
#include <vector>

#include "shell/logging.h"

namespace tests {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts logged so far, each as "Level: text", and forgets them.
    std::vector<std::string> take();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    logging::SinkId id_ = 0;
    logging::LogLevel previous_min_ = logging::info;
};

}  // namespace tests
