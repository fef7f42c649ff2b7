#include "QuillboxCore/History/AudioArchive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>

#include "Support/Files/Files.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t partialSize = 0xFFFF'FFFFu;
constexpr std::string_view partialSuffix = ".partial.wav";
constexpr std::string_view finalSuffix = ".wav";

bool endsWith(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

void putU16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void putU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t getU32(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}

void appendSamples(std::string& out, std::span<const float> samples) {
    for (float sample : samples) putU16(out, static_cast<std::uint16_t>(AudioArchive::storedSample(sample)));
}

// An id names a file in the archive folder only when it is a single, plain
// path component.
void requireValidID(const std::string& id) {
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos ||
        id.find('\0') != std::string::npos) {
        throw AudioArchive::ArchiveError(AudioArchive::ArchiveError::Code::invalidID);
    }
}

struct Candidate {
    fs::path path;
    std::string id;
    Instant modified;
    std::int64_t size = 0;
};

Candidate describe(const fs::path& path, std::string id) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw fs::filesystem_error("read file attributes", path, std::error_code(errno, std::generic_category()));
    }
    auto sinceEpoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    Candidate candidate;
    candidate.path = path;
    candidate.id = std::move(id);
    candidate.modified = Instant(std::chrono::duration_cast<Instant::duration>(sinceEpoch));
    candidate.size = S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0;
    return candidate;
}

// What a take file's name, "<id>.wav" or "<id>.partial.wav", says; none
// for another name, or one whose id cannot name an archive file.
struct TakeFileName {
    std::string id;
    bool isPartial = false;
};

std::optional<TakeFileName> takeFileName(const std::string& name) {
    const bool isPartial = endsWith(name, partialSuffix);
    if (!isPartial && !endsWith(name, finalSuffix)) return std::nullopt;
    TakeFileName named{name.substr(0, name.size() - (isPartial ? partialSuffix : finalSuffix).size()), isPartial};
    try {
        requireValidID(named.id);
    } catch (const AudioArchive::ArchiveError&) {
        return std::nullopt;  // no id of this archive names it
    }
    return named;
}

// Whether the regular file at path is a RIFF/WAVE file exactly as long as its
// RIFF size field declares. Any failure to read it counts as not.
bool declaresItsLength(const fs::path& path, std::int64_t size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    char start[12];
    bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::pread(fd, start, sizeof start, 0) == 12;
    ::close(fd);
    if (!read) return false;
    std::string_view bytes(start, sizeof start);
    return bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE" &&
           static_cast<std::int64_t>(getU32(bytes, 4)) + 8 == size;
}

// The bytes of a WAV file held in memory.
struct MemoryBytes {
    std::string_view bytes;

    std::uint64_t length() const { return bytes.size(); }
    // Copies up to `count` bytes from `offset`; returns how many there were.
    std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) const {
        if (offset >= bytes.size()) return 0;
        std::string_view rest = bytes.substr(static_cast<std::size_t>(offset), count);
        std::memcpy(into, rest.data(), rest.size());
        return rest.size();
    }
};

