/*
 * Collects log lines in memory so that tests can check them. The LogCapture constructor registers
 * a sink with Log and the destructor removes it; in between, the sink copies what it is handed,
 * and lines() and contains() work on a snapshot taken under the sink's mutex.
 */
#include "support/LogCapture.hpp"

#include <mutex>

#include <spdlog/sinks/base_sink.h>

#include "Support/Log/Log.hpp"

namespace quillbox {

class CapturingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogLine> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        // base_sink already holds mutex_ here, so locking it again would deadlock. The strings are
        // copied because the message only views memory of the logging call.
        lines_.push_back({std::string(message.logger_name.begin(), message.logger_name.end()), message.level,
                          std::string(message.payload.begin(), message.payload.end())});
    }
    void flush_() override {}

private:
    std::vector<LogLine> lines_;
};

LogCapture::LogCapture() : sink_(std::make_shared<CapturingSink>()) { Log::addSink(sink_); }

LogCapture::~LogCapture() { Log::removeSink(sink_); }

std::vector<LogLine> LogCapture::lines() const { return sink_->lines(); }

// The category must match exactly, the text anywhere in the message; an empty text matches any
// line of the category.
bool LogCapture::contains(std::string_view category, std::string_view text) const {
    for (const auto& line : sink_->lines())
        if (line.category == category && line.message.find(text) != std::string::npos) return true;
    return false;
}

void LogCapture::clear() { sink_->clear(); }

}  // namespace quillbox
