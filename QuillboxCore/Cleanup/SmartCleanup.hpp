#pragma once

// The language-model pass over a transcript that the rule-based pipeline has
// finished: one cleaner, a time budget, and the checks that decide whether the
// model's output may replace the text. Whatever happens, the result's text is
// safe to insert: the cleaned text, or the unchanged input with an outcome
// that says why.
//
// The same object serves the transforms of selected text with the same
// cleaner, and can be paused while its host unloads the model. The cleaner
// serves one model task at a time: a run, a transform or a pause waits for
// the task before it (a run only up to its own deadline).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/LexicalTagger/LexicalTagger.hpp"
#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "QuillboxCore/Cleanup/NameJoining.hpp"
#include "QuillboxCore/Cleanup/S1MiniControls.hpp"
#include "QuillboxCore/Cleanup/TextCleaner.hpp"
#include "QuillboxCore/Cleanup/TextTransform.hpp"
#include "QuillboxCore/History/HistoryRecords.hpp"
#include "Support/Async/Clock.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/SerialExecutor.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/RawValue.hpp"
#include "QuillboxCore/TextPipeline/BlendStage.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/StyleStage.hpp"
#include "QuillboxCore/TextPipeline/TextPipeline.hpp"

namespace quillbox {

// How a cleanup run ended; the stored value is what the history keeps.
enum class SmartOutcome {
    ok,             // the model's output, post-processed, is the text
    skipped,        // no model ran: paused, a level without a model, too few or too many words
    timeout,        // the budget ran out, waiting for earlier work or for the model
    guardRejected,  // the output was rejected; the input is kept
    failed,         // the cleaner threw; the input is kept
};

// "ok", "skipped", "timeout", "guard-rejected", "failed".
std::string_view rawValue(SmartOutcome outcome);
// Exactly one of the stored values ("guardRejected" is not one).
template <>
std::optional<SmartOutcome> fromRawValue<SmartOutcome>(std::string_view raw);

// The cleaner model that served a take, as the history names it.
struct SmartCleanerInfo {
    std::string id;
    std::optional<std::string> revision;

    bool operator==(const SmartCleanerInfo&) const = default;
};

struct SmartCleanupRequest {
    std::string text = {};  // the pipeline's finished text
    CleanupLevel level = CleanupLevel::basic;
    StyleOptions style = StyleOptions::formal();
    S1MiniControls::Destination destination = S1MiniControls::Destination::general;
    std::vector<DictionaryRule> dictionary = {};  // the user's saved spellings
    std::vector<Snippet> snippets = {};           // the user's phrases
    std::optional<InsertionContext> context = std::nullopt;  // the text around the caret
    std::optional<std::string> appName = std::nullopt;      // the target application's name
    std::vector<std::string> protectedPhrases = {};         // left alone by the post-processing
};

struct SmartCleanupResult {
    // The text to insert: the post-processed output for `ok`, the request's
    // text otherwise.
    std::string text = {};
    // The model's output with tags, outer white space and a changed final
    // mark repaired, before names were joined and the post-processing ran;
    // only for `ok`.
    std::optional<std::string> modelText = std::nullopt;
    SmartOutcome outcome = SmartOutcome::skipped;
    // The guard's reason, or the description of the cleaner's error.
    std::optional<std::string> rejection = std::nullopt;
    std::int64_t milliseconds = 0;  // from the start of the run to this result
    std::vector<EditOp> postEdits = {};  // the post-processing's edits; only for `ok`
    // 12 lower-case hexadecimal characters naming the instructions the model
    // was given; none when the run ended before the model task started.
    std::optional<std::string> promptSHA = std::nullopt;

    // The history's edit for the model's pass over `input` (the request's
    // text): a replacement of the input by `modelText` at position 0 under
    // stage "llm"; none without a model text or when it equals the input.
    std::optional<EditOp> edit(std::string_view input) const;

    bool operator==(const SmartCleanupResult&) const = default;
};

// An actor: every operation hops onto its own serial executor; the model work
// runs on the worker executor. It must outlive the calls made on it.
class SmartCleanup {
public:
    // The time budget of a run for a text of that many words; callable from
    // any thread.
    using Budget = std::function<Clock::Duration(std::size_t words)>;

