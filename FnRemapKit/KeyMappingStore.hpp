#pragma once

#include <memory>
#include <optional>
#include <string>

#include "FnRemapKit/FnRemapMapping.hpp"
#include "Platform/KeyMapping/KeyMappingProperty.hpp"
#include "Support/Error.hpp"

namespace quillbox {

// The mapping holds a value of a shape the store does not understand.
class KeyMappingError : public QuillboxError {
public:
    enum class Code { unsupportedShape };

    explicit KeyMappingError(Code code = Code::unsupportedShape) : QuillboxError(describe(code)), code_(code) {}
    Code code() const { return code_; }
    friend bool operator==(const KeyMappingError& a, const KeyMappingError& b) { return a.code_ == b.code_; }

    static std::string describe(Code code) {
        switch (code) {
        case Code::unsupportedShape:
            return "unsupportedShape";
        }
        return {};
    }

private:
    Code code_;
};

// Access to the user key mapping. Everything above the store reaches the live
// mapping only through this interface.
class KeyMappingStore {
public:
    virtual ~KeyMappingStore() = default;
    // The mapping, or nullopt when it is not set. Throws when it is set but
    // cannot be understood.
    virtual std::optional<KeyMapping> read() = 0;
    // Replaces the whole mapping; true when it was accepted.
    virtual bool write(const KeyMapping& mapping) = 0;
    // Held by the caller across a read, the write that follows from it and the
    // read-back, so that programs sharing the mapping never interleave such
    // sequences. The wait for another holder is bounded: a lock that another
    // process kept all that time comes back busy (KeyMappingLock::busyReason).
    // The default holds nothing.
    virtual KeyMappingLock lockForUpdate() { return {}; }
    // What this store changed, for the guard tool to restore from when this
    // process is gone; nullopt when it changed nothing or keeps no copy.
    virtual std::optional<std::string> handOver() { return std::nullopt; }
    // The hold on a mapping that every program of the display shares
    // (KeyMappingProperty::claimHold()): nullopt when this process has it,
    // else who does. The default holds nothing and answers nullopt.
    virtual std::optional<std::string> claimHold() { return std::nullopt; }
    virtual void releaseHold() {}
};

// The store over the user key-mapping property, which on X11 is the X
// server's keyboard map (X11KeyMappingProperty): what it writes, every client
// of the display sees, and it outlives the process.
class HIDKeyMappingStore final : public KeyMappingStore {
public:
    // Over the X server of $DISPLAY, with the Fn stand-in its record names.
    HIDKeyMappingStore();
    // Over another property (a configured X11 one; the fake in tests).
    explicit HIDKeyMappingStore(std::shared_ptr<KeyMappingProperty> property) : property_(std::move(property)) {}

    // The value must be a list of objects whose values are all numbers (a
    // Boolean counts as 0 or 1, a fraction is cut off); anything else, or a
    // value the property does not understand, throws
    // KeyMappingError(unsupportedShape) and nothing partial is returned. A
    // property that cannot be reached throws KeyMappingUnavailable.
    std::optional<KeyMapping> read() override;
    // Writes the list (an empty list is stored as [], the property stays set).
    bool write(const KeyMapping& mapping) override;
    // The property's lock; holds nothing (and logs) when the lock cannot be
    // had, since the write that follows reports the real fault; busy (and
    // logged, with the holder) when another process kept it past the wait.
    KeyMappingLock lockForUpdate() override;
    // The property's copy.
    std::optional<std::string> handOver() override { return property_->handOver(); }
    // The property's hold.
    std::optional<std::string> claimHold() override { return property_->claimHold(); }
    void releaseHold() override { property_->releaseHold(); }

private:
    std::shared_ptr<KeyMappingProperty> property_;
};

}  // namespace quillbox
