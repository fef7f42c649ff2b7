#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FnRemapKit/KeyMappingStore.hpp"

namespace quillbox {

// A key-mapping store in memory, for tests and self-tests: scripted through
// its public fields, and it records what was asked of it.
class FakeKeyMappingStore final : public KeyMappingStore {
public:
    // What reads return; nullopt is a mapping that is not set.
    std::optional<KeyMapping> mapping;
    // While set, reads throw KeyMappingError(unsupportedShape).
    bool readThrows = false;
    // While set, writes return false and change nothing.
    bool refusesWrites = false;
    // While set, lockForUpdate() answers a busy lock with this reason, as
    // when another process kept the lock past the wait.
    std::optional<std::string> lockKeptBy;
    // Runs after each accepted write (for instance to make the system keep
    // something other than what was written).
    std::function<void(FakeKeyMappingStore&)> afterWrite;

    int reads = 0;
    int writeAttempts = 0;
    int lockRequests = 0;
    // The lists of the accepted writes, in order.
    std::vector<KeyMapping> written;
    // Called on every read and write, before it is answered.
    std::function<void()> onAccess;
    // What handOver() gives.
    std::optional<std::string> handedOver;
    // While set, claimHold() answers this holder; else this process holds
    // it (held), until releaseHold().
    std::optional<std::string> heldByAnother;
    bool held = false;

    FakeKeyMappingStore() = default;
    explicit FakeKeyMappingStore(std::optional<KeyMapping> initial) : mapping(std::move(initial)) {}

    std::optional<KeyMapping> read() override {
        touched();
        ++reads;
        if (readThrows) throw KeyMappingError(KeyMappingError::Code::unsupportedShape);
        return mapping;
    }

    bool write(const KeyMapping& list) override {
        touched();
        ++writeAttempts;
        if (refusesWrites) return false;
        written.push_back(list);
        mapping = list;
        if (afterWrite) afterWrite(*this);
        return true;
    }

    KeyMappingLock lockForUpdate() override {
        ++lockRequests;
        return lockKeptBy ? KeyMappingLock::busy(*lockKeptBy) : KeyMappingLock();
    }
    std::optional<std::string> handOver() override { return handedOver; }
    std::optional<std::string> claimHold() override {
        if (heldByAnother) return heldByAnother;
        held = true;
        return std::nullopt;
    }
    void releaseHold() override { held = false; }

    int accesses() const { return reads + writeAttempts; }

private:
    void touched() {
        if (onAccess) onAccess();
    }
};

}  // namespace quillbox
