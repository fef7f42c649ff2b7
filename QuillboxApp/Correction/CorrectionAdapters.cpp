/*
 * Looks up process state for the field reader and writes correction offers and outcomes to the
 * history store. Both store calls move to the shared pool first, so the caller's thread does not
 * wait for the write.
 */
#include "QuillboxApp/Correction/CorrectionAdapters.hpp"

#include <chrono>
#include <exception>
#include <fstream>

#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

// An id of zero or below, or a stat file that cannot be read, counts as not running.
bool AccessibilityFieldReader::isProcessRunning(std::int32_t pid, const std::filesystem::path& procRoot) {
    if (pid <= 0) return false;
    std::ifstream stat(procRoot / std::to_string(pid) / "stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return false;
    // "<pid> (<name>) <state> ...": the name may hold spaces and parentheses.
    const std::size_t close = line.rfind(')');
    // Searching from the end skips parentheses in the name: in "42 (my (app)) S 1" the last ")" is
    // followed by a space and then the state "S".
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

Task<std::optional<std::int64_t>> CorrectionStoreWriter::recordOffer(std::string dictationID, CorrectionKind kind,
                                                                     std::string heard, std::string corrected) {
    co_await resumeOn(ThreadPool::shared());
    try {
        co_return store_->recordCorrectionOffer(dictationID, kind, heard, corrected, std::chrono::system_clock::now());
    } catch (const std::exception& error) {
        Log::category("corrections")->error("offer not recorded: {}", error.what());
    }
    // Reached only after a logged error; without a row id, no outcome can be recorded later.
    co_return std::nullopt;
}

Task<void> CorrectionStoreWriter::recordOutcome(std::int64_t rowID, std::optional<bool> accepted) {
    co_await resumeOn(ThreadPool::shared());
    try {
        store_->recordCorrectionOutcome(rowID, accepted);
    } catch (const std::exception& error) {
        Log::category("corrections")->error("outcome not recorded: {}", error.what());
    }
}

}  // namespace quillbox
