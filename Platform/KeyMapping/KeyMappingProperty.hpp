#pragma once

#include <filesystem>
#include <optional>

#include "QuillboxCore/Support/Json/Json.hpp"

namespace quillbox {

// An exclusive hold on the key-mapping property's lock file, released when
// destroyed. A default-constructed lock holds nothing.
class KeyMappingLock {
public:
    KeyMappingLock() = default;
    explicit KeyMappingLock(int descriptor) : fd_(descriptor) {}
    ~KeyMappingLock();
    KeyMappingLock(KeyMappingLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    KeyMappingLock& operator=(KeyMappingLock&& other) noexcept;
    KeyMappingLock(const KeyMappingLock&) = delete;
    KeyMappingLock& operator=(const KeyMappingLock&) = delete;

    bool holds() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The user key-mapping property: one value, normally an ordered list of
// mapping entries, that belongs to the user's session rather than to a
// process. The application and the guard tool share it, and it outlives both.
// It is kept as a JSON file (by default "key-mapping.json" in the runtime
// folder); no file means the property is not set. Every write replaces the
// file atomically, so a reader always sees a whole value. The keyboard layer
// applies the mapping it holds.
//
// The property stores any JSON value: it is the readers' business to decide
// which shapes they understand, and tests store ill-shaped values with set().
class KeyMappingProperty {
public:
    // Paths::application(Paths::Base::runtime) / "key-mapping.json", or the
    // file set with setFileOverride().
    static std::filesystem::path defaultFile();
    // Process-wide: points every property built without a file at another
    // file; nullopt goes back to the default.
    static void setFileOverride(std::optional<std::filesystem::path> file);
    // Process-wide: while on, every set() is refused as the system refuses a
    // value it does not accept (false, file untouched). A process whose
    // environment holds QUILLBOX_KEY_MAPPING_REFUSE_WRITES=1 starts with it on,
    // so that a child process under test can be given it.
    static void setRefusesWrites(bool refuses);
    static bool refusesWrites();

    // The default file, looked up at every call.
    KeyMappingProperty() = default;
    explicit KeyMappingProperty(std::filesystem::path file) : file_(std::move(file)) {}

    std::filesystem::path file() const;

    // The value, or nullopt when the property is not set. Throws JsonError
    // when the file holds no valid JSON and std::filesystem::filesystem_error
    // when it cannot be read.
    std::optional<Json> copy() const;

    // Replaces the whole value; true when it was stored. A write that fails
    // is logged and leaves the previous value in place.
    bool set(const Json& value) const;

    // Takes the property's lock (a separate "<file>.lock", held with flock),
    // blocking until no other holder is left. Read-modify-write sequences
    // hold it so that two processes never interleave them. Not reentrant: a
    // second lock() in the same process waits for the first. Throws
    // std::filesystem::filesystem_error when the lock file cannot be opened.
    KeyMappingLock lock() const;

private:
    std::optional<std::filesystem::path> file_;
};

}  // namespace quillbox
