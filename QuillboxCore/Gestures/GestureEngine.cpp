/*
 * Feeds key snapshots and mouse clicks to a HotKeyProcessor and translates its outputs into
 * gestures. The lock state is read before the processor runs, because a double-tap lock shows up
 * as a change of that state with no output. recordingStart_ and locked_ describe the running
 * recording: the first feeds the length check at the end of a hold, the second skips that check.
 * Both are cleared together when a recording ends. The lock operations ask the processor first and
 * leave these fields alone if it refuses.
 */
#include "QuillboxCore/Gestures/GestureEngine.hpp"

#include <algorithm>

namespace quillbox {

GestureConfiguration GestureConfiguration::defaultConfiguration() {
    // With no key this is a modifier-only hotkey, so its short holds fall under the discard rule
    // in RecordingDecisionEngine::decide.
    return GestureConfiguration{HotKey{std::nullopt, Modifiers{Modifier::fn}}, GestureSeconds(0.3), true,
                                RecordingMode::hold};
}

HotKeyProcessor GestureConfiguration::makeProcessor() const {
    return HotKeyProcessor(hotkey, false, doubleTapLockEnabled, minimumKeyTime, recordingMode);
}

std::string_view toString(LockTrigger trigger) {
    switch (trigger) {
        case LockTrigger::doubleTap: return "doubleTap";
        case LockTrigger::fnSpace: return "fnSpace";
        case LockTrigger::toggle: return "toggle";
    }
    return {};
}

std::string_view toString(CancelReason reason) {
    switch (reason) {
        case CancelReason::escape: return "escape";
        case CancelReason::inputLost: return "inputLost";
    }
    return {};
}

std::string_view toString(DiscardReason reason) {
    switch (reason) {
        case DiscardReason::tooShort: return "tooShort";
        case DiscardReason::otherInput: return "otherInput";
    }
    return {};
}

std::string toString(const GestureEvent& event) {
    // std::visit needs an overload for each alternative, so a new event kind does not compile
    // until it gets its text here.
    struct Visitor {
        std::string operator()(const GestureEvent::Locked& e) const {
            return "locked(" + std::string(toString(e.trigger)) + ")";
        }
        std::string operator()(const GestureEvent::Cancelled& e) const {
            return "cancelled(" + std::string(toString(e.reason)) + ")";
        }
        std::string operator()(const GestureEvent::Discarded& e) const {
            return "discarded(" + std::string(toString(e.reason)) + ")";
        }
        std::string operator()(const GestureEvent::Pressed&) const { return "pressed"; }
        std::string operator()(const GestureEvent::Released&) const { return "released"; }
    };
    return std::visit(Visitor{}, event.value);
}

RecordingDecisionEngine::Decision RecordingDecisionEngine::decide(const Context& context) {
    // Without a start time the hold counts as zero long, so a modifier-only recording is
    // discarded.
    GestureTime::duration held{0};
    if (context.recordingStartTime) held = context.currentTime - *context.recordingStartTime;
    auto limit = std::max(gestureDuration(modifierOnlyMinimumDuration), gestureDuration(context.minimumKeyTime));
    if (!context.hotkey.key && held < limit) return Decision::discardShortRecording;
    return Decision::proceedToTranscription;
}

// processor_ is declared before configuration_, so it is built while the configuration is still
// whole. Swapping the two members would build it from a moved-from object.
GestureEngine::GestureEngine(GestureConfiguration configuration)
    : processor_(configuration.makeProcessor()), configuration_(std::move(configuration)) {}

void GestureEngine::endRecording() {
    recordingStart_.reset();
    locked_ = false;
}

std::optional<GestureEvent> GestureEngine::process(const KeyEvent& keyEvent, GestureTime now) {
    bool wasLocked = processor_.isLocked();
    auto output = processor_.process(keyEvent, now);
    return gesture(wasLocked, output, now);
}

std::optional<GestureEvent> GestureEngine::processMouseClick(GestureTime now) {
    bool wasLocked = processor_.isLocked();
    auto output = processor_.processMouseClick(now);
    return gesture(wasLocked, output, now);
}

std::optional<GestureEvent> GestureEngine::gesture(bool wasLocked, std::optional<HotKeyProcessor::Output> output,
                                                   GestureTime now) {
    using Output = HotKeyProcessor::Output;
    if (!output) {
        // The processor locks the second tap of a double tap without output.
        if (processor_.isLocked() && !wasLocked) {
            locked_ = true;
            return GestureEvent::locked(LockTrigger::doubleTap);
        }
        return std::nullopt;
    }
    switch (*output) {
        case Output::startRecording:
            recordingStart_ = now;
            // True in toggle mode, where the processor enters its locked state on the first press;
            // the later stop then skips the length check.
            locked_ = processor_.isLocked();
            return GestureEvent::pressed();
        case Output::stopRecording: {
            if (locked_) {
                endRecording();
                return GestureEvent::released();
            }
            // Must run before endRecording clears recordingStart_, or a modifier-only hold would
            // measure as zero and be discarded.
            auto decision = RecordingDecisionEngine::decide(
                {configuration_.hotkey, configuration_.minimumKeyTime, recordingStart_, now});
            endRecording();
            if (decision == RecordingDecisionEngine::Decision::discardShortRecording) {
                // The processor keeps its last tap, so this tap can begin a double tap.
                return GestureEvent::discarded(DiscardReason::tooShort);
            }
            // A hold that ended as dictation starts no double tap.
            processor_.forgetLastTap();
            return GestureEvent::released();
        }
        case Output::cancel:
            endRecording();
            return GestureEvent::cancelled(CancelReason::escape);
        case Output::discard:
            endRecording();
            return GestureEvent::discarded(DiscardReason::otherInput);
    }
    return std::nullopt;
}

// Gives a gesture just when a hold is running. Once locked, letting go of the chord changes
// nothing, and the next exact press ends the recording as released.
std::optional<GestureEvent> GestureEngine::lockFromChord() {
    if (!processor_.lockCurrentHold()) return std::nullopt;
    processor_.forgetLastTap();
    locked_ = true;
    return GestureEvent::locked(LockTrigger::fnSpace);
}

bool GestureEngine::beginExternalLock() {
    bool began = processor_.beginExternalLock();
    if (began) {
        // Such a recording has no start time here, so without this flag its stop would count as a
        // zero-length hold and be discarded for a modifier-only hotkey.
        locked_ = true;
        recordingStart_.reset();
    }
    return began;
}

void GestureEngine::endLock() {
    // Clearing depends on a lock having ended, so a running hold keeps its start time for the
    // length check.
    if (processor_.endLock()) endRecording();
}

}  // namespace quillbox