// The bytes of a WAV file on disk, read where they are needed. Only a regular
// file opens: a FIFO or a device under an archive name is not audio.
class FileBytes {
public:
    explicit FileBytes(const fs::path& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd_ < 0) throw fs::filesystem_error("open", path, std::error_code(errno, std::generic_category()));
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            const int error = errno;
            ::close(fd_);
            throw fs::filesystem_error("read file attributes", path, std::error_code(error, std::generic_category()));
        }
        if (!S_ISREG(info.st_mode)) {
            ::close(fd_);
            throw AudioArchive::ArchiveError(AudioArchive::ArchiveError::Code::notWav);
        }
        length_ = static_cast<std::uint64_t>(info.st_size);
    }
    ~FileBytes() { ::close(fd_); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::uint64_t length() const { return length_; }
    // Reads up to `count` bytes from `offset`; fewer at the file's end.
    std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) const {
        std::size_t done = 0;
        while (done < count) {
            ssize_t got = ::pread(fd_, into + done, count - done, static_cast<off_t>(offset + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                throw fs::filesystem_error("read", path_, std::error_code(errno, std::generic_category()));
            }
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

private:
    fs::path path_;
    int fd_ = -1;
    std::uint64_t length_ = 0;
};

// The samples of the "data" chunk, walking the chunks from the RIFF header
// and reading the data in blocks: at most maxSamples, and never past the end
// of the bytes, so a partial file (sizes all ones) or a file cut short reads
// up to its last whole sample.
template <class Bytes>
AudioArchive::Samples decodeFrom(const Bytes& bytes, std::uint64_t maxSamples) {
    using Code = AudioArchive::ArchiveError::Code;
    const std::uint64_t length = bytes.length();
    char head[12];
    if (length < 12 || bytes.readAt(0, head, sizeof head) != sizeof head) {
        throw AudioArchive::ArchiveError(Code::notWav);
    }
    std::string_view start(head, sizeof head);
    if (start.substr(0, 4) != "RIFF" || start.substr(8, 4) != "WAVE") throw AudioArchive::ArchiveError(Code::notWav);

    std::uint64_t position = 12;
    for (;;) {
        char chunkHead[8];
        if (position + 8 > length || bytes.readAt(position, chunkHead, sizeof chunkHead) != sizeof chunkHead) {
            throw AudioArchive::ArchiveError(Code::notWav);
        }
        std::string_view chunk(chunkHead, sizeof chunkHead);
        const std::uint64_t size = getU32(chunk, 4);
        if (chunk.substr(0, 4) != "data") {
            position += 8 + size + (size & 1);  // odd-sized chunks carry a pad byte
            continue;
        }
        const std::uint64_t begin = position + 8;
        const std::uint64_t end = std::min<std::uint64_t>(begin + size, length);
        AudioArchive::Samples read;
        read.heldCount = (end - begin) / 2;
        const std::uint64_t wanted = std::min(read.heldCount, maxSamples);
        read.cut = wanted < read.heldCount;
        read.samples.reserve(static_cast<std::size_t>(wanted));
        std::string block(65536, '\0');
        std::uint64_t at = begin;
        while (read.samples.size() < wanted) {
            const std::uint64_t bytesLeft = 2 * (wanted - read.samples.size());
            const auto left = static_cast<std::size_t>(std::min<std::uint64_t>(bytesLeft, block.size()));
            const std::size_t got = bytes.readAt(at, block.data(), left);
            for (std::size_t i = 0; i + 2 <= got; i += 2) {
                auto low = static_cast<unsigned char>(block[i]);
                auto high = static_cast<unsigned char>(block[i + 1]);
                auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
                read.samples.push_back(static_cast<float>(value) / 32767.0f);
            }
            if (got < left) break;  // the file got shorter while it was read
            at += got;
        }
        return read;
    }
}

}  // namespace

AudioArchive::AudioArchive(const fs::path& supportDirectory) : directory(supportDirectory / "audio") {}

namespace {

// The path made absolute against the working folder and normalised, without
// touching the file system beyond reading the working folder.
fs::path absoluteLexically(const fs::path& path) {
    std::error_code error;
    fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
    if (error) absolute = path;
    return absolute.lexically_normal();
}

// Whether the relative path names something below its base: not empty, not
// the base itself and not climbing out of it.
bool staysInside(const fs::path& relative) {
    if (relative.empty() || relative == ".") return false;
    return *relative.begin() != "..";
}

}  // namespace

std::optional<std::string> AudioArchive::relativePath(const fs::path& file, const fs::path& dataFolder) {
    if (file.empty() || dataFolder.empty()) return std::nullopt;
    const fs::path relative = absoluteLexically(file).lexically_relative(absoluteLexically(dataFolder));
    if (!staysInside(relative)) return std::nullopt;
    return relative.string();
}

std::string AudioArchive::storedPath(const fs::path& file, const fs::path& dataFolder) {
    if (auto relative = relativePath(file, dataFolder)) return *relative;
    return file.string();
}

std::optional<fs::path> AudioArchive::resolvedPath(const std::string& stored, const fs::path& dataFolder) {
    if (stored.empty()) return std::nullopt;
    const fs::path path(stored);
    if (path.is_absolute()) return path;
    const fs::path normal = path.lexically_normal();
    if (!staysInside(normal)) return std::nullopt;
    return dataFolder / normal;
}

fs::path AudioArchive::url(const std::string& id) const {
    requireValidID(id);
    return directory / (id + ".wav");
}

fs::path AudioArchive::partialURL(const std::string& id) const {
    requireValidID(id);
    return directory / (id + ".partial.wav");
}

std::int16_t AudioArchive::storedSample(float sample) {
    // NaN fails the comparison and is stored as full scale, like 1.0 and above.
    float scaled = sample < 1.0f ? std::max(sample, -1.0f) * 32767.0f : 32767.0f;
    return static_cast<std::int16_t>(scaled);  // truncates toward zero
}

std::string AudioArchive::header(std::uint32_t riffSize, std::uint32_t dataSize) {
    std::string out;
    out.reserve(headerSize);
    out += "RIFF";
    putU32(out, riffSize);
    out += "WAVE";
    out += "fmt ";
    putU32(out, 16);
    putU16(out, 1);  // integer PCM
    putU16(out, 1);  // mono
    putU32(out, sampleRate);
    putU32(out, sampleRate * 2);
    putU16(out, 2);
    putU16(out, 16);
    out += "data";
    putU32(out, dataSize);
    return out;
}

AudioArchive::Entry AudioArchive::write(std::span<const float> samples, const std::string& id) const {
    fs::path finalFile = url(id);
    if (samples.size() > maximumSampleCount) throw ArchiveError(ArchiveError::Code::takeTooLong);
    createPrivateDirectories(directory);

    auto dataSize = static_cast<std::uint32_t>(2 * samples.size());
    // Written, synced and renamed into place before the partial file goes, so
    // that the take is on disk in one of the two files at every moment. The
    // samples go a second at a time: a long take's file is never held whole.
    writeFileAtomicallyInPieces(finalFile, [&](const auto& piece) {
        piece(header(36 + dataSize, dataSize));
        constexpr std::size_t pieceSamples = 16'000;
        std::string bytes;
        for (std::size_t at = 0; at < samples.size(); at += pieceSamples) {
            bytes.clear();
            appendSamples(bytes, samples.subspan(at, std::min(pieceSamples, samples.size() - at)));
            piece(bytes);
        }
    });
    discardPartial(id);
    return Entry{finalFile, static_cast<std::int64_t>(headerSize + 2 * samples.size())};
}

void AudioArchive::appendPartial(std::span<const float> samples, const std::string& id) const {
    fs::path partialFile = partialURL(id);
    if (samples.empty()) return;
    createPrivateDirectories(directory);
    if (!fs::exists(partialFile)) writeFileAtomically(partialFile, header(partialSize, partialSize));

    std::string bytes;
    bytes.reserve(2 * samples.size());
    appendSamples(bytes, samples);
    AppendHandle handle(partialFile);  // closed by its destructor, which ignores a failing close
    handle.append(bytes);
}

void AudioArchive::discardPartial(const std::string& id) const noexcept {
    try {
        std::error_code ignored;
        fs::remove(partialURL(id), ignored);
    } catch (...) {
        // An id that names no archive file has no partial file to remove.
    }
}

void AudioArchive::discard(const std::string& id) const noexcept {
    discardPartial(id);
    try {
        std::error_code ignored;
        fs::remove(url(id), ignored);
    } catch (...) {
        // An id that names no archive file has no file to remove.
    }
}

std::vector<float> AudioArchive::read(const fs::path& url) {
    return read(url, maximumSampleCount).samples;
}

AudioArchive::Samples AudioArchive::read(const fs::path& url, std::uint64_t maxSamples) {
    FileBytes file(url);
    return decodeFrom(file, maxSamples);
}

std::vector<float> AudioArchive::decode(std::string_view bytes) {
    MemoryBytes memory{bytes};
    return decodeFrom(memory, maximumSampleCount).samples;
}

std::vector<float> AudioArchive::read(const std::string& id) const {
    return read(url(id));
}

std::vector<std::string> AudioArchive::purge(Instant olderThan, std::int64_t maxTotalBytes,
                                             const std::optional<std::set<std::string>>& eligibleIDs) const {
    if (!fs::exists(directory)) return {};

    std::vector<std::pair<fs::path, std::string>> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".wav") continue;
        if (endsWith(path.filename().string(), partialSuffix)) continue;
        std::string id = path.stem().string();
        if (eligibleIDs && !eligibleIDs->contains(id)) continue;
        listed.emplace_back(path, std::move(id));
    }
    std::vector<Candidate> candidates;
    candidates.reserve(listed.size());
    for (auto& [path, id] : listed) candidates.push_back(describe(path, std::move(id)));

    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modified < b.modified; });
    std::int64_t total = 0;
    for (const Candidate& candidate : candidates) total += candidate.size;

    std::vector<std::string> removed;
    std::exception_ptr firstFailure;
    for (const Candidate& candidate : candidates) {
        if (!(candidate.modified < olderThan || total > maxTotalBytes)) continue;
        std::error_code error;
        fs::remove(candidate.path, error);
        if (error) {
            struct stat info {};
            bool gone = ::lstat(candidate.path.c_str(), &info) != 0 && errno == ENOENT;
            if (!gone) {
                if (!firstFailure) {
                    firstFailure = std::make_exception_ptr(fs::filesystem_error("remove", candidate.path, error));
                }
                continue;
            }
        }
        removed.push_back(candidate.id);
        total -= candidate.size;
    }
    if (removed.empty() && firstFailure) std::rethrow_exception(firstFailure);
    return removed;
}

