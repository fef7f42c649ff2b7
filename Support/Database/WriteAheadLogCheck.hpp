#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillbox {

class DatabaseConnection;

// What a write-ahead-log database's files promise before SQLite opens them,
// and what of it the opened database lacks.
//
// SQLite replays the log (<file>-wal) when the first connection opens the
// database: frame by frame, each checked by its salts (which tell the log's
// current generation) and its running checksum, up to the last commit frame
// before the first frame that does not check. It says nothing when it stops
// early or ignores a log whose header does not check; the database is then
// silently shorter. The check reads both files as they stand, before the
// first connection, and compares them with what SQLite replayed:
//
// - a log that is not empty but whose header does not check: nothing of it is
//   replayed;
// - commit frames of the log's current generation past the last frame SQLite
//   replayed: commits the log holds, cut off by a frame that does not check;
// - a database file in write-ahead-log mode that has been written (it is not
//   empty) with no tables, and no log beside it: what it held lived in a log
//   that is gone. (A crash in the moment between a new file's switch to the
//   log and its first tables leaves the same files; nothing was lost then.)
//
// A log cut short at its end (its last frames missing) leaves nothing to
// tell, and is not found.
class WriteAheadLogCheck {
public:
    // Reads the database file's header and the log's frame headers; opens
    // nothing with SQLite. A file that cannot be read counts as missing.
    explicit WriteAheadLogCheck(std::filesystem::path database);

    // Once the first connection has opened the database (and so replayed the
    // log): what the database lacks of what the files promised, in a sentence
    // naming the files; none when nothing is missing or nothing can be told
    // (the log was started anew by another process in between). Runs a
    // passive checkpoint on the connection to learn how many frames SQLite
    // took in. Throws DatabaseError.
    std::optional<std::string> lossAfterOpening(DatabaseConnection& connection) const;

    static std::filesystem::path logPath(const std::filesystem::path& database);

    // The log's header and frames, as read.
    struct Log {
        enum class State { missing, damaged, valid };
        State state = State::missing;
        std::uintmax_t bytes = 0;
        std::string damage;  // damaged: why SQLite passes over it
        std::uint32_t salt1 = 0;
        std::uint32_t salt2 = 0;
        std::uint32_t frames = 0;  // whole frames in the file, of any generation
        // The numbers (from 1) of the commit frames with the header's salts.
        std::vector<std::uint32_t> commitFrames;

        static Log read(const std::filesystem::path& path);
    };

private:
    std::filesystem::path database_;
    std::uintmax_t databaseBytes_ = 0;
    bool databaseInLogMode_ = false;
    Log log_;
};

}  // namespace quillbox
