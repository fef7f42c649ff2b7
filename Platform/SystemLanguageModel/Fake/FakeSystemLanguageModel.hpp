#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "Platform/SystemLanguageModel/SystemLanguageModel.hpp"

namespace quillbox {

// A scripted system model for tests: a settable availability, answers given
// as lists of snapshots (optionally ending in an error), and a record of every
// session and request. Safe to use from any thread.
class FakeSystemLanguageModel final : public SystemLanguageModel {
public:
    struct Answer {
        std::vector<std::string> snapshots;
        // Thrown by next() after the last snapshot, when set.
        std::exception_ptr error;
    };

    struct Request {
        std::string instructions;
        std::string prompt;
        SystemModelGenerationOptions options;
    };

    SystemModelAvailability availability() const override;
    std::unique_ptr<SystemModelSession> makeSession(std::string instructions) override;

    void setAvailability(SystemModelAvailability availability);
    // Answers are used in the order queued, one per request; a request past
    // them gets an answer without snapshots.
    void queueAnswer(Answer answer);
    // Called with the snapshot's index just before each snapshot is handed
    // out (to move a manual clock, for instance).
    void setSnapshotHook(std::function<void(std::size_t)> hook);

    std::size_t availabilityChecks() const;
    std::size_t sessionsMade() const;
    std::vector<Request> requests() const;

private:
    class Session;
    class Stream;

    Answer takeAnswer(Request request);
    void beforeSnapshot(std::size_t index);

    mutable std::mutex mutex_;
    SystemModelAvailability availability_;
    std::vector<Answer> answers_;
    std::size_t nextAnswer_ = 0;
    std::function<void(std::size_t)> hook_;
    mutable std::size_t availabilityChecks_ = 0;
    std::size_t sessionsMade_ = 0;
    std::vector<Request> requests_;
};

}  // namespace quillbox
