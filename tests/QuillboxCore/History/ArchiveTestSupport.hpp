#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "QuillboxCore/History/AudioArchive.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Files/Files.hpp"

namespace quillbox::test {

// Opens a row as the dictation controller does at the key press, then moves
// it to `status` and names its audio, with the store's own writers.
inline void addDictation(TranscriptStore& store, const std::string& id, double startedAt, DictationStatus status,
                         std::optional<std::string> audioPath = std::nullopt,
                         std::optional<double> audioExpiresAt = std::nullopt, std::optional<bool> isSecure = std::nullopt) {
    DictationTarget target;
    target.isSecure = isSecure;
    store.begin(DictationStart{id, instantFromSecondsSince1970(startedAt), TimeZone::utc(), DictationMode::hold,
                               DictationTrigger::fn, target, std::nullopt, std::nullopt, std::nullopt});
    std::vector<std::pair<std::string, DatabaseValue>> columns{{"status", status}};
    if (audioPath) columns.emplace_back("audio_path", *audioPath);
    if (audioExpiresAt) columns.emplace_back("audio_expires_at", *audioExpiresAt);
    store.updateDictation(id, columns);
}

// A file of the given size in which only the header is real: the rest is a
// hole, so sizes of gigabytes cost no disk.
inline void sparseTake(const std::filesystem::path& path, std::uintmax_t size) {
    writeFileAtomically(path, AudioArchive::header(0xFFFFFFFFu, 0xFFFFFFFFu));
    std::filesystem::resize_file(path, size);
}

inline void setModified(const std::filesystem::path& path, Instant when) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch());
    struct timespec times[2];
    times[0].tv_sec = seconds.count();
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Runs SQL on the file through a connection of its own, as another program
// that damages the history would.
inline void runSqlOutsideTheStore(const std::filesystem::path& database, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    int result = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    EXPECT_EQ(result, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

}  // namespace quillbox::test
