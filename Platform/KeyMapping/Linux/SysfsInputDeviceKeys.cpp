/*
 * Answers whether an input device has a key by walking the entries of one folder and testing the
 * key's bit in each device's bitmap. The walk ends at the first device that has it. Entries whose
 * file cannot be read or parsed are passed over, and "missing" is answered only if at least one
 * bitmap was understood; otherwise the finding is unknown with a reason.
 */
#include "Platform/KeyMapping/Linux/SysfsInputDeviceKeys.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace quillbox {

namespace {

constexpr std::size_t maximumFileSize = 4096;
constexpr std::size_t maximumEntries = 1024;
// The kernel writes the bitmap in words of its long, which is ours on a
// native build.
constexpr int bitsPerWord = static_cast<int>(sizeof(unsigned long) * CHAR_BIT);

// The text of a regular file of at most the size cap; none otherwise.
std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from hanging on a pipe. The type is checked afterwards on the
    // descriptor, so the file checked is the one read.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    struct stat status {};
    std::optional<std::string> text;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        // sysfs gives a size of 4096 whatever the text: read up to the cap.
        std::string read(maximumFileSize + 1, '\0');
        std::size_t filled = 0;
        for (;;) {
            const ssize_t got = ::read(descriptor, read.data() + filled, read.size() - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // Text is set only at the end of the file; a read error leaves none, even after
                // some bytes arrived.
                if (got == 0) text = read.substr(0, filled);
                break;
            }
            filled += static_cast<std::size_t>(got);
            // The buffer is one byte longer than the cap: a file of 4096 bytes still reaches its
            // end and counts, one of 4097 is dropped.
            if (filled > maximumFileSize) break;  // too long: no text
        }
    }
    ::close(descriptor);
    return text;
}

}  // namespace

std::optional<bool> SysfsInputDeviceKeys::listsKey(const std::string& text, int inputCode) {
    std::string body = text;
    if (!body.empty() && body.back() == '\n') body.pop_back();
    if (body.empty()) return std::nullopt;
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = body.find(' ', start);
        words.push_back(body.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    for (const std::string& word : words) {
        // An empty word comes from a doubled space. With a 64-bit long a word has at most 16
        // digits, so std::stoul below cannot overflow.
        if (word.empty() || word.size() > static_cast<std::size_t>(bitsPerWord / 4)) return std::nullopt;
        for (const char c : word)
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    if (inputCode < 0) return false;
    const std::size_t index = static_cast<std::size_t>(inputCode / bitsPerWord);
    // A code beyond the words listed is a key the device does not have, not a malformed text.
    if (index >= words.size()) return false;
    // The last word holds the lowest codes. With 64-bit words, code 183 is bit 55 of word 2
    // counted from the end, so of five words it is words[2].
    const unsigned long word = std::stoul(words[words.size() - 1 - index], nullptr, 16);
    return ((word >> (inputCode % bitsPerWord)) & 1UL) != 0;
}

InputDeviceKeys::Finding SysfsInputDeviceKeys::find(int inputCode) {
    std::error_code error;
    std::filesystem::directory_iterator entry(folder_, error);
    if (error) return {Presence::unknown, "no input device listing at " + folder_.string() + ": " + error.message()};
    std::size_t looked = 0;
    std::size_t readable = 0;
    // A listing that fails half-way counts with what it gave.
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        // Counts every entry, readable or not, so a huge folder cannot prolong the walk.
        if (++looked > maximumEntries) break;
        const auto text = readSmallFile(entry->path() / "device" / "capabilities" / "key");
        if (!text) continue;
        const std::optional<bool> lists = listsKey(*text, inputCode);
        if (!lists) continue;
        ++readable;
        if (*lists) return {Presence::present, {}};
    }
    if (readable == 0) return {Presence::unknown, "no input device at " + folder_.string() + " lists its keys"};
    return {Presence::missing, {}};
}

}  // namespace quillbox
