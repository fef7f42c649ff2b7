/*
 * Sends a transcript through the cleaner within a time budget and returns either the accepted
 * result or the original text with the reason. A run waits for earlier work, starts a model task
 * on the worker pool, waits for it until the deadline, then joins names, post-processes and guards
 * the answer; a transform uses the same cleaner with no deadline and no guard. Both share the
 * slots `current_` and `transforming_`, which hold a task until it has really ended, and the pause
 * flag, which is checked again after the slots were waited for.
 */
#include "QuillboxCore/Cleanup/SmartCleanup.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cxxabi.h>
#include <exception>
#include <mutex>
#include <stop_token>
#include <typeinfo>
#include <utility>
#include <variant>

#include "QuillboxCore/Cleanup/CleanupPrompt.hpp"
#include "QuillboxCore/Cleanup/NameJoining.hpp"
#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "QuillboxCore/Cleanup/TextMetrics.hpp"
#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Digest/Digest.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/Regex.hpp"
#include "QuillboxCore/TextPipeline/TextPipeline.hpp"

namespace quillbox {

using namespace std::chrono_literals;

namespace {

constexpr Clock::Duration qualityBase = 1200ms;
constexpr Clock::Duration qualityPerWord = 30ms;
constexpr Clock::Duration qualityCap = 12s;
constexpr Clock::Duration correctionCap = 12s;

constexpr std::string_view surroundingCopiedReason = "surrounding text copied into output";
constexpr std::string_view ordinaryWordsReason = "ordinary words changed into a name";

const text::Regex& correctionCue() {
    static const text::Regex regex(SmartCleanup::correctionCuePattern, {.caseInsensitive = true});
    return regex;
}

// Whole milliseconds, halves away from zero.
std::int64_t roundedMilliseconds(Clock::Duration elapsed) {
    // The count is taken as nanoseconds: 1,499,999 gives 1 and 1,500,000 gives 2. Division
    // truncates towards zero, so a negative count is negated first to round the same way.
    const std::int64_t nanos = elapsed.count();
    return nanos >= 0 ? (nanos + 500'000) / 1'000'000 : -((-nanos + 500'000) / 1'000'000);
}

std::string sha12(std::string_view text) { return sha256Hex(text).substr(0, 12); }

// A string as a developer reads it in a description: quoted, with quotes,
// backslashes and control characters escaped.
std::string debugQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

std::string typeName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    // The demangled buffer is allocated with malloc and belongs to the caller; it is freed once
    // `name` holds a copy. When demangling failed the pointer is null, which free accepts.
    std::free(demangled);
    if (name.starts_with("quillbox::")) name.erase(0, 10);
    return name;
}

