/*
 * Compares what a database's files held before SQLite opened them with what SQLite then took in,
 * and words the difference as a sentence. The constructor has to run before the first connection:
 * it reads the database header and, through Log::read, the log's header and frame headers, and
 * keeps the findings in members. Once a connection has replayed the log, lossAfterOpening branches
 * on the stored log state and asks the connection only where the files alone do not settle the
 * answer. Files are read through openRegular and readAt, with a Descriptor closing them on every
 * return.
 */
#include "Support/Database/WriteAheadLogCheck.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "Support/Database/DatabaseConnection.hpp"

namespace quillbox {

namespace {

// The log's layout (SQLite's file format, "The Write-Ahead Log"): a 32-byte
// header, then frames of a 24-byte header and one page each. Integers are
// big-endian; the checksums are over 32-bit words in the byte order the
// magic number names.
constexpr std::size_t logHeaderBytes = 32;
constexpr std::size_t frameHeaderBytes = 24;
constexpr std::uint32_t logMagic = 0x377f0682;  // | 1: big-endian checksums
constexpr std::uint32_t logVersion = 3007000;

// Each byte is widened to 32 bits before its shift, so the top byte never lands in the sign bit of
// an int. The bytes 00 2d e2 18 give 3007000, the version expected below.
std::uint32_t bigEndian(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

// Used for checksum words only; the stored fields themselves go through bigEndian whatever the
// magic number says.
std::uint32_t littleEndian(const unsigned char* bytes) {
    return (std::uint32_t{bytes[3]} << 24) | (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[1]} << 8) |
           std::uint32_t{bytes[0]};
}

// A regular file opened for reading (never waiting on a FIFO), or -1.
int openRegular(const std::filesystem::path& path, struct stat& info) {
    // The type is checked on the descriptor, not the path, so info describes the very file that is
    // read. After a -1, info must not be used.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True only when all count bytes were read. pread may deliver fewer than asked, so the loop goes
// on from where it stopped; the end of the file or an error gives false, with the buffer perhaps
// partly filled.
bool readAt(int fd, unsigned char* into, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, into + done, count - done, offset + static_cast<off_t>(done));
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Keep it a local variable: a copy would close the same descriptor a second time. An fd of -1
// closes nothing.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::filesystem::path WriteAheadLogCheck::logPath(const std::filesystem::path& database) {
    // The suffix follows the whole name, extension included: "notes.db" gives "notes.db-wal".
    return database.string() + "-wal";
}

WriteAheadLogCheck::Log WriteAheadLogCheck::Log::read(const std::filesystem::path& path) {
    Log log;
    struct stat info {};
    const Descriptor file{openRegular(path, info)};
    // A log of zero bytes is treated like an absent one, and the state stays missing.
    if (file.fd < 0 || info.st_size == 0) return log;
    log.bytes = static_cast<std::uintmax_t>(info.st_size);
    // Set ahead of the checks, so that each early return below only has to add its reason.
    log.state = State::damaged;
    std::array<unsigned char, logHeaderBytes> header{};
    if (log.bytes < logHeaderBytes || !readAt(file.fd, header.data(), header.size(), 0)) {
        log.damage = "it is shorter than its header";
        return log;
    }
    const std::uint32_t magic = bigEndian(&header[0]);
    const std::uint32_t pageSize = bigEndian(&header[8]);
    // Clearing the lowest bit lets both 0x377f0682 and 0x377f0683 pass; the bit itself picks the
    // checksum's byte order further down.
    if ((magic & ~1u) != logMagic) {
        log.damage = "its header does not begin with the log's magic number";
        return log;
    }
    if (bigEndian(&header[4]) != logVersion) {
        log.damage = "its header names an unknown format version";
        return log;
    }
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000 & 999 is
    // 992 and is turned down.
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
        log.damage = "its header names no valid page size";
        return log;
    }
    const bool bigEndianSums = (magic & 1u) != 0;
    std::uint32_t sum0 = 0;
    std::uint32_t sum1 = 0;
    // Sums the first 24 bytes, two words a round, and the result is stored in the last 8. Each sum
    // feeds the other, so the order of the two lines counts, and wrapping at 32 bits is part of
    // the sum. Words 1, 2, 3, 4 would give 1 and 3, then 7 and 14.
    for (std::size_t word = 0; word < 24; word += 8) {
        const unsigned char* at = &header[word];
        sum0 += (bigEndianSums ? bigEndian(at) : littleEndian(at)) + sum1;
        sum1 += (bigEndianSums ? bigEndian(at + 4) : littleEndian(at + 4)) + sum0;
    }
    if (sum0 != bigEndian(&header[24]) || sum1 != bigEndian(&header[28])) {
        log.damage = "its header's checksum does not match";
        return log;
    }
    // Valid speaks for the header alone; the frames' own checksums are not computed here.
    log.state = State::valid;
    log.salt1 = bigEndian(&header[16]);
    log.salt2 = bigEndian(&header[20]);
    const std::uintmax_t frameBytes = frameHeaderBytes + pageSize;
    // The division drops a partly written last frame. With 4096-byte pages a frame takes 4120
    // bytes, so a log of 12392 bytes has 3.
    log.frames = static_cast<std::uint32_t>((log.bytes - logHeaderBytes) / frameBytes);
    // Only the frame headers are read: the salts tell a frame of this
    // generation, and a non-zero size after commit a commit frame.
    std::array<unsigned char, frameHeaderBytes> frame{};
    for (std::uint32_t number = 1; number <= log.frames; ++number) {
        // Frames count from 1: with 4096-byte pages, frame 1 starts at byte 32 and frame 2 at
        // 4152.
        const auto offset = static_cast<off_t>(logHeaderBytes + (number - 1) * frameBytes);
        // The commit frames found so far are kept, and the log still counts as valid.
        if (!readAt(file.fd, frame.data(), frame.size(), offset)) break;
        const bool current = bigEndian(&frame[8]) == log.salt1 && bigEndian(&frame[12]) == log.salt2;
        if (current && bigEndian(&frame[0]) != 0 && bigEndian(&frame[4]) != 0) log.commitFrames.push_back(number);
    }
    return log;
}

WriteAheadLogCheck::WriteAheadLogCheck(std::filesystem::path database) : database_(std::move(database)) {
    struct stat info {};
    // The path has been moved into database_, so the parameter is no longer to be used here.
    const Descriptor file{openRegular(database_, info)};
    if (file.fd >= 0) {
        databaseBytes_ = static_cast<std::uintmax_t>(info.st_size);
        // Bytes 18 and 19 of the database header, the file format's write
        // and read versions, are 2 in write-ahead-log mode.
        std::array<unsigned char, 20> header{};
        // SQLite's database header is 100 bytes long; a shorter file does not count as being in
        // log mode.
        databaseInLogMode_ = databaseBytes_ >= 100 && readAt(file.fd, header.data(), header.size(), 0) &&
                             header[18] == 2 && header[19] == 2;
    }
    log_ = Log::read(logPath(database_));
}

std::optional<std::string> WriteAheadLogCheck::lossAfterOpening(DatabaseConnection& connection) const {
    const std::string logName = logPath(database_).string();
    switch (log_.state) {
    case Log::State::damaged:
        return logName + " (" + std::to_string(log_.bytes) + " bytes) could not be replayed: " + log_.damage +
               ", so nothing written to it since the last checkpoint is in " + database_.string();
    case Log::State::missing: {
        // A database file that was absent or empty is a new one, and one outside log mode keeps
        // nothing in a log, so a missing log means no loss.
        if (databaseBytes_ == 0 || !databaseInLogMode_) return std::nullopt;
        const auto tables = connection.fetchValue<std::int64_t>("SELECT count(*) FROM sqlite_master");
        if (tables.value_or(0) > 0) return std::nullopt;
        return database_.string() + " holds no tables and has no write-ahead log beside it: what was written to it " +
               "was in " + logName + ", which is gone";
    }
    case Log::State::valid: break;
    }
    // Without a commit frame there is nothing to replay, and the checkpoint is spared.
    if (log_.commitFrames.empty()) return std::nullopt;
    const DatabaseConnection::CheckpointResult replayed = connection.checkpointPassively();
    // A negative count cannot be compared with frame numbers, and the cast below relies on it
    // being ruled out.
    if (replayed.logFrames < 0) return std::nullopt;
    // Another connection may have started the log anew since it was read.
    const Log now = Log::read(logPath(database_));
    // Frame numbers can be compared only within one generation of the log, which the two salts
    // identify.
    if (now.state != Log::State::valid || now.salt1 != log_.salt1 || now.salt2 != log_.salt2) return std::nullopt;
    std::size_t lost = 0;
    // With commit frames 3, 7 and 12 and 7 frames replayed, only 12 counts as lost.
    for (const std::uint32_t frame : log_.commitFrames)
        if (frame > static_cast<std::uint32_t>(replayed.logFrames)) ++lost;
    if (lost == 0) return std::nullopt;
    return logName + " holds " + std::to_string(lost) + (lost == 1 ? " commit" : " commits") +
           " that could not be replayed: a frame past frame " + std::to_string(replayed.logFrames) + " of " +
           std::to_string(log_.frames) + " does not check, so " + database_.string() + " lacks what " +
           (lost == 1 ? "it" : "they") + " wrote";
}

}  // namespace quillbox
