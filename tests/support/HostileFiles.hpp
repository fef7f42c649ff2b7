#pragma once

// The files a user's folder can hold in place of a JSON file the program
// reads: nesting far deeper than any real file, a symlink to an endless
// device, a FIFO that no one writes, a file past the reader's cap, a folder.
// Each reader's test runs its own expectations over this one table.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quillbox::test {

enum class Hostile { deepNesting, devZeroSymlink, fifoWithoutWriter, oversized, folder };

struct HostileFile {
    Hostile kind;
    std::string name;
};

inline const std::vector<HostileFile>& hostileFiles() {
    static const std::vector<HostileFile> cases = {
        {Hostile::deepNesting, "20,000 nested arrays"},
        {Hostile::devZeroSymlink, "a symlink to /dev/zero (or a node like it)"},
        {Hostile::fifoWithoutWriter, "a FIFO without a writer"},
        {Hostile::oversized, "valid JSON one byte past the cap"},
        {Hostile::folder, "a folder"},
    };
    return cases;
}

// `levels` arrays within each other, as the value of `key` in an object when
// a key is given.
inline std::string nestedArrays(std::size_t levels, const std::string& key = {}) {
    std::string arrays = std::string(levels, '[') + std::string(levels, ']');
    return key.empty() ? arrays : "{\"" + key + "\": " + arrays + "}";
}

// A character device that reads as endless zeros. Root gets a private node
// beside `path` with /dev/zero's numbers, so that a reader that wrongly moves
// or replaces a symlink's target harms only the test's folder; others, who
// cannot rename anything in /dev, get /dev/zero itself.
inline std::filesystem::path endlessZeros(const std::filesystem::path& path) {
    std::filesystem::path node = path.parent_path() / "endless-zeros";
    if (::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0) {
        int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return node;
        }
        ::unlink(node.c_str());  // a folder mounted without devices
    }
    return ::geteuid() == 0 ? std::filesystem::path() : std::filesystem::path("/dev/zero");
}

// Puts `kind` at `path`, in place of the file there (the folder exists).
// `oversizedPrefix` + padding + `oversizedSuffix` is the valid JSON of
// `maxBytes` + 1 bytes: the padding goes inside a string value. The deep
// nesting is an object key's value when `deepKey` is given, the top level
// otherwise. False when the case cannot be made here (the caller moves on to
// the next one; a failed setup also fails the test).
[[nodiscard]] inline bool makeHostile(Hostile kind, const std::filesystem::path& path, std::size_t maxBytes,
                        const std::string& oversizedPrefix, const std::string& oversizedSuffix,
                        const std::string& deepKey = {}) {
    auto write = [&](const std::string& contents) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
    };
    std::filesystem::remove(path);
    switch (kind) {
    case Hostile::deepNesting:
        write(nestedArrays(20'000, deepKey));
        break;
    case Hostile::devZeroSymlink: {
        std::filesystem::path zeros = endlessZeros(path);
        if (zeros.empty()) {
            // Root without a private node: /dev/zero is not put at risk.
            std::cerr << "skipped: no private zero device for root\n";
            return false;
        }
        std::filesystem::create_symlink(zeros, path);
        break;
    }
    case Hostile::fifoWithoutWriter:
        if (::mkfifo(path.c_str(), 0600) != 0) {
            ADD_FAILURE() << "mkfifo " << path;
            return false;
        }
        break;
    case Hostile::oversized: {
        std::size_t frame = oversizedPrefix.size() + oversizedSuffix.size();
        write(oversizedPrefix + std::string(maxBytes + 1 - frame, 'x') + oversizedSuffix);
        break;
    }
    case Hostile::folder:
        std::filesystem::create_directories(path / "inner");
        break;
    }
    return true;
}

// Runs `read` and fails the test when it has not returned within a generous
// grace: a reader stuck opening a FIFO is then set free by a writer opening
// it, so the test ends either way.
inline void expectPromptReturn(const std::filesystem::path& fifo, const std::function<void()>& read) {
    std::packaged_task<void()> task(read);
    std::future<void> done = task.get_future();
    std::thread reader(std::move(task));
    bool prompt = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!prompt) {
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    reader.join();
    EXPECT_TRUE(prompt) << "reading " << fifo << " blocked";
    done.get();  // passes on what the reader threw
}

}  // namespace quillbox::test
