#pragma once

// The small interfaces through which the correction watcher reaches the
// watched field, the saved spellings, the history store and the delivery
// cards, and through which the dictation controller reaches the watcher.
// Each has one live conformer (CorrectionAdapters.hpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/History/HistoryRecords.hpp"
#include "Support/Async/Task.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"
#include "QuillboxApp/Cards/DeliveryCard.hpp"
#include "QuillboxApp/Dictation/CorrectionObserving.hpp"
#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"

namespace quillbox {

// The focused field and its text. Main thread; every call is bounded by the
// accessibility messaging timeout.
class CorrectionFieldReading {
public:
    virtual ~CorrectionFieldReading() = default;

    // The frontmost application, its focused element and whether that
    // element is a password field.
    virtual FocusedElementRead focusedField() = 0;
    // The element's whole text; none when it cannot be read.
    virtual std::optional<std::string> value(const FocusedElement& element) = 0;
    virtual bool isRunning(std::int32_t pid) = 0;
    // Whether some application holds the keyboard for secure input.
    virtual bool isSecureInputEnabled() = 0;
};

// The saved spellings. Failures are FileVocabulary::WriteError.
class CorrectionDictionary {
public:
    virtual ~CorrectionDictionary() = default;

    virtual RulesSnapshot currentRules() = 0;
    virtual FileVocabulary::SaveResult add(const std::string& heard, const std::string& written) = 0;
    virtual void remove(const std::string& heard) = 0;
};

// The correction table of the history. Never fails towards the caller: the
// errors are logged.
class CorrectionStoring {
public:
    virtual ~CorrectionStoring() = default;

    // The new row's id; none when it could not be written.
    virtual Task<std::optional<std::int64_t>> recordOffer(std::string dictationID, CorrectionKind kind,
                                                          std::string heard, std::string corrected) = 0;
    virtual Task<void> recordOutcome(std::int64_t rowID, std::optional<bool> accepted) = 0;
};

// The delivery cards as the watcher shows its offers. Main thread.
class CorrectionCards {
public:
    virtual ~CorrectionCards() = default;

    // No card is up.
    virtual bool isIdle() const = 0;
    // Shows an offer card; the presenter resolves it itself.
    virtual void show(DeliveryCard card) = 0;
};

}  // namespace quillbox
