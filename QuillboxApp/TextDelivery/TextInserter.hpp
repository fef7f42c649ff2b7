#pragma once

// Puts a finished text into the focused application: the text is offered on
// the clipboard, the paste chord is sent, the user's clipboard comes back
// afterwards, and a read-back of the field reports later whether the paste
// landed. Where pasting is impossible or unsafe the text is left on the
// clipboard (clipboard only) or discarded (secure fields), and the result
// says why. Every refusal is a result, never an exception.
//
// Main thread only: every call runs on the main queue, and a call that
// suspends lets other main-queue work run in between.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxApp/TextDelivery/DeliveryResult.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"
#include "QuillboxApp/TextDelivery/PasteBoundary.hpp"
#include "QuillboxApp/TextDelivery/PasteVerifier.hpp"
#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/Task.hpp"

namespace quillbox {

class Executor;
class PasteKeyResolving;
class PasteboardSession;
class Preferences;
class Scheduler;

class TextInserter : public std::enable_shared_from_this<TextInserter> {
public:
    using InputGeneration = std::function<std::optional<std::uint64_t>()>;

    struct Parts {
        FocusReading& focus;
        std::shared_ptr<PasteboardSession> clipboard;
        PasteKeyResolving& keys;
        // Sleeps and deadlines run on its clock; the wall clock of the same
        // clock dates the previous paste.
        Scheduler& scheduler;
        // The main queue: read-backs and the closing run there.
        Executor& main;
        // The user's input count (the running hotkey service's); none without one.
        InputGeneration inputGeneration;
        // Whether secure keyboard entry is on.
        std::function<bool()> secureInput;
        // Set by the self-tests: only this process is pasted into.
        std::optional<std::int32_t> restrictedToPID;
        // Whether the user holds a modifier key now; none: never. A shortcut
        // fires on its key's press, so Paste Last Take comes while the
        // user's Ctrl and Super are still down.
        std::function<bool()> modifiersHeld;
    };

    // Made with make_shared on the main thread.
    explicit TextInserter(Parts parts);
    ~TextInserter();

    // Delivers one text; `startFocus` is the focus when recording started
    // (none for Paste Last Take) and only decides `focusMoved`. When the
    // frontmost application is on the accessibility bus but its focused
    // element cannot be read yet, the paste waits for it (at most 2 s) and
    // discards the text into a field that turns out secure; when the
    // application speaks the bus but is not on the current one, nothing is
    // pasted and the text is remembered (unreadableField). While the user
    // holds a modifier key, the chord waits (at most 10 s), and the focus is
    // read again before it goes out.
    Task<DeliveryResult> deliver(std::string text, std::optional<FocusSnapshot> startFocus);
    // None without a remembered text, else the delivery of it.
    Task<std::optional<DeliveryResult>> pasteLast();
    // Puts the remembered text on the clipboard to stay; false without one.
    bool copyLast();
    FocusSnapshot snapshotFocus();
    // The text around the caret of the focused field, none for a secure one.
    std::optional<InsertionContext> insertionContext();
    // Stops the read-back in progress and every wait; none of them reports.
    void cancelVerification();
    // Admits no more deliveries, waits (at most 8 s) for the one in progress
    // and for the pending restore, then gives the user's clipboard back.
    // A second call waits for the first.
    Task<void> close();

    // Whether a long paste into this application goes in pieces (default: never).
    std::function<bool(const std::optional<std::string>&)> chunkedPaste;
    // Receives every boundary decision; by default it is logged.
    std::function<void(const PasteBoundaryDiagnostic&)> observeBoundary;
    // Receives the verdict of each read-back that ran to its end.
    std::function<void(const PasteVerification&)> onVerified;
    std::optional<std::string> lastText;

    // Splitting as the user chose it in the preferences.
    static std::function<bool(const std::optional<std::string>&)> chunkedPasteFrom(const Preferences& defaults);

    static constexpr std::size_t readingCount = 3;
    // The failure of a delivery that left the user's clipboard alone because
    // it could not be saved whole (too large to keep).
    static constexpr std::string_view clipboardNotSavedMessage = "the clipboard could not be saved whole";

private:
    bool secure(const FocusSnapshot& snapshot, bool secureInput) const;
    // The discard row when the snapshot is secure (its flag is set when
    // secure input is on); none otherwise.
    std::optional<DeliveryResult> secureDiscard(FocusSnapshot& snapshot, bool moved);
    std::optional<FieldReading> readField(const FocusedElement& element);
    // Snapshots until one has a focused element or another application (at
    // most 2 s), the last one taken; none when the task is cancelled.
    Task<std::optional<FocusSnapshot>> awaitFocusedElement(std::int32_t pid);
    enum class KeyWait { none, released, stillHeld, cancelled };
    // Waits while the user holds a modifier (at most 10 s).
    Task<KeyWait> awaitModifiersReleased();
    bool restorePending();
    Task<bool> waitForRestore(std::int64_t generation, std::optional<Clock::SteadyTime> deadline);
    enum class ChunkedPaste { completed, stopped, clipboardNotSaved };
    // With clipboardNotSaved, `notSavedReason` says why.
    Task<ChunkedPaste> pasteInChunks(std::vector<std::string> pieces, std::uint16_t key, FocusSnapshot target,
                                     std::string& notSavedReason);
    static Task<void> readBack(std::weak_ptr<TextInserter> weak, Scheduler& scheduler, std::int64_t id,
                               PasteVerifier::Observation baseline, bool readbackReliable, FocusSnapshot target,
                               std::string text);
    Task<void> terminate();

    Parts parts_;
    FocusReading& focus_;
    PasteboardSession& clipboard_;
    Scheduler& scheduler_;

    bool deliveryActive_ = false;
    bool closing_ = false;
    std::unique_ptr<AsyncEvent> closed_;
    std::int64_t batchGeneration_ = 0;
    std::optional<LastPaste> lastPaste_;
    std::int64_t deliveryGeneration_ = 0;
    std::optional<TaskHandle> verification_;
};

}  // namespace quillbox