// The error's kind and payload for the history, not its user-facing text:
// `notPrepared(id: "x")`, `unavailable(reason: "...")`, `failed("...")`,
// `outputTruncated`, `outputTooLong`; other errors by their type and message.
std::string plainDescription(std::exception_ptr failure) {
    // Rethrowing is the way to reach the type inside an exception_ptr. Handlers are tried in
    // order, so the specific ones must stay above std::exception.
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const CleanerError& error) {
        switch (error.kind()) {
            case CleanerError::Kind::notPrepared: return "notPrepared(id: " + debugQuoted(error.detail()) + ")";
            case CleanerError::Kind::unavailable: return "unavailable(reason: " + debugQuoted(error.detail()) + ")";
            case CleanerError::Kind::failed: return "failed(" + debugQuoted(error.detail()) + ")";
            case CleanerError::Kind::outputTruncated: return "outputTruncated";
            case CleanerError::Kind::outputTooLong: return "outputTooLong";
        }
        return "CleanerError";
    } catch (const CancellationError&) {
        return "CancellationError()";
    } catch (const std::exception& error) {
        return typeName(error) + "(" + debugQuoted(error.what()) + ")";
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

// ---- Work slots ----

// A model task that runs off the actor: it sets `ended` once its result is
// in place, and it can be asked to stop, also before its task is attached.
struct SmartCleanup::Work {
    virtual ~Work() = default;

    void attach(TaskHandle task) {
        std::lock_guard lock(mutex);
        handle = std::move(task);
        // Attaching and cancelling take the same mutex, so a stop request reaches the task
        // whichever comes first: an early one is remembered in `stopRequested` and passed on here.
        if (stopRequested) handle.requestStop();
    }

    void cancel() {
        std::lock_guard lock(mutex);
        stopRequested = true;
        handle.requestStop();
    }

    AsyncEvent ended;

protected:
    // Puts the result in place with `store`, then sets `ended`.
    template <class Store>
    void end(Store store) {
        {
            // The result is stored before `ended` is set, so whoever wakes on the event finds it.
            // The lock is released before that, so the woken side does not run into it in take().
            std::lock_guard lock(mutex);
            store();
        }
        ended.set();
    }

    std::mutex mutex;

private:
    bool stopRequested = false;
    TaskHandle handle;
};

struct SmartCleanup::Draft {
    std::string text;                                // the last model output, tags stripped and trimmed
    std::string guardInput;                          // the input with split names joined
    std::optional<std::string> resolvedInput;        // the corrections-only answer, when one ran
    std::vector<NameJoining::Candidate> ordinary;    // candidates left as ordinary words
};

namespace {

// A task's product: its value or the error it ended with.
template <class T>
struct Outcome {
    std::variant<T, std::exception_ptr> value;
};

}  // namespace

struct SmartCleanup::ModelWork final : Work {
    void succeed(Draft draft) {
        end([&] { result.emplace(Outcome<Draft>{std::move(draft)}); });
    }
    void fail(std::exception_ptr error) {
        end([&] { result.emplace(Outcome<Draft>{std::move(error)}); });
    }
    // Call once, and only after `ended` was set: before that the optional is empty, and afterwards
    // its content has been moved out.
    Outcome<Draft> take() {
        std::lock_guard lock(mutex);
        return std::move(*result);
    }

private:
    std::optional<Outcome<Draft>> result;
};

struct SmartCleanup::TransformWork final : Work {
    void succeed(std::string text) {
        end([&] { result.emplace(Outcome<std::string>{std::move(text)}); });
    }
    void fail(std::exception_ptr error) {
        end([&] { result.emplace(Outcome<std::string>{std::move(error)}); });
    }
    Outcome<std::string> take() {
        std::lock_guard lock(mutex);
        return std::move(*result);
    }

private:
    std::optional<Outcome<std::string>> result;
};

namespace {

// Everything the model task works on, copied off the actor.
struct ModelJob {
    // Shared, because the task can go on after its run has timed out and returned.
    std::shared_ptr<TextCleaner> cleaner;
    std::string text;
    CleanupContext mainContext;
    CleanupContext correctionsContext;
    // One model call for each entry, in order, each working on the answer of the one before.
    std::vector<S1MiniControls> passes;
    std::vector<NameJoining::Candidate> candidates;
    // The candidates with a software word beside them; these are joined before the model sees the
    // text, the rest stay as heard.
    std::vector<NameJoining::Candidate> kept;
    // Whether a corrections-only call comes before the passes.
    bool cue = false;
};

// Text and context are taken by value so that they live in the coroutine frame; the cleaner is a
// plain reference, which the job in the caller's frame keeps valid.
Task<std::string> cleanOnce(TextCleaner& cleaner, std::string text, CleanupContext context) {
    // Checked before every call, so a run that timed out between two passes does not start the
    // next one.
    co_await checkCancellation();
    Task<std::string> call = cleaner.clean(std::move(text), std::move(context));
    std::string answer = co_await std::move(call);
    co_return CleanupPrompt::sanitize(answer);
}

}  // namespace

namespace detail {

// The model task's body; a friend-free free function over the draft type.
template <class Draft>
Task<Draft> produceDraft(ModelJob job) {
    // What is not in `kept` goes back with the draft, so that run() can check that the model did
    // not join it.
    std::vector<NameJoining::Candidate> ordinary;
    for (const NameJoining::Candidate& candidate : job.candidates) {
        if (std::find(job.kept.begin(), job.kept.end(), candidate) == job.kept.end()) ordinary.push_back(candidate);
    }
    // The ranges count characters of `job.text`, so names are joined before the commas are added,
    // which would shift them. `joined` stays free of those commas and becomes the guard's input.
    std::string joined = NameJoining::applying(job.kept, job.text);
    std::string next = NameJoining::markingCorrections(joined);
    std::optional<std::string> resolved;
    if (job.cue) {
        Task<std::string> pass = cleanOnce(*job.cleaner, next, job.correctionsContext);
        std::string answer = co_await std::move(pass);
        // An empty answer ends the work without a further call. The resolved input is then an
        // empty string rather than no value, which still tells that the corrections call ran.
        if (answer.empty()) co_return Draft{"", std::move(joined), std::string(), std::move(ordinary)};
        resolved = answer;
        next = std::move(answer);
    }
    for (std::size_t index = 0; index < job.passes.size(); ++index) {
        CleanupContext context = job.mainContext;
        context.s1Controls = job.passes[index];
        Task<std::string> pass = cleanOnce(*job.cleaner, next, std::move(context));
        std::string answer = co_await std::move(pass);
        // The last pass gives the answer; an empty one ends the loop early, as there is nothing
        // left to work on.
        if (answer.empty() || index + 1 == job.passes.size()) {
            co_return Draft{std::move(answer), std::move(joined), std::move(resolved), std::move(ordinary)};
        }
        next = std::move(answer);
    }
    // Reached only without passes; the text is then the marked input or the corrections answer.
    co_return Draft{std::move(next), std::move(joined), std::move(resolved), std::move(ordinary)};
}

}  // namespace detail

namespace {

// Runs the job and reports through `work`, whose shared pointer keeps the slot object alive.
// Errors, cancellation included, are caught and handed to fail(): a task that ended without
// setting `ended` would leave those who wait without a deadline waiting for good.
template <class Draft, class Work>
Task<> runModelTask(std::shared_ptr<Work> work, ModelJob job) {
    std::exception_ptr failure;
    try {
        Task<Draft> produce = detail::produceDraft<Draft>(std::move(job));
        Draft draft = co_await std::move(produce);
        work->succeed(std::move(draft));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    work->fail(std::move(failure));
}

// Like runModelTask, but with a single call whose answer is passed on without
// CleanupPrompt::sanitize.
template <class Work>
Task<> runTransformTask(std::shared_ptr<Work> work, std::shared_ptr<TextCleaner> cleaner, std::string text,
                        CleanupContext context) {
    std::exception_ptr failure;
    try {
        Task<std::string> call = cleaner->clean(std::move(text), std::move(context));
        std::string answer = co_await std::move(call);
        work->succeed(std::move(answer));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    work->fail(std::move(failure));
}

}  // namespace

// ---- Construction and budgets ----

SmartCleanup::SmartCleanup(std::shared_ptr<TextCleaner> cleaner, Budget budget)
    : cleaner_(std::move(cleaner)),
      ownScheduler_(std::make_unique<SystemScheduler>()),
      scheduler_(*ownScheduler_),
      workers_(ThreadPool::shared()) {
    chooseBudget(std::move(budget));
}

SmartCleanup::SmartCleanup(std::shared_ptr<TextCleaner> cleaner, Budget budget, Scheduler& scheduler,
                           Executor& workers, std::shared_ptr<const LexicalTagger> tagger)
    : cleaner_(std::move(cleaner)), tagger_(std::move(tagger)), scheduler_(scheduler), workers_(workers) {
    chooseBudget(std::move(budget));
}

SmartCleanup::~SmartCleanup() = default;

// Takes the caller's budget or, failing that, one that fits the cleaner, which must be set by
// then. `customBudget_` tells run() to leave a caller's budget as it is, also when a correction
// cue would double it.
void SmartCleanup::chooseBudget(Budget budget) {
    // Loads the crypto library's configuration here rather than on the first
    // fingerprint, which runs on a pool thread that keeps its state for good.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    if (budget) {
        budget_ = std::move(budget);
        customBudget_ = true;
    } else if (cleaner_->usesNativeControls()) {
        budget_ = &SmartCleanup::defaultBudget;
    } else {
        budget_ = &SmartCleanup::qualityBudget;
    }
}

Clock::Duration SmartCleanup::defaultBudget(std::size_t words) {
    return std::min(budgetBase + budgetPerWord * static_cast<std::int64_t>(words), budgetCap);
}

// Grows with the words up to the cap: 100 words get 1.2 s + 100 × 30 ms = 4.2 s, and from 360
// words on it stays at 12 s.
Clock::Duration SmartCleanup::qualityBudget(std::size_t words) {
    return std::min(qualityBase + qualityPerWord * static_cast<std::int64_t>(words), qualityCap);
}

// A cleaner with native controls gets one pass, in which only the destination comes from the
// request.
std::vector<S1MiniControls> SmartCleanup::passes(CleanupLevel, const StyleOptions&,
                                                 S1MiniControls::Destination destination) {
    return {S1MiniControls{S1MiniControls::Styling::semiFormal, S1MiniControls::Structure::lists, destination}};
}

// ---- Waiting ----

Task<bool> SmartCleanup::waitForCompletion(std::shared_ptr<Work> work, std::optional<Clock::SteadyTime> deadline) {
    // The work stays alive with this frame while it is waited for. The wait
    // never stops the work, and a stop request of the awaiting task does not
    // end it.
    co_return co_await work->ended.waitUntil(deadline, scheduler_);
}

// Returns true once both slots are empty, false when the deadline passes first. Other work may
// take a slot during a wait, so both are looked at again after each one.
Task<bool> SmartCleanup::waitForSlots(std::optional<Clock::SteadyTime> deadline) {
    for (;;) {
        if (current_) {
            // A copy, because the slot may be emptied or refilled during the wait.
            std::shared_ptr<ModelWork> task = current_;
            Task<bool> wait = waitForCompletion(task, deadline);
            if (!co_await std::move(wait)) co_return false;
            // Several callers can wait for the same task. Only the slot that still holds it is
            // cleared; otherwise a late waiter would drop newer work that another one has started.
            if (current_ == task) current_.reset();
            continue;
        }
        if (transforming_) {
            std::shared_ptr<TransformWork> task = transforming_;
            Task<bool> wait = waitForCompletion(task, deadline);
            if (!co_await std::move(wait)) co_return false;
            if (transforming_ == task) transforming_.reset();
            continue;
        }
        co_return true;
    }
}

// Returns when both slots are empty. It waits without a deadline and does not ask the work to
// stop.
Task<> SmartCleanup::waitForPendingWork() {
    co_await resumeOn(executor_);
    Task<bool> wait = waitForSlots(std::nullopt);
    co_await std::move(wait);
}

Task<> SmartCleanup::pauseForModelUnload() {
    co_await resumeOn(executor_);
    // Set before the wait, so that runs and transforms which are still queued find it when their
    // own wait is over and do not start the model.
    modelPaused_ = true;
    Log::category("cleanup")->info("paused for model unload");
    Task<bool> wait = waitForSlots(std::nullopt);
    co_await std::move(wait);
}

// Lets new work start again; runs skipped during the pause are not made up for.
Task<> SmartCleanup::resumeAfterModelLoad() {
    co_await resumeOn(executor_);
    modelPaused_ = false;
    Log::category("cleanup")->info("resumed after model load");
}

// ---- Transforms ----

namespace {

// Passes a stop request on to the work, and keeps the work alive for as long as the callback is
// registered.
template <class WorkType>
struct StopWork {
    std::shared_ptr<WorkType> work;
    void operator()() const { work->cancel(); }
};

}  // namespace

// Waits its turn behind both slots, runs one model call and returns its answer or throws its
// error. Unlike run(), it has no time limit and does not fall back to the original text.
Task<std::string> SmartCleanup::transform(TextTransform transform, std::string text) {
    co_await resumeOn(executor_);
    for (;;) {
        // Checked in each round, so a caller that was cancelled in the queue leaves it as soon as
        // the current wait ends.
        co_await checkCancellation();
        if (current_) {
            std::shared_ptr<ModelWork> task = current_;
            Task<bool> wait = waitForCompletion(task, std::nullopt);
            co_await std::move(wait);
            if (current_ == task) current_.reset();
            continue;
        }
        if (transforming_) {
            std::shared_ptr<TransformWork> task = transforming_;
            Task<bool> wait = waitForCompletion(task, std::nullopt);
            co_await std::move(wait);
            if (transforming_ == task) transforming_.reset();
            continue;
        }
        break;
    }
    // Checked after the queue, as the pause may have begun during the wait.
    if (modelPaused_) throw CleanerError::unavailable(unloadingMessage);
    co_await checkCancellation();

    CleanupContext context({}, std::nullopt, S1MiniControls::benchmark, CleanupLevel::light, std::nullopt,
                           std::nullopt, false, transform, false);
    auto work = std::make_shared<TransformWork>();
    work->attach(spawn(workers_, runTransformTask(work, cleaner_, std::move(text), std::move(context))));
    transforming_ = work;

    {
        const std::stop_token token = co_await currentStopToken();
        // The wait below ignores stop requests, so this callback carries them to the work; if one
        // was made already, it runs at once. The wait still lasts until the task has ended, which
        // keeps the slot taken while the model is busy.
        std::stop_callback<StopWork<TransformWork>> onStop(token, StopWork<TransformWork>{work});
        Task<bool> wait = waitForCompletion(work, std::nullopt);
        co_await std::move(wait);
    }
    // Cleared before the result is looked at, so that an error thrown below does not leave the
    // slot taken.
    if (transforming_ == work) transforming_.reset();
    Outcome<std::string> outcome = work->take();
    if (auto* error = std::get_if<std::exception_ptr>(&outcome.value)) std::rethrow_exception(*error);
    co_return std::move(std::get<std::string>(outcome.value));
}

// ---- Runs ----

Task<SmartCleanupResult> SmartCleanup::run(SmartCleanupRequest request) {
    co_await resumeOn(executor_);
    // The time spent waiting for the slots counts towards both the budget and the reported
    // milliseconds; the hop to the executor before this line does not.
    const Clock::SteadyTime start = scheduler_.clock().uptime();
    // Builds a result that carries the original text, so every early return leaves the transcript
    // unchanged. The accepted result starts from it too and then replaces the text.
    const auto ending = [&](SmartOutcome outcome, std::optional<std::string> rejection,
                            std::optional<std::string> promptSHA) {
        return SmartCleanupResult{.text = request.text,
                                  .modelText = std::nullopt,
                                  .outcome = outcome,
                                  .rejection = std::move(rejection),
                                  .milliseconds = roundedMilliseconds(scheduler_.clock().uptime() - start),
                                  .postEdits = {},
                                  .promptSHA = std::move(promptSHA)};
    };

    const std::size_t words = TextMetrics::wordCount(request.text);
    // Both word limits are inclusive: a text of exactly `minWords` or `maxWords` words still goes
    // to the model.
    if (modelPaused_ || !needsModel(request.level) || words < minWords || words > maxWords) {
        co_return ending(SmartOutcome::skipped, std::nullopt, std::nullopt);
    }

    const bool native = cleaner_->usesNativeControls();
    const DictionaryReplacer usable(request.dictionary);
    const CleanupContext mainContext(
        casingOrJoinedRules(usable.rules()), request.appName, S1MiniControls::benchmark, request.level,
        request.context ? request.context->before : std::nullopt,
        request.context ? request.context->after : std::nullopt, false, std::nullopt,
        request.style == StyleOptions::formal());

    std::vector<std::string> names = CleanupPrompt::nameHints(mainContext);
    // The written form of each rule is added, whether or not it is among the hints. Repeats do no
    // harm, as the first of equal names wins.
    for (const DictionaryRule& rule : request.dictionary) names.push_back(rule.written);
    const std::vector<NameJoining::Candidate> candidates = NameJoining::candidates(request.text, names);

    // Searched in the text with commas marked, the form in which the model gets it: "at three
    // actually four" is tested as "at three, actually four". A cleaner with native controls gets
    // no separate corrections call.
    const bool cue = !native && correctionCue().search(NameJoining::markingCorrections(request.text));

    Clock::Duration budget = budget_(words);
    // A cue means one more model call, so the time is doubled, up to the cap: 100 words get 8.4 s
    // instead of 4.2 s, while 200 words would get 14.4 s and are held to 12 s.
    if (!customBudget_ && !native) budget = std::min(cue ? budget * 2 : budget, correctionCap);
    const Clock::SteadyTime deadline = start + budget;

    {
        Task<bool> wait = waitForSlots(deadline);
        // No prompt was sent yet, so there is no fingerprint to report.
        if (!co_await std::move(wait)) co_return ending(SmartOutcome::timeout, std::nullopt, std::nullopt);
    }
    // The pause may have begun while this run waited for the slots.
    if (modelPaused_) co_return ending(SmartOutcome::skipped, std::nullopt, std::nullopt);

    const std::vector<S1MiniControls> controlSets =
        native ? passes(request.level, request.style, request.destination)
               : std::vector<S1MiniControls>{S1MiniControls::benchmark};

    std::vector<NameJoining::Candidate> kept;
    for (const NameJoining::Candidate& candidate : candidates) {
        // In "restart luma grid" the word before the name speaks for "Lumagrid", so the candidate
        // is kept; in "a luma grid on paper" nothing does, and the words stay apart.
        if (NameJoining::hasSoftwareContext(request.text, candidate.range)) kept.push_back(candidate);
    }

    // Carries no rules, application name or surrounding text, so the first call has only the
    // corrections to deal with.
    const CleanupContext correctionsContext({}, std::nullopt, S1MiniControls::benchmark, CleanupLevel::light,
                                            std::nullopt, std::nullopt, true, std::nullopt, false);

    auto work = std::make_shared<ModelWork>();
    // The job holds copies of all it needs, since the task may outlive this run after a timeout.
    work->attach(spawn(workers_, runModelTask<Draft>(work, ModelJob{cleaner_, request.text, mainContext,
                                                                    correctionsContext, controlSets, candidates,
                                                                    kept, cue})));
    current_ = work;

    // Covers the fixed prompt texts but not the transcript, so runs with equal prompts share a
    // fingerprint. It is worked out after the task was started and so does not hold up the model.
    std::string fingerprinted;
    if (native) {
        std::vector<std::string> parts;
        for (const S1MiniControls& controls : controlSets) parts.push_back(controls.line());
        // The marker's first character is left out, because the loop below puts a line feed before
        // each part.
        if (!candidates.empty()) parts.emplace_back(joinedSpellingMarker.substr(1));
        fingerprinted = std::string(S1MiniPrompt::system);
        for (const std::string& part : parts) fingerprinted += "\n" + part;
    } else {
        if (cue) fingerprinted = CleanupPrompt::system(correctionsContext) + "\n";
        fingerprinted += CleanupPrompt::system(mainContext) + CleanupPrompt::reference(mainContext);
        if (!candidates.empty()) fingerprinted += joinedSpellingMarker;
    }
    const std::string promptSHA = sha12(fingerprinted);

    {
        Task<bool> wait = waitForCompletion(work, deadline);
        if (!co_await std::move(wait)) {
            // The task is asked to stop but stays in `current_`: the model may be busy for a while
            // yet, and the next run or transform has to wait until it has ended.
            work->cancel();
            co_return ending(SmartOutcome::timeout, std::nullopt, promptSHA);
        }
    }
    if (current_ == work) current_.reset();

    Outcome<Draft> outcome = work->take();
    if (auto* error = std::get_if<std::exception_ptr>(&outcome.value)) {
        // A cancelled task ends here as well and is reported as failed, with "CancellationError()"
        // as the reason.
        co_return ending(SmartOutcome::failed, plainDescription(*error), promptSHA);
    }
    Draft draft = std::move(std::get<Draft>(outcome.value));

    const std::string trimmed = CleanupPrompt::sanitize(draft.text);
    const std::string restored = SmartCleanupGuard::restoringTerminal(request.text, trimmed);

    std::vector<std::string> surrounding;
    if (mainContext.before) surrounding.push_back(*mainContext.before);
    if (mainContext.after) surrounding.push_back(*mainContext.after);
    // Checked on the model's own wording, before name joining and post-processing change it.
    if (SmartCleanupGuard::copiedSurroundingText(request.text, restored, surrounding)) {
        co_return ending(SmartOutcome::guardRejected, std::string(surroundingCopiedReason), promptSHA);
    }

    std::vector<std::string> keptNames;
    for (const NameJoining::Candidate& candidate : kept) keptNames.push_back(candidate.written);
    std::vector<NameJoining::Candidate> outputNames;
    // The model may have split a kept name again, so the output is searched once more, for kept
    // names only and with the same need for a software word beside them: "Restart luma grid."
    // becomes "Restart Lumagrid." These ranges belong to `restored`, not to the request's text.
    for (const NameJoining::Candidate& candidate : NameJoining::candidates(restored, keptNames)) {
        if (NameJoining::hasSoftwareContext(restored, candidate.range)) outputNames.push_back(candidate);
    }
    const std::string joinedOutput = NameJoining::applying(outputNames, restored);

    const TextPipelineResult post = postProcess(joinedOutput, request, candidates);

    // Tested on the post-processed text, so a join made by a later step counts too. If "luma grid"
    // was left as ordinary words and the text now says "Lumagrid", the original is returned.
    if (!NameJoining::heardPhrasesKept(draft.ordinary, post.text)) {
        co_return ending(SmartOutcome::guardRejected, std::string(ordinaryWordsReason), promptSHA);
    }
    // Compared with the input whose kept names are joined already, so that those joins do not
    // count as changes by the model. The optional view points into `draft`, which outlives the
    // call.
    if (std::optional<std::string> reason = SmartCleanupGuard::rejection(
            draft.guardInput, post.text, request.level, request.dictionary, request.snippets,
            CleanupPrompt::nameHints(mainContext),
            draft.resolvedInput ? std::optional<std::string_view>(*draft.resolvedInput) : std::nullopt)) {
        co_return ending(SmartOutcome::guardRejected, std::move(reason), promptSHA);
    }

    SmartCleanupResult result = ending(SmartOutcome::ok, std::nullopt, promptSHA);
    result.text = post.text;
    // The model's text before names were joined and the pipeline ran, so that the two stages can
    // be told apart.
    result.modelText = restored;
    result.postEdits = post.edits;
    co_return result;
}

// Runs the text pipeline over the model's answer with the steps switched on one by one. Rules that
// merely join a candidate's words are held back: whether to join was decided place by place in
// run(), and such a rule would join "luma grid" everywhere, also where it was left as ordinary
// words.
TextPipelineResult SmartCleanup::postProcess(const std::string& text, const SmartCleanupRequest& request,
                                             const std::vector<NameJoining::Candidate>& candidates) const {
    std::vector<DictionaryRule> dictionary;
    for (const DictionaryRule& rule : request.dictionary) {
        const bool joinsACandidate =
            rule.isJoinedSpelling() &&
            std::any_of(candidates.begin(), candidates.end(), [&](const NameJoining::Candidate& candidate) {
                // Canonical equivalence makes an accented letter match whether it is stored as one
                // character or as a letter with a mark.
                return text::canonicallyEquivalent(candidate.written, rule.written);
            });
        if (!joinsACandidate) dictionary.push_back(rule);
    }

    TextPipelineOptions options = TextPipelineOptions::none();
    options.countedLists = true;
    options.notation = true;
    options.dictionary = true;
    // Without context there is no neighbouring text to blend with.
    options.blend = request.context.has_value();
    options.whitespace = true;
    options.profanity = true;
    options.style = request.style;

    std::vector<std::string> protectedPhrases = request.protectedPhrases;
    // Taken from the full dictionary, so the heard forms of the rules held back above are
    // protected as well.
    for (const DictionaryRule& rule : request.dictionary) protectedPhrases.push_back(rule.heard);

    const TextPipelineInput input{.text = text,
                                  .dictionary = std::move(dictionary),
                                  .snippets = {},
                                  .context = request.context,
                                  .now = scheduler_.clock().now(),
                                  .clipboard = std::nullopt,
                                  .options = options,
                                  .protectedPhrases = std::move(protectedPhrases),
                                  .protectedWords = {}};
    const TextPipeline pipeline(nullptr, DateFormatter{}, tagger_);
    return pipeline.runTraced(input).result;
}

}  // namespace quillbox
