#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Support/Error.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Json/Json.hpp"

namespace quillbox {

// An exclusive hold on a key-mapping lock file, released when destroyed. A
// default-constructed lock holds nothing; so does a busy one, which says who
// kept the file locked.
class KeyMappingLock {
public:
    // How long acquire() waits for another holder by default.
    static constexpr std::chrono::milliseconds defaultWait{2000};

    KeyMappingLock() = default;
    explicit KeyMappingLock(FileLock held) : held_(std::move(held)) {}
    // A lock that was not had: `reason` says who kept it and for how long.
    static KeyMappingLock busy(std::string reason);

    // Opens (or makes, mode 0600, in a folder made with mode 0700) the file
    // and holds it with flock, waiting at most `wait` while another process
    // holds it; then answers a busy lock naming the holder (logged by the
    // caller). Not reentrant: a second acquire() of the same file in the same
    // process waits for the first. Throws std::filesystem::filesystem_error
    // when the file cannot be opened or locked.
    static KeyMappingLock acquire(const std::filesystem::path& file, std::chrono::milliseconds wait = defaultWait);

    bool holds() const { return held_.holds(); }
    // Why the lock is not held although it was asked for: "key-mapping lock
    // <file> held by process 42 for 2 s"; empty otherwise.
    const std::string& busyReason() const { return busyReason_; }

private:
    FileLock held_;
    std::string busyReason_;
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

    // A property shared by every program of a display (the X server's
    // keyboard map, whoever runs them) is changed by one holder at a time.
    // Takes that hold for this process unless another program has it:
    // nullopt when this process holds it now (or held it already), else who
    // does, in the words that holder published ("the Quillbox of process
    // 1234, user 1000, runtime folder ..."). The hold ends with
    // releaseHold() or with the process, however it ends. Throws
    // KeyMappingUnavailable when the property cannot be reached. A property
    // of this process alone holds nothing: nullopt.
    virtual std::optional<std::string> claimHold() { return std::nullopt; }
    virtual void releaseHold() {}
};

}  // namespace quillbox
