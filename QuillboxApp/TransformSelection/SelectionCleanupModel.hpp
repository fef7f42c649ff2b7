#pragma once

// The state behind the Transform Selection window and the menu's section:
// reads the selection, runs the basic cleanup or an AI transform on it,
// keeps the outcomes of superseded runs out by a generation number, refuses
// to touch the other application while other work is under way, and
// replaces the selection. Every step ends in one status message.
// Main thread only; the AI transform runs as a task on the main queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuillboxApp/Dictation/SelectionTransforming.hpp"
#include "QuillboxApp/TransformSelection/SelectedText.hpp"
#include "QuillboxCore/Cleanup/TextTransform.hpp"
#include "Support/Async/Clock.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Observable/Observable.hpp"
#include "QuillboxCore/TextPipeline/TextPipeline.hpp"

namespace quillbox {

class SelectionCleanupModel : public std::enable_shared_from_this<SelectionCleanupModel> {
public:
    struct Dependencies {
        std::shared_ptr<SelectionEditing> editor;
        std::shared_ptr<SelectionTransforming> transformer;  // none: no AI transforms in this build
        std::function<bool()> busy;
        std::function<void()> changed;
        std::function<StyleOptions(const SelectedText&)> styleFor;
        std::function<std::optional<std::string>(std::int32_t pid)> appName;
        std::shared_ptr<const TextPipeline> pipeline;  // runs the basic cleanup
        const Clock* clock = nullptr;                 // times the menu's capture
    };

    // Transforms hold the model weakly, so it lives in a shared_ptr. Every
    // dependency but the transformer must be given: a missing one throws
    // QuillboxError naming it ("the Transform Selection model is missing
    // its appName"), here rather than at the first call that needs it.
    static std::shared_ptr<SelectionCleanupModel> make(Dependencies dependencies);

    static constexpr double defaultCaptureBudget = 0.15;

    // Observed state.
    Observable<std::optional<SelectedText>> captured;
    Observable<std::string> original;
    Observable<std::string> result;  // the window writes it while the user edits
    Observable<std::string> message;
    Observable<bool> submitted{false};
    Observable<std::optional<std::string>> sourceApp;
    Observable<bool> refused{false};
    Observable<bool> selectionChanged{false};
    Observable<std::optional<TextTransform>> transform;
    Observable<bool> isTransforming{false};

    double captureBudget = defaultCaptureBudget;

    bool canEditResult() const;
    bool canAccept() const;
    bool canRetry() const;
    bool canTransform() const;
    bool canCleanUp() const;
    std::string refusalMessage() const;
    bool hasTransformer() const { return dependencies_.transformer != nullptr; }
    // Why AI transforms cannot start now; none when they can or when there
    // is no transformer.
    std::optional<std::string> unavailableReason() const {
        return dependencies_.transformer ? dependencies_.transformer->unavailableReason() : std::nullopt;
    }

    // Reads the selection when the menu opens, within the budget in seconds.
    MenuCapture captureForMenu(double budget);
    // The menu's pick: an AI transform, or none for the basic cleanup.
    void begin(std::optional<TextTransform> transform);
    void choose(TextTransform transform);
    void cleanUp();
    void runTransform(TextTransform transform);
    void accept();
    void reset();

    // The original's leading whitespace, the text trimmed, the original's
    // trailing whitespace. An original of whitespace alone is all leading.
    static std::string preservingWhitespace(std::string_view original, std::string_view text);

    // Messages.
    static constexpr std::string_view busyMessage = "Finish the current dictation or file job first.";
    static constexpr std::string_view noTransformerMessage = "AI transforms aren\u2019t available in this build.";
    // What the panel says while it holds no text and no other message.
    static constexpr std::string_view nothingCapturedMessage =
        "No text was captured. Select text in an app and choose Transform Selection again.";
    static constexpr std::string_view readTimedOutMessage = "Couldn\u2019t read the selection in time. Try again.";
    static constexpr std::string_view unreadableMessage =
        "Select up to 16,000 characters in an accessible text field, then try again. Password fields aren\u2019t read.";
    static constexpr std::string_view basicCleanupMessage =
        "Basic cleanup: fillers and spoken commands only. Names and numbers aren\u2019t rewritten.";
    static constexpr std::string_view cleanupLeftNothingMessage = "Basic cleanup left nothing. Pick a transform or cancel.";
    static constexpr std::string_view emptyOutputMessage =
        "The model returned nothing. Retry, pick another transform, or cancel.";
    static constexpr std::string_view longOutputMessage = "The result is over 16,000 characters. Retry or cancel.";
    static constexpr std::string_view replacedAfterCleanupMessage =
        "Replacement requested. Check the original field. You can still copy the result.";
    static constexpr std::string_view replacedAfterTransformMessage =
        "Replacement requested. Check the original field. To undo, press Ctrl+Z in that app, or copy the original "
        "text from here.";

private:
    explicit SelectionCleanupModel(Dependencies dependencies);

    struct Outcome {
        std::optional<std::string> text;
        std::exception_ptr error;
    };
    static Task<> transformRun(std::weak_ptr<SelectionCleanupModel> model,
                               std::shared_ptr<SelectionTransforming> transformer, TextTransform transform,
                               std::string text, std::int64_t generation);
    void finishTransform(std::int64_t generation, TextTransform transform, Outcome outcome);
    std::string basicCleanup(const std::string& text) const;
    void cancelTask();
    bool hasCapture() const { return captured.get().has_value(); }

    Dependencies dependencies_;
    std::optional<SelectedText> menuSnapshot_;
    StyleOptions style_ = StyleOptions::formal();
    std::optional<TaskHandle> transformTask_;
    std::int64_t generation_ = 0;
};

}  // namespace quillbox
