/*
 * Plays back scripted answers in place of a real language model. A session passes its instructions
 * and each prompt to the model, which records the request and hands over the next queued answer; a
 * stream then gives out that answer's snapshots one by one. Sessions and streams refer back to the
 * model, so it must outlive them.
 */
#include "Platform/SystemLanguageModel/Fake/FakeSystemLanguageModel.hpp"

namespace quillbox {

class FakeSystemLanguageModel::Stream final : public SystemModelResponseStream {
public:
    Stream(FakeSystemLanguageModel& model, Answer answer) : model_(model), answer_(std::move(answer)) {}

    Task<std::optional<std::string>> next() override {
        // With two snapshots, the calls give index 0, then 1, then the error or none. The index
        // stays at the end, so later calls repeat that ending.
        if (index_ < answer_.snapshots.size()) {
            // Runs before the index advances: if the hook throws, the next call offers the same
            // snapshot again.
            model_.beforeSnapshot(index_);
            co_return answer_.snapshots[index_++];
        }
        if (answer_.error) std::rethrow_exception(answer_.error);
        co_return std::nullopt;
    }

private:
    FakeSystemLanguageModel& model_;
    Answer answer_;
    std::size_t index_ = 0;
};

class FakeSystemLanguageModel::Session final : public SystemModelSession {
public:
    Session(FakeSystemLanguageModel& model, std::string instructions)
        : model_(model), instructions_(std::move(instructions)) {}

    std::unique_ptr<SystemModelResponseStream> streamResponse(std::string prompt,
                                                              SystemModelGenerationOptions options) override {
        // The answer is taken when the stream is created, not at its first next(), so answers
        // follow the order of the requests.
        return std::make_unique<Stream>(model_, model_.takeAnswer({instructions_, std::move(prompt), options}));
    }

private:
    FakeSystemLanguageModel& model_;
    std::string instructions_;
};

SystemModelAvailability FakeSystemLanguageModel::availability() const {
    std::lock_guard lock(mutex_);
    ++availabilityChecks_;
    return availability_;
}

std::unique_ptr<SystemModelSession> FakeSystemLanguageModel::makeSession(std::string instructions) {
    {
        std::lock_guard lock(mutex_);
        ++sessionsMade_;
    }
    return std::make_unique<Session>(*this, std::move(instructions));
}

void FakeSystemLanguageModel::setAvailability(SystemModelAvailability availability) {
    std::lock_guard lock(mutex_);
    availability_ = availability;
}

void FakeSystemLanguageModel::queueAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

void FakeSystemLanguageModel::setSnapshotHook(std::function<void(std::size_t)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::size_t FakeSystemLanguageModel::availabilityChecks() const {
    std::lock_guard lock(mutex_);
    return availabilityChecks_;
}

std::size_t FakeSystemLanguageModel::sessionsMade() const {
    std::lock_guard lock(mutex_);
    return sessionsMade_;
}

std::vector<FakeSystemLanguageModel::Request> FakeSystemLanguageModel::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

FakeSystemLanguageModel::Answer FakeSystemLanguageModel::takeAnswer(Request request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    // Used answers stay in the list and only the index moves. A request past the end leaves the
    // index alone, so an answer queued later still goes to the next request.
    if (nextAnswer_ < answers_.size()) return answers_[nextAnswer_++];
    return {};
}

void FakeSystemLanguageModel::beforeSnapshot(std::size_t index) {
    std::function<void(std::size_t)> hook;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock but called outside it, so the hook may itself call the model's
        // locking methods without deadlock.
        hook = hook_;
    }
    if (hook) hook(index);
}

}  // namespace quillbox
