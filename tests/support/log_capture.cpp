#include "support/log_capture.h"

#include <mutex>
#include <utility>

namespace tests {

class LogCapture::Sink : public logging::LogSink {
public:
    void write(const logging::LogRecord& record) override {
        std::lock_guard guard(lock);
        texts.push_back(std::string(logging::level_name(record.level)) + ": " + record.text);
    }
    std::mutex lock;
    std::vector<std::string> texts;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
    previous_min_ = logging::min_level();
    logging::set_min_level(logging::debug);
    id_ = logging::add_sink(sink_, false);
}

LogCapture::~LogCapture() {
    logging::remove_sink(id_);
    logging::set_min_level(previous_min_);
}

std::vector<std::string> LogCapture::take() {
    std::lock_guard guard(sink_->lock);
    return std::exchange(sink_->texts, {});
}

}  // namespace tests
