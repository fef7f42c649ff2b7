/*
 * Takes a selection from another application through reading, cleaning or transforming, editing
 * and replacement. begin() resets the state, passes its checks, reads the selection and fills
 * captured and original, on which the later steps depend. Basic cleanup gives its result at once,
 * while a transform runs as a task and comes back through finishTransform(). Each run and reset
 * raises generation_, so an outcome that carries an older number is dropped. When accept() tries
 * the replacement it sets submitted or refused, and both stay until reset().
 */
#include "QuillboxApp/TransformSelection/SelectionCleanupModel.hpp"

#include <chrono>
#include <utility>

#include "QuillboxCore/Cleanup/CleanupTypes.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Error.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox {
namespace {

bool withinLimit(std::string_view text) { return text::utf16Length(text) <= maxSelectionUnits; }

std::string titled(TextTransform transform, std::string_view rest) { return std::string(title(transform)) + std::string(rest); }

}  // namespace

std::shared_ptr<SelectionCleanupModel> SelectionCleanupModel::make(Dependencies dependencies) {
    // The transformer is left out because null stands for a build without AI transforms. The first
    // gap in this order is the one named.
    const std::pair<bool, std::string_view> given[] = {
        {dependencies.editor != nullptr, "editor"},     {static_cast<bool>(dependencies.busy), "busy"},
        {static_cast<bool>(dependencies.changed), "changed"}, {static_cast<bool>(dependencies.styleFor), "styleFor"},
        {static_cast<bool>(dependencies.appName), "appName"}, {dependencies.pipeline != nullptr, "pipeline"},
        {dependencies.clock != nullptr, "clock"},
    };
    for (const auto& [present, name] : given) {
        if (!present) throw QuillboxError("the Transform Selection model is missing its " + std::string(name));
    }
    // The constructor is private, out of reach of make_shared; the shared_ptr made here is what
    // lets weak_from_this() work in runTransform().
    return std::shared_ptr<SelectionCleanupModel>(new SelectionCleanupModel(std::move(dependencies)));
}

