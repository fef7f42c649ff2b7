/*
 * Holds one vocabulary-model status for the whole process and words it for the user. set() swaps
 * the status under a mutex and then signals the observers, whose callbacks run on the main queue
 * and fetch the value through current(). The signal carries no status, so when two changes follow
 * closely a callback may see only the later one.
 */
#include "QuillboxCore/Speech/VocabularyBoostStatus.hpp"

#include <cmath>
#include <mutex>

#include "Support/Async/Executor.hpp"

namespace quillbox {

namespace {

// The fraction as a whole percentage: 0 for 0 or less, capped at 100,
// rounded half away from zero.
long percentage(double fraction) {
    // Written as a negation so that NaN also gives 0. A fraction of 0.456 becomes 45.6 and then
    // 46.
    if (!(fraction > 0)) return 0;
    return std::lround(std::min(fraction, 1.0) * 100);
}

struct Center {
    std::mutex mutex;
    VocabularyBoostStatus status = VocabularyBoostStatus::off();
    Observers<> changed;
};

Center& center() {
    // Created on first use, which the language makes thread-safe for a local static.
    static Center instance;
    return instance;
}

}  // namespace

std::string VocabularyBoostStatus::text() const {
    struct Text {
        std::string operator()(const Off&) const { return ""; }
        std::string operator()(const Preparing&) const { return "Preparing the vocabulary model\u2026"; }
        std::string operator()(const Downloading& downloading) const {
            if (!downloading.fraction) return "Downloading the vocabulary model\u2026";
            return "Downloading the vocabulary model: " + std::to_string(percentage(*downloading.fraction)) + "%";
        }
        std::string operator()(const Ready&) const { return "Vocabulary model ready"; }
        std::string operator()(const Failed& failed) const {
            return "Vocabulary model unavailable, dictating without it: " + failed.reason;
        }
    };
    return std::visit(Text{}, value);
}

VocabularyBoostStatus VocabularyBoostStatusCenter::current() {
    Center& shared = center();
    std::lock_guard lock(shared.mutex);
    return shared.status;
}

void VocabularyBoostStatusCenter::set(VocabularyBoostStatus status) {
    Center& shared = center();
    {
        std::lock_guard lock(shared.mutex);
        if (shared.status == status) return;
        shared.status = std::move(status);
    }
    // Outside the lock, because std::mutex is not recursive and a callback run from here that
    // called current() would block on it.
    shared.changed.notify();
}

Observation VocabularyBoostStatusCenter::observeChanges(std::function<void()> callback) {
    return center().changed.observe(MainQueue::shared(), std::move(callback));
}

}  // namespace quillbox
