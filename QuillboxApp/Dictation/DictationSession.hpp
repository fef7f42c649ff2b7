#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "QuillboxCore/Speech/VocabularyBias.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Time/Time.hpp"
#include "QuillboxCore/TextPipeline/StyleStage.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"

namespace quillbox {

// The editor-hint gathering started with a dictation: it runs on its own
// while the user talks, and transcription later waits for its terms. Any
// number of callers may wait; each gets the same terms.
class EditorHintsTask {
public:
    using Terms = std::vector<VocabularyBias::Term>;

    // Starts the gathering on the executor.
    static std::shared_ptr<EditorHintsTask> start(Executor& executor, Task<Terms> gathering);

    // Waits for the gathering to end and gives its terms; none when it failed
    // or was cancelled.
    Task<Terms> terms();
    // Asks the gathering to stop; its waiters then get no terms.
    void cancel();
    bool isFinished() const;

private:
    struct State;
    struct Waiter;
    explicit EditorHintsTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
    static Task<void> run(std::shared_ptr<State> state, Task<Terms> gathering);

    std::shared_ptr<State> state_;
    TaskHandle handle_;
};

// One dictation's identity and choices, made by the controller when the key
// goes down and passed by value to every step of the pipeline.
struct DictationSession {
    std::string id;  // a new UUID's text: the history row id and the WAV file name
    Instant startedAt{};
    std::uint64_t keyDownAt = 0;  // uptime nanoseconds of the key press
    std::optional<std::uint64_t> keyUpAt;  // uptime nanoseconds of the release that stopped the take
    std::optional<FocusSnapshot> startFocus;
    std::optional<StyleOptions> cleanupStyle;  // absent: the global style
    std::optional<CleanupLevel> cleanupLevel;  // absent: the global level
    bool rowOpen = false;                      // the history row was begun
    // The row of a too-short press that ended right before this one's: the
    // first tap when this press locks hands-free by a double tap.
    std::optional<std::string> tapBefore;
    std::shared_ptr<EditorHintsTask> editorHints;
    // The paste found a password field where the start saw an ordinary one
    // (a window too busy to answer at the press, say).
    bool securedAtPaste = false;

    // Whether the dictation is a password field's (it started in one, or its
    // paste found one): its text is then kept out of the history, the
    // archive and the log.
    bool isSecure() const { return (startFocus && startFocus->isSecure) || securedAtPaste; }

    // The wall-clock time of the key press: `wallNow` less the time between
    // `keyDownAt` and `uptimeNow`, nothing subtracted when that is negative.
    static Instant keyPressTime(Instant wallNow, std::uint64_t uptimeNow, std::uint64_t keyDownAt);
    // Whole milliseconds from the key press to `uptime` (nanoseconds), rounded
    // to the nearest; a time before the press gives 0.
    std::int64_t millisecondsSincePress(std::uint64_t uptime) const;
};

}  // namespace quillbox