SelectionCleanupModel::SelectionCleanupModel(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

bool SelectionCleanupModel::canEditResult() const {
    return hasCapture() && !submitted.get() && !isTransforming.get();
}

// After a refused replacement the result can still be edited and copied, but not accepted. The
// length is checked again here because the user may have lengthened the text.
bool SelectionCleanupModel::canAccept() const {
    const std::string text = result.get();
    return canEditResult() && !refused.get() && !text.empty() && withinLimit(text);
}

// The transform stays set after a run succeeds or fails, so either can be retried; cleanUp()
// clears it.
bool SelectionCleanupModel::canRetry() const { return canEditResult() && transform.get().has_value(); }

bool SelectionCleanupModel::canTransform() const {
    return canEditResult() && dependencies_.transformer && !dependencies_.transformer->unavailableReason();
}

// Without a transform the result already came from the basic cleanup, so there is nothing to
// switch back to.
bool SelectionCleanupModel::canCleanUp() const { return canRetry(); }

std::string SelectionCleanupModel::refusalMessage() const {
    const std::string app = sourceApp.get().value_or("the app");
    if (selectionChanged.get()) return "The selection changed in " + app + ".";
    return "The selection changed, or " + app + " refused the replacement.";
}

MenuCapture SelectionCleanupModel::captureForMenu(double budget) {
    const auto started = dependencies_.clock->uptime();
    // Dropped before the read, so a failed one leaves begin() nothing stale to compare with.
    menuSnapshot_.reset();
    SelectedText selection;
    try {
        selection = dependencies_.editor->readSelection(budget);
    } catch (const SelectionCleanupError& error) {
        return error.kind() == SelectionCleanupError::Kind::timedOut ? MenuCapture::timedOut : MenuCapture::unavailable;
    }
    const std::chrono::duration<double> elapsed = dependencies_.clock->uptime() - started;
    // A read that succeeds but comes late counts as timed out: with a budget of 0.15, one that
    // took 0.2 seconds is discarded.
    if (elapsed.count() > budget) return MenuCapture::timedOut;
    menuSnapshot_ = std::move(selection);
    return MenuCapture::ready;
}

// Callers also raise generation_, since a stopped task may still deliver an outcome.
void SelectionCleanupModel::cancelTask() {
    if (transformTask_) transformTask_->requestStop();
    transformTask_.reset();
}

// Leaves menuSnapshot_ alone, because begin() calls this before it takes the snapshot.
void SelectionCleanupModel::reset() {
    ++generation_;
    cancelTask();
    captured.set(std::nullopt);
    original.set("");
    result.set("");
    message.set("");
    submitted.set(false);
    transform.set(std::nullopt);
    sourceApp.set(std::nullopt);
    refused.set(false);
    selectionChanged.set(false);
    isTransforming.set(false);
    dependencies_.changed();
}

void SelectionCleanupModel::begin(std::optional<TextTransform> asked) {
    reset();
    // Taken out even if a check below returns early, so one menu snapshot serves one begin().
    const std::optional<SelectedText> snapshot = std::exchange(menuSnapshot_, std::nullopt);
    if (dependencies_.busy()) {
        message.set(std::string(busyMessage));
        return;
    }
    // Checked before the read, so the other application isn't asked for text that no transform
    // could use.
    if (asked) {
        if (!dependencies_.transformer) {
            message.set(std::string(noTransformerMessage));
            return;
        }
        if (auto reason = dependencies_.transformer->unavailableReason()) {
            message.set(*reason);
            return;
        }
    }
    SelectedText fresh;
    try {
        fresh = dependencies_.editor->readSelection(captureBudget);
    } catch (const SelectionCleanupError& error) {
        message.set(std::string(error.kind() == SelectionCleanupError::Kind::timedOut ? readTimedOutMessage
                                                                                         : unreadableMessage));
        return;
    }
    // Nothing is captured on this path, so editing, retrying and accepting all stay off while the
    // notice shows.
    if (snapshot && !(fresh == *snapshot)) {
        sourceApp.set(dependencies_.appName(snapshot->pid));
        selectionChanged.set(true);
        refused.set(true);
        dependencies_.changed();
        return;
    }
    if (fresh.text.empty() || !withinLimit(fresh.text)) {
        message.set(std::string(unreadableMessage));
        return;
    }
    // Kept in a member because cleanUp() runs the pipeline again later with the same style.
    style_ = dependencies_.styleFor(fresh);
    // Held back as a lambda so that a cleanup that leaves nothing, or too much, ends without a
    // capture.
    auto capture = [&] {
        sourceApp.set(dependencies_.appName(fresh.pid));
        original.set(fresh.text);
        captured.set(fresh);
    };
    if (!asked) {
        const std::string cleaned = basicCleanup(fresh.text);
        if (cleaned.empty() || !withinLimit(cleaned)) {
            message.set(std::string(unreadableMessage));
            return;
        }
        capture();
        result.set(preservingWhitespace(fresh.text, cleaned));
        message.set(std::string(basicCleanupMessage));
        dependencies_.changed();
        return;
    }
    // runTransform() returns silently without a capture, so this has to come first.
    capture();
    dependencies_.changed();
    runTransform(*asked);
}

void SelectionCleanupModel::choose(TextTransform chosen) {
    if (!hasCapture() || submitted.get() || isTransforming.get()) return;
    if (!dependencies_.transformer) {
        message.set(std::string(noTransformerMessage));
    } else if (auto reason = dependencies_.transformer->unavailableReason()) {
        message.set(*reason);
    } else {
        runTransform(chosen);
    }
}

void SelectionCleanupModel::cleanUp() {
    if (!canCleanUp()) return;
    ++generation_;
    cancelTask();
    transform.set(std::nullopt);
    // Works from the original, so edits and any transformed text in the result are replaced.
    const std::string cleaned = basicCleanup(original.get());
    if (!cleaned.empty()) {
        result.set(preservingWhitespace(original.get(), cleaned));
        message.set(std::string(basicCleanupMessage));
    } else {
        result.set("");
        message.set(std::string(cleanupLeftNothingMessage));
    }
}

void SelectionCleanupModel::runTransform(TextTransform chosen) {
    if (!dependencies_.transformer || !hasCapture()) return;
    cancelTask();
    // If run 4 is overtaken by run 5, the 4 handed to its task no longer matches and its outcome
    // is dropped.
    const std::int64_t generation = ++generation_;
    transform.set(chosen);
    isTransforming.set(true);
    result.set("");
    message.set(titled(chosen, " is running on the local model. Nothing leaves this computer."));
    transformTask_ = spawn(MainQueue::shared(), transformRun(weak_from_this(), dependencies_.transformer, chosen,
                                                             original.get(), generation));
}

// Static, with parameters taken by value, so the coroutine's frame owns what it uses across the
// suspension and the model may go away meanwhile.
Task<> SelectionCleanupModel::transformRun(std::weak_ptr<SelectionCleanupModel> model,
                                           std::shared_ptr<SelectionTransforming> transformer,
                                           TextTransform transform, std::string text, std::int64_t generation) {
    Outcome outcome;
    try {
        outcome.text = co_await transformer->transform(transform, std::move(text));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    if (auto strong = model.lock()) strong->finishTransform(generation, transform, std::move(outcome));
}

void SelectionCleanupModel::finishTransform(std::int64_t generation, TextTransform finished, Outcome outcome) {
    // Comes before any state is touched: a stale run must not clear isTransforming for the one
    // that replaced it.
    if (generation != generation_ || !hasCapture()) return;
    isTransforming.set(false);
    if (outcome.error) {
        std::string text = titled(finished, " failed. Retry, or cancel.");
        // Rethrown to sort the failure by type; other errors and kinds keep the general text
        // above.
        try {
            std::rethrow_exception(outcome.error);
        } catch (const CleanerError& error) {
            if (error.kind() == CleanerError::Kind::unavailable) {
                text = error.detail();
            } else if (error.kind() == CleanerError::Kind::outputTruncated) {
                text = titled(finished,
                              " ran past the model's length limit, so the result was cut off and can't be used. Try a "
                              "shorter selection, or cancel.");
            } else if (error.kind() == CleanerError::Kind::outputTooLong) {
                text = titled(finished,
                              " returned far more text than the selection, so the result can't be used. Retry, or "
                              "cancel.");
            }
        } catch (...) {
        }
        message.set(std::move(text));
    } else {
        // The outcome's text is set whenever its error is null. The two failures below leave the
        // result empty, as runTransform() made it.
        const std::string trimmed(text::trimWhiteSpace(*outcome.text));
        if (trimmed.empty()) {
            message.set(std::string(emptyOutputMessage));
        } else if (!withinLimit(trimmed)) {
            message.set(std::string(longOutputMessage));
        } else {
            result.set(preservingWhitespace(original.get(), trimmed));
            message.set(titled(finished, " preview from the local model. Review and edit it before accepting."));
        }
    }
    dependencies_.changed();
}

void SelectionCleanupModel::accept() {
    const std::optional<SelectedText> selection = captured.get();
    if (!selection || !canAccept()) return;
    if (dependencies_.busy()) {
        message.set(std::string(busyMessage));
        return;
    }
    // Our window has the focus now; the selection is read again in its own.
    dependencies_.editor->reactivate(*selection);
    // Either outcome turns canAccept() off until reset(), so the replacement is tried at most once
    // per capture.
    if (dependencies_.editor->replace(*selection, result.get())) {
        submitted.set(true);
        message.set(std::string(transform.get() ? replacedAfterTransformMessage : replacedAfterCleanupMessage));
    } else {
        refused.set(true);
    }
}

std::string SelectionCleanupModel::basicCleanup(const std::string& text) const {
    TextPipelineInput input;
    input.text = text;
    input.now = dependencies_.clock->now();
    input.options.fillers = true;
    input.options.spokenCommands = true;
    input.options.whitespace = true;
    input.options.profanity = true;
    input.options.style = style_;
    return dependencies_.pipeline->run(input).text;
}

// Indexes by grapheme, so a cluster is kept whole. For an original of two spaces, "hi" and a
// newline, the text "Hello " gives two spaces, "Hello" and the newline.
std::string SelectionCleanupModel::preservingWhitespace(std::string_view original, std::string_view text) {
    const text::GraphemeString characters(original);
    std::size_t lead = 0;
    while (lead < characters.size() && text::isWhiteSpace(characters[lead])) ++lead;
    // Stopping at lead keeps an original of three spaces from being counted at both ends: lead and
    // trail are both 3.
    std::size_t trail = characters.size();
    while (trail > lead && text::isWhiteSpace(characters[trail - 1])) --trail;
    return std::string(characters.utf8(0, lead)) + std::string(text::trimWhiteSpace(text)) +
           std::string(characters.utf8(trail, characters.size()));
}

}  // namespace quillbox