    static constexpr std::string_view stageName = "llm";
    static constexpr std::size_t minWords = 2;
    static constexpr std::size_t maxWords = 400;
    static constexpr Clock::Duration budgetBase = std::chrono::milliseconds(400);
    static constexpr Clock::Duration budgetPerWord = std::chrono::milliseconds(12);
    static constexpr Clock::Duration budgetCap = std::chrono::milliseconds(2500);

    // A spoken self-correction, searched without regard to case in the
    // marked transcript.
    static constexpr std::string_view correctionCuePattern =
        "(?:,\\s*|[.!?]\\s+)(?:actually|no\\s+wait|no\\s+sorry|sorry|i\\s+mean|or\\s+rather|make\\s+that|"
        "scratch\\s+that)\\b";
    // Appended to the fingerprinted instructions when the transcript holds
    // split-name candidates.
    static constexpr std::string_view joinedSpellingMarker = "\njoined-spelling-software-context-v1";
    // The reason of a transform refused while paused.
    static constexpr std::string_view unloadingMessage = "The cleanup model is unloading. Try again in a moment.";

    // Without a budget: defaultBudget() for a cleaner with native controls,
    // qualityBudget() otherwise, chosen now. Times are kept by a scheduler of
    // its own on the system's steady clock.
    explicit SmartCleanup(std::shared_ptr<TextCleaner> cleaner, Budget budget = nullptr);
    // Times on the given scheduler (a ManualScheduler in tests); the model
    // work runs on `workers`. Both must outlive this object and its tasks.
    // The tagger serves the post-processing's profanity stage (none: a
    // tagger that knows no word).
    SmartCleanup(std::shared_ptr<TextCleaner> cleaner, Budget budget, Scheduler& scheduler,
                 Executor& workers = ThreadPool::shared(), std::shared_ptr<const LexicalTagger> tagger = nullptr);
    ~SmartCleanup();
    SmartCleanup(const SmartCleanup&) = delete;
    SmartCleanup& operator=(const SmartCleanup&) = delete;

    const std::shared_ptr<TextCleaner>& cleaner() const { return cleaner_; }

    // Returns once no model task of a run or a transform is left.
    Task<> waitForPendingWork();
    // The selected text rewritten by the cleaner, exactly as it answered.
    // Waits for the work before it without a deadline. Throws
    // CancellationError when the caller was cancelled before the cleaner was
    // called, CleanerError::unavailable(unloadingMessage) while paused, and
    // otherwise what the cleaner threw. Cancelling the caller cancels the
    // cleaner's call.
    Task<std::string> transform(TextTransform transform, std::string text);
    // Starts no new model work from now on, then waits for the work in flight.
    Task<> pauseForModelUnload();
    // Lets model work start again.
    Task<> resumeAfterModelLoad();
    // One cleanup; never throws. Cancelling the caller stops neither the
    // model task nor the waits.
    Task<SmartCleanupResult> run(SmartCleanupRequest request);

    // min(0.4 s + 12 ms × words, 2.5 s).
    static Clock::Duration defaultBudget(std::size_t words);
    // min(1.2 s + 30 ms × words, 12 s).
    static Clock::Duration qualityBudget(std::size_t words);
    // The control sets of a native-control cleaner: one set, semi-formal and
    // lists with the destination, whatever the level and style.
    static std::vector<S1MiniControls> passes(CleanupLevel level, const StyleOptions& style,
                                              S1MiniControls::Destination destination);

private:
    struct Work;
    struct ModelWork;
    struct TransformWork;
    struct Draft;

    void chooseBudget(Budget budget);
    // Whether the work ended before the deadline (with none: waits for its end).
    Task<bool> waitForCompletion(std::shared_ptr<Work> work, std::optional<Clock::SteadyTime> deadline);
    // Waits until neither slot holds a task; false when the deadline came first.
    Task<bool> waitForSlots(std::optional<Clock::SteadyTime> deadline);
    TextPipelineResult postProcess(const std::string& text, const SmartCleanupRequest& request,
                                   const std::vector<NameJoining::Candidate>& candidates) const;

    std::shared_ptr<TextCleaner> cleaner_;
    std::shared_ptr<const LexicalTagger> tagger_;
    Budget budget_;
    bool customBudget_ = false;
    std::unique_ptr<SystemScheduler> ownScheduler_;
    Scheduler& scheduler_;
    Executor& workers_;

    // Touched only on the executor.
    std::shared_ptr<ModelWork> current_;
    std::shared_ptr<TransformWork> transforming_;
    bool modelPaused_ = false;

    SerialExecutor executor_;
};

}  // namespace quillbox
