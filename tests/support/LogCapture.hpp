#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace quillbox {

// One logged line as a capturing sink keeps it.
struct LogLine {
    std::string category;
    spdlog::level::level_enum level;
    std::string message;
};

// A sink that keeps every line. Install it with LogCapture, which removes it
// again when destroyed.
class CapturingSink;

// Keeps every line logged through Log while it lives, from any category.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // Whether a line of the category contains the text.
    bool contains(std::string_view category, std::string_view text) const;
    void clear();

private:
    std::shared_ptr<CapturingSink> sink_;
};

}  // namespace quillbox