std::vector<AudioArchive::UnfinishedWrite> AudioArchive::unfinishedWrites(Instant before) const {
    if (!fs::exists(directory)) return {};

    std::vector<UnfinishedWrite> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        std::optional<fs::path> target = atomicWriteTarget(entry.path());
        if (!target) continue;
        std::optional<TakeFileName> named = takeFileName(target->filename().string());
        if (!named) continue;
        const bool isPartial = named->isPartial;
        Candidate file = describe(entry.path(), std::move(named->id));
        if (!(file.modified < before)) continue;
        found.push_back(UnfinishedWrite{file.path, std::move(file.id), isPartial, file.modified, file.size,
                                        !isPartial && declaresItsLength(file.path, file.size)});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const UnfinishedWrite& a, const UnfinishedWrite& b) { return a.modified < b.modified; });
    return found;
}

std::vector<AudioArchive::TakeFile> AudioArchive::takeFiles(Instant from, Instant before) const {
    if (!fs::exists(directory)) return {};

    std::vector<TakeFile> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        std::optional<TakeFileName> named = takeFileName(entry.path().filename().string());
        if (!named || !entry.is_regular_file() || entry.is_symlink()) continue;
        Candidate file = describe(entry.path(), std::move(named->id));
        if (file.modified < from || !(file.modified < before)) continue;
        found.push_back(TakeFile{file.path, std::move(file.id), named->isPartial, file.modified, file.size});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const TakeFile& a, const TakeFile& b) { return a.modified < b.modified; });
    return found;
}

AudioArchive::Entry AudioArchive::completeWrite(const UnfinishedWrite& unfinished) const {
    fs::path finalFile = url(unfinished.id);
    fs::rename(unfinished.url, finalFile);
    syncDirectory(directory);
    discardPartial(unfinished.id);
    return Entry{finalFile, unfinished.byteSize};
}

}  // namespace quillbox
