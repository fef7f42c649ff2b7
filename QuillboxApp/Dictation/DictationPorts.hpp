#pragma once

// The small interfaces through which the dictation controller, the dictation
// pipeline and crash recovery reach the history, the audio archive, the pill
// and the uptime clock. Each has one live conformer.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "QuillboxCore/History/AudioArchive.hpp"
#include "QuillboxCore/History/HistoryRecords.hpp"
#include "Support/Async/Clock.hpp"
#include "Support/Async/Task.hpp"
#include "QuillboxApp/Cards/DeliveryCard.hpp"
#include "QuillboxApp/Pill/PillState.hpp"

namespace quillbox {

// The history writers of one dictation. Each takes the arguments of the
// TranscriptStore writer of the same name and fails as that writer does.
class DictationStoring {
public:
    virtual ~DictationStoring() = default;

    virtual Task<std::string> begin(DictationStart start) = 0;
    virtual Task<void> recordCapture(std::string id, CaptureRecord capture) = 0;
    virtual Task<void> recordTranscription(std::string id, TranscriptionRecord record) = 0;
    virtual Task<void> appendEdits(std::string id, std::vector<EditOp> edits) = 0;
    virtual Task<void> recordInsertion(std::string id, InsertionRecord record) = 0;
    virtual Task<void> recordInsertVerdict(std::string id, std::string outcome,
                                           std::optional<std::int64_t> pasteReceiptMs) = 0;
    virtual Task<void> recordLock(std::string id, DictationMode mode, DictationTrigger trigger) = 0;
    virtual Task<void> reopen(std::string id) = 0;
    virtual Task<void> finish(std::string id, DictationStatus status, std::optional<std::string> errorMessage) = 0;
    // Deletes the row (TranscriptStore::deleteDictation).
    virtual Task<void> remove(std::string id) = 0;
};

// The WAV archive of the takes, as AudioArchive offers it.
class DictationArchiving {
public:
    virtual ~DictationArchiving() = default;

    // Writes the take's final file atomically and removes its partial file.
    virtual AudioArchive::Entry write(std::span<const float> samples, const std::string& id) const = 0;
    // Appends to the partial file, creating it with its header when absent.
    virtual void appendPartial(std::span<const float> samples, const std::string& id) const = 0;
    virtual void discardPartial(const std::string& id) const noexcept = 0;
    // Removes the take's final file and its partial file.
    virtual void discard(const std::string& id) const noexcept = 0;
    virtual std::filesystem::path partialURL(const std::string& id) const = 0;
    // The archive's folder.
    virtual const std::filesystem::path& directory() const = 0;

    // The archive itself serving the port.
    static std::shared_ptr<const DictationArchiving> over(AudioArchive archive);
};

// The recording overlay as the controller and crash recovery drive it. Every
// call is made on the main thread.
class DictationPill {
public:
    virtual ~DictationPill() = default;

    virtual void showRecording() = 0;
    virtual void showHandsFree() = 0;
    // Shown over the hands-free look for the duration in seconds.
    virtual void showHandsFreeNotice(std::string text, double duration) = 0;
    virtual void showProcessing() = 0;
    virtual void hide() = 0;
    // A message that stays until replaced.
    virtual void showMessage(PillMessage message) = 0;
    // A message shown for at least `hold` seconds (unless sticky), over the
    // recording meter or in its place; `then` runs when it is taken down.
    virtual void present(PillMessage message, bool overRecording, double hold, bool sticky,
                         std::function<void()> then) = 0;
    // The live words above the pill; an empty text hides them.
    virtual void setPreviewText(std::string text) = 0;

    virtual PillState state() const = 0;
    virtual void setState(PillState state) = 0;
    // Whether the pill is holding a card's message (shown with showMessage
    // and not replaced since).
    virtual bool cardHeld() const = 0;
};

// The uptime clock of key events and timings.
class DictationClock {
public:
    virtual ~DictationClock() = default;

    // Uptime in nanoseconds.
    virtual std::uint64_t now() const = 0;
    // Suspends the calling task for the duration; a stop request ends the
    // wait with CancellationError.
    virtual Task<void> sleep(Clock::Duration duration) const = 0;
};

// The delivery cards as the controller shows them: one card at a time, with
// the work behind its buttons. Every call is made on the main thread.
class DictationCards {
public:
    virtual ~DictationCards() = default;

    virtual void show(DeliveryCard card, CardHandlers handlers) = 0;
    virtual void clear() = 0;

    // After the undo action removed the card.
    std::function<void()> onUndo;
    // The new card after every show; nil after a clear that removed one.
    std::function<void(const std::optional<DeliveryCard>&)> onCardChange;
    // The card the user closed.
    std::function<void(const DeliveryCard&)> onDismissed;
};

}  // namespace quillbox
