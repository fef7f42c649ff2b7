/*
 * Hands out one spdlog logger per category name, made on first request and kept in a process-wide
 * registry. The loggers share one fan-out sink, so adding or removing a sink also affects loggers
 * already handed out. The registry's mutex guards the logger map, while the fan-out sink has its
 * own lock.
 */
#include "QuillboxCore/Support/Log/Log.hpp"

#include <map>
#include <mutex>
#include <string>

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#ifdef QB_HAVE_SYSTEMD
#include <unistd.h>

#include <spdlog/sinks/systemd_sink.h>
#endif

namespace quillbox {

namespace {

struct Registry {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> fanout = std::make_shared<spdlog::sinks::dist_sink_mt>();
    // The transparent comparison lets a string_view be looked up without building a string.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

    Registry() {
        fanout->add_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
#ifdef QB_HAVE_SYSTEMD
        // The journal is present when its socket is.
        if (::access("/run/systemd/journal/socket", W_OK) == 0)
            fanout->add_sink(std::make_shared<spdlog::sinks::systemd_sink_mt>("quillbox"));
#endif
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> Log::category(std::string_view name) {
    Registry& reg = registry();
    // Held across lookup and insertion, so two threads asking for the same new name get the same
    // logger.
    std::lock_guard lock(reg.mutex);
    if (auto found = reg.loggers.find(name); found != reg.loggers.end()) return found->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(name), reg.fanout);
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%n] %l: %v");
    // spdlog's default level is info, which would drop debug messages.
    logger->set_level(spdlog::level::debug);
    reg.loggers.emplace(std::string(name), logger);
    return logger;
}

void Log::addSink(std::shared_ptr<spdlog::sinks::sink> sink) { registry().fanout->add_sink(std::move(sink)); }

void Log::removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink) { registry().fanout->remove_sink(sink); }

}  // namespace quillbox
