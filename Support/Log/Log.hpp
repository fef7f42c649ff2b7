#pragma once

#include <memory>
#include <string_view>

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

}  // namespace quillbox
