/*
 * Collects log records in memory for a test: the constructor saves the minimum level, resets
 * logging, lowers the level to Debug and adds a shared Sink, whose write appends each record under
 * its mutex; lines, texts, clear and take read or change that same list under the lock.
 */
#include "support/log_capture.h"

#include <mutex>
#include <utility>

namespace tests {

class LogCapture::Sink : public logging::LogSink {
public:
    void write(const logging::LogRecord& record) override {
        std::lock_guard guard(lock);
        lines.push_back({record.level, record.text});
    }
    mutable std::mutex lock;
    std::vector<LoggedLine> lines;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
    previous_min_ = logging::min_level();
    logging::reset_for_tests();
    logging::set_min_level(logging::debug);
    id_ = logging::add_sink(sink_, false);
}

LogCapture::~LogCapture() {
    // Resetting goes before the earlier minimum is put back, so the saved level is what stays.
    logging::reset_for_tests();
    logging::set_min_level(previous_min_);
}

std::vector<LoggedLine> LogCapture::lines() const {
    std::lock_guard guard(sink_->lock);
    return sink_->lines;
}

std::vector<std::string> LogCapture::texts() const {
    std::vector<std::string> out;
    for (const auto& line : lines()) out.push_back(line.text);
    return out;
}

void LogCapture::clear() {
    std::lock_guard guard(sink_->lock);
    sink_->lines.clear();
}

std::vector<std::string> LogCapture::take() {
    std::vector<LoggedLine> taken;
    {
        std::lock_guard guard(sink_->lock);
        // The list is swapped out under the lock and formatted after it, so writers wait only for
        // the swap.
        taken = std::exchange(sink_->lines, {});
    }
    std::vector<std::string> out;
    for (const auto& line : taken) out.push_back(std::string(logging::level_name(line.level)) + ": " + line.text);
    return out;
}

}  // namespace tests
