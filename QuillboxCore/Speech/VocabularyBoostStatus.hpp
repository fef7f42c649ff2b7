#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "Support/Async/Observation.hpp"

namespace quillbox {

// The state of the vocabulary model, with its user-facing text.
struct VocabularyBoostStatus {
    struct Off {
        bool operator==(const Off&) const = default;
    };
    struct Preparing {
        bool operator==(const Preparing&) const = default;
    };
    struct Downloading {
        std::optional<double> fraction;  // 0 to 1, when known
        bool operator==(const Downloading&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    struct Failed {
        std::string reason;
        bool operator==(const Failed&) const = default;
    };

    std::variant<Off, Preparing, Downloading, Ready, Failed> value;

    static VocabularyBoostStatus off() { return {Off{}}; }
    static VocabularyBoostStatus preparing() { return {Preparing{}}; }
    static VocabularyBoostStatus downloading(std::optional<double> fraction) { return {Downloading{fraction}}; }
    static VocabularyBoostStatus ready() { return {Ready{}}; }
    static VocabularyBoostStatus failed(std::string reason) { return {Failed{std::move(reason)}}; }

    // "" when off; "Downloading the vocabulary model: 46%" and the like.
    std::string text() const;

    bool operator==(const VocabularyBoostStatus&) const = default;
};

// The process-wide vocabulary-boost status, starting off. Safe to use from
// any thread.
class VocabularyBoostStatusCenter {
public:
    VocabularyBoostStatusCenter() = delete;

    // The name of the change notification.
    static constexpr const char* changedNotification = "QuillboxVocabularyBoostStatusChanged";

    static VocabularyBoostStatus current();

    // Stores the status; when it differs from the stored one, notifies the
    // observers (after the lock is released). Observers read current().
    static void set(VocabularyBoostStatus status);

    // Calls the callback on the main queue after every change until the
    // observation ends.
    static Observation observeChanges(std::function<void()> callback);
};

}  // namespace quillbox
