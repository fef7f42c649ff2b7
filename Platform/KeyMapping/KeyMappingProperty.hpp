#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Support/Error.hpp"
#include "Support/Json/Json.hpp"

namespace quillbox {

// An exclusive hold on a key-mapping lock file, released when destroyed. A
// default-constructed lock holds nothing.
class KeyMappingLock {
public:
    KeyMappingLock() = default;
    explicit KeyMappingLock(int descriptor) : fd_(descriptor) {}
    ~KeyMappingLock();
    KeyMappingLock(KeyMappingLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    KeyMappingLock& operator=(KeyMappingLock&& other) noexcept;
    KeyMappingLock(const KeyMappingLock&) = delete;
    KeyMappingLock& operator=(const KeyMappingLock&) = delete;

    // Opens (or makes, mode 0600, in a folder made with mode 0700) the file
    // and holds it with flock, blocking until no other holder is left. Not
    // reentrant: a second acquire() of the same file in the same process
    // waits for the first. Throws std::filesystem::filesystem_error when the
    // file cannot be opened or locked.
    static KeyMappingLock acquire(const std::filesystem::path& file);

    bool holds() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The key mapping cannot be reached at all (no X display); what() says why.
class KeyMappingUnavailable : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

// The user key-mapping property: one value, an ordered list of mapping
// entries, that belongs to the user's session rather than to a process, so
// the application and the guard tool share it and it outlives both. An entry
// is an object from key strings to integers; under `srcKey` it names the
// physical key by its HID usage (page in the upper 32 bits, usage id in the
// lower), under `dstKey` the key it produces instead. Setting the property
// changes what the keyboard produces.
class KeyMappingProperty {
public:
    static constexpr std::string_view srcKey = "HIDKeyboardModifierMappingSrc";
    static constexpr std::string_view dstKey = "HIDKeyboardModifierMappingDst";

    virtual ~KeyMappingProperty() = default;

    // The value, or nullopt when the property was never set (a backend whose
    // shared copy other programs can rewrite also answers nullopt for a copy
    // it does not take as its own). Throws JsonError when what is kept is not
    // a value this layer can read, and KeyMappingUnavailable when the
    // property cannot be reached.
    virtual std::optional<Json> copy() = 0;

    // Replaces the whole value and makes the keyboard follow it; true when it
    // was stored. A value that cannot be applied, or a write that fails, is
    // logged and leaves the previous value in place.
    virtual bool set(const Json& value) = 0;

    // Held across a read, the write that follows from it and the read-back,
    // so that processes sharing the property never interleave such
    // sequences. Throws std::filesystem::filesystem_error when the lock cannot
    // be had.
    virtual KeyMappingLock lock() = 0;

    // What this property changed, as a text another process can restore
    // from (the guard tool's copy); nullopt when it has changed nothing or
    // keeps no such copy.
    virtual std::optional<std::string> handOver() const { return std::nullopt; }
};

}  // namespace quillbox
