#pragma once

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace quillbox {

// The log facade: one spdlog logger per component category ("hotkey",
// "history", "fnguard", ...), all writing to the same sinks: stderr, and the
// systemd journal where present. Messages are short lower-case phrases.
class Log {
public:
    // The logger of a category, made on first use.
    static std::shared_ptr<spdlog::logger> category(std::string_view name);
    // Adds a sink to every logger, existing and future.
    static void addSink(std::shared_ptr<spdlog::sinks::sink> sink);
    static void removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink);
};

}  // namespace quillbox
