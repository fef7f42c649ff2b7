/*
 * Hands out named loggers that all write through one shared fan-out sink, so adding or removing a
 * sink also reaches loggers handed out earlier. The first use builds the registry: sinks, then the
 * default level, then the levels from the environment, then a warning about settings that had no
 * effect. After that, loggers are looked up or made under the registry's mutex.
 */
#include "Support/Log/Log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#ifdef QB_HAVE_SYSTEMD
#include <spdlog/sinks/systemd_sink.h>
#endif

namespace quillbox {

namespace {

// spdlog ignores a SPDLOG_LEVEL value longer than this.
constexpr std::size_t longestLevelValue = 512;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

struct Registry {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> fanout = std::make_shared<spdlog::sinks::dist_sink_mt>();
    // The transparent comparison lets category() search with a string_view without building a
    // string.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

    Registry() {
        fanout->add_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
#ifdef QB_HAVE_SYSTEMD
        // The journal is present when its socket is; when stderr already goes
        // to it, a second sink would write every line twice.
        if (::access("/run/systemd/journal/socket", W_OK) == 0 &&
            !Log::isJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM")))
            fanout->add_sink(std::make_shared<spdlog::sinks::systemd_sink_mt>("quillbox"));
#endif
        // Our default is debug; SPDLOG_LEVEL may change it, per category too.
        spdlog::set_level(spdlog::level::debug);
        const char* levels = std::getenv("SPDLOG_LEVEL");
        const std::vector<std::string> ignored = Log::ignoredLevelSettings(levels ? levels : "");
        // Has to come after the default is set, which would otherwise overwrite a global level
        // such as "warn" loaded here.
        spdlog::cfg::load_env_levels();
        if (!ignored.empty()) {
            std::string list;
            for (const std::string& setting : ignored) list += (list.empty() ? "\"" : ", \"") + setting + "\"";
            // Calls make() directly, since category() would enter registry() again while its
            // static instance is still being constructed.
            make("log")->warn("SPDLOG_LEVEL: ignored {} (not a level name)", list);
        }
    }

    // A new logger of the category, at the level SPDLOG_LEVEL gives it. The
    // caller holds the mutex (or is the constructor).
    std::shared_ptr<spdlog::logger> make(std::string_view name) {
        auto logger = std::make_shared<spdlog::logger>(std::string(name), fanout);
        spdlog::initialize_logger(logger);
        // Comes after initialize_logger, which installs spdlog's global format on the logger.
        logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%n] %l: %v");
        loggers.emplace(std::string(name), logger);
        return logger;
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> Log::category(std::string_view name) {
    Registry& reg = registry();
    // Held over both the search and the making, so two threads asking for a new category get the
    // same logger.
    std::lock_guard lock(reg.mutex);
    if (auto found = reg.loggers.find(name); found != reg.loggers.end()) return found->second;
    return reg.make(name);
}

bool Log::isJournalStream(int fd, const char* journalStream) {
    if (!journalStream) return false;
    const std::string_view value(journalStream);
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos) return false;
    auto number = [](std::string_view text, unsigned long long& out) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
        // from_chars stops at the first character that is no digit, so "12a" would pass as 12
        // without the check that the whole text was used.
        return error == std::errc() && end == text.data() + text.size() && !text.empty();
    };
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (!number(value.substr(0, colon), device) || !number(value.substr(colon + 1), inode)) return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    // Both must match, since an inode number is unique only within its device. A stderr redirected
    // after the variable was set fails here.
    return static_cast<unsigned long long>(status.st_dev) == device &&
           static_cast<unsigned long long>(status.st_ino) == inode;
}

// For example, "engine=info,warm, ,x=of" gives "warm" and "x=of"; the blank setting is skipped.
std::vector<std::string> Log::ignoredLevelSettings(std::string_view value) {
    if (value.size() > longestLevelValue) return {std::string(value.substr(0, 40)) + "..."};
    std::vector<std::string> ignored;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view setting = value.substr(0, comma);
        // Without the npos case, comma + 1 would wrap to 0 and the loop would go over the last
        // setting forever.
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        if (trimmed(setting).empty()) continue;
        const std::size_t equals = setting.find('=');
        std::string level(trimmed(equals == std::string_view::npos ? setting : setting.substr(equals + 1)));
        std::transform(level.begin(), level.end(), level.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // from_str answers off for a name it doesn't know, so only the text tells a real "off"
        // from a mistake.
        if (spdlog::level::from_str(level) == spdlog::level::off && level != "off")
            ignored.emplace_back(trimmed(setting));
    }
    return ignored;
}

// The registry's mutex isn't needed: the fanout pointer stays the same after construction, and
// dist_sink_mt locks its own list.
void Log::addSink(std::shared_ptr<spdlog::sinks::sink> sink) { registry().fanout->add_sink(std::move(sink)); }

// Sinks are matched by pointer, so pass the same object that was added.
void Log::removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink) { registry().fanout->remove_sink(sink); }

}  // namespace quillbox
