#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace quillbox {

// The log facade: one spdlog logger per component category ("hotkey",
// "history", "fnguard", ...), all writing to the same sinks: stderr, and the
// systemd journal where present and stderr is not already connected to it.
// Messages are short lower-case phrases.
//
// Every category logs from the debug level up unless SPDLOG_LEVEL says
// otherwise, in spdlog's form ("warn", "engine=info,pocketsphinx=off", ...).
// A setting whose level is not a level name is ignored, and the category
// "log" warns about it.
class Log {
public:
    // The logger of a category, made on first use.
    static std::shared_ptr<spdlog::logger> category(std::string_view name);
    // Adds a sink to every logger, existing and future.
    static void addSink(std::shared_ptr<spdlog::sinks::sink> sink);
    static void removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink);

    // Whether the descriptor is the stream that a JOURNAL_STREAM value
    // ("<device>:<inode>", as systemd sets it) names; false for no value or
    // one of another form.
    static bool isJournalStream(int fd, const char* journalStream);
    // The settings of a SPDLOG_LEVEL value that spdlog ignores: those whose
    // level is not a level name (or the whole value when it is too long).
    static std::vector<std::string> ignoredLevelSettings(std::string_view value);
};

// One logged line as a capturing sink keeps it.
struct LogLine {
    std::string category;
    spdlog::level::level_enum level;
    std::string message;
};

// A sink that keeps every line, for tests. Install it with LogCapture, which
// removes it again when destroyed.
class CapturingSink;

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
