/*
 * Drives one window process, one watcher and one card presenter through two edits and turns what
 * it observes into report checks. The runner makes the folder, the sample spelling file and the
 * store, then a run object wires the parts and performs the steps in order: focus, the one-word
 * fix, the rewrite. Missing focus, or a fix whose card never shows or has no Save button, ends the
 * steps early, yet the summary and the clean-up still follow. The steps share the report, the
 * watcher's trace lines and the folder's files.
 */
#include "QuillboxApp/SelfTests/CorrectionSelfTest.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "QuillboxCore/Learning/CorrectionLedger.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/Utf8.hpp"
#include "Support/Time/Time.hpp"
#include "Support/Uuid/Uuid.hpp"
#include "QuillboxApp/Correction/CorrectionAdapters.hpp"
#include "QuillboxApp/Correction/CorrectionWatcher.hpp"
#include "QuillboxApp/Dictation/SystemDictationClock.hpp"
#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTest.hpp"

namespace quillbox {

namespace {

using namespace std::chrono_literals;
using Check = CorrectionSelfTestCheck;

constexpr auto pollInterval = 100ms;

// The sample data of the run.
namespace sample {
constexpr std::string_view dictionaryStart = R"([{ "heard": "quill box", "written": "Quillbox", "starred": true }])";
// The same bytes as the object inside dictionaryStart: the entryKept check searches the saved file
// for this text, so the two must be changed together.
constexpr std::string_view keptEntry = R"({ "heard": "quill box", "written": "Quillbox", "starred": true })";
const std::string fixPasted = "Annika said the new build is ready for review today";
// fixPasted has to begin with fixWord, because fixExpectedStart is the beginning of the field's
// text once that word is replaced.
const std::string fixWord = "Annika", fixReplacement = "Anika", fixExpectedStart = "Anika said";
const std::string fixID = "selftest-fix";
const std::string rewritePasted = "Please send Marisol the updated agenda before the end of the day";
const std::string rewriteReplacement = "Totally different sentence about gardening and soil";
const std::string rewriteID = "selftest-rewrite";
}  // namespace sample


// Also the spelling that parseWindowState compares with, so it has to match the words in the
// window's answer.
const char* word(bool value) { return value ? "true" : "false"; }

// Blocking work (SQLite) on the shared pool, then back on the main queue;
// none when it failed (the failure is logged).
template <class Result>
Task<std::optional<Result>> onPool(std::function<Result()> work) {
    co_await resumeOn(ThreadPool::shared());
    std::optional<Result> result;
    try {
        result = work();
    } catch (const std::exception& error) {
        Log::category("selftest")->error("correction-selftest {}", error.what());
    }
    // A logged failure takes this hop too, so the caller continues on the main queue with an empty
    // result.
    co_await resumeOn(MainQueue::shared());
    co_return result;
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    // A file that could not be opened leaves the stream failed and reads as empty text, so the
    // entryKept check fails and the run goes on.
    return stream ? text.str() : std::string();
}

// The state of one run. Its coroutines and lambdas use `this`, so the object must stay in place
// until they have finished. folder and store are set first, then build() wires the parts, then
// steps() runs; target stays null until steps() has started the window.
struct Run {
    explicit Run(CorrectionSelfTestEnvironment& environment) : env(environment) {}

    CorrectionSelfTestEnvironment& env;
    std::filesystem::path folder;
    std::shared_ptr<TranscriptStore> store;
    std::shared_ptr<const FileVocabulary> vocabulary;
    std::shared_ptr<CorrectionWatcher> watcher;
    std::unique_ptr<SelfTestWindowTarget> target;
    // Shared with the watcher's trace callback, which appends to it and holds a reference of its
    // own.
    std::shared_ptr<std::vector<std::string>> traces = std::make_shared<std::vector<std::string>>();
    // Counts the polls that found the window inactive or its state unreadable, not the polls as a
    // whole.
    int focusAttempts = 0;

    PasteSelfTestReport& report() { return env.report; }

    Task<void> pause(std::chrono::milliseconds duration) {
        try {
            co_await env.scheduler.sleepFor(duration);
        } catch (const CancellationError&) {
            // an interrupted pause is ignored
        }
    }
    Task<bool> waitFor(std::function<bool()> condition, std::chrono::milliseconds limit) {
        Task<bool> polling = pollUntil(env.scheduler, std::move(condition), limit, pollInterval);
        co_return co_await std::move(polling);
    }

    // The parts the run wires, over the files of its folder.
    void build() {
        // The watcher's dictionary port and the later ruleAdded check use this same object, so the
        // check sees the rules as the watcher's side has them.
        vocabulary = std::make_shared<const FileVocabulary>(folder / "dictionary.json");
        auto ledger = std::make_shared<CorrectionLedger>(folder / "corrections.json");
        // The input port answers nothing and both switches are constantly true, so these three
        // ports bring no outside state into the run.
        watcher = CorrectionWatcher::make(CorrectionWatcher::Ports{
            .reader = std::make_shared<AccessibilityFieldReader>(env.focus),
            .dictionary = std::make_shared<VocabularyCorrectionDictionary>(vocabulary),
            .ledger = ledger,
            .store = std::make_shared<CorrectionStoreWriter>(store),
            .cards = std::make_shared<PresenterCorrectionCards>(env.presenter),
            .clock = env.clock ? env.clock : std::make_shared<SystemDictationClock>(),
            .input = [] { return std::optional<std::int64_t>(); },
            .isEnabled = [] { return true; },
            .canOffer = [] { return true; },
        });
        // The presenter comes from the environment and can outlive the run, so its callbacks hold
        // the watcher weakly: once the watcher is gone, accepting answers false and resolving does
        // nothing.
        std::weak_ptr<CorrectionWatcher> weak = watcher;
        env.presenter->onOfferAccepted = [weak](const DeliveryCard& card) {
            auto held = weak.lock();
            return held ? held->accept(card) : false;
        };
        env.presenter->onOfferResolved = [weak](const DeliveryCard&, OfferResolution resolution) {
            if (auto held = weak.lock()) held->resolveOffer(resolution);
        };
        // Each trace line goes two ways: into traces, where the rewrite checks search for it, and
        // into the report. The report is captured by reference and must outlive this callback.
        watcher->onTrace = [traces = traces, &report = env.report](const std::string& line) {
            traces->push_back(line);
            report.log("watcher: " + line);
        };
    }

    std::optional<std::pair<bool, bool>> windowState() {
        // Asks the window anew on each call. The pair is (active, key), and it is none without a
        // window or for an answer that does not parse.
        return target ? parseWindowState(target->command("state")) : std::nullopt;
    }

    // The window's process is frontmost and an element of it has the
    // accessibility focus; an inactive window is brought forward first.
    bool hasFocus() {
        if (!target) return false;
        const auto state = windowState();
        // An unreadable state counts as inactive. The first three such polls just send the focus
        // command; the fourth also asks the window manager, if the window's number is known.
        if (!state || !state->first || !state->second) {
            ++focusAttempts;
            if (activatesThroughWindowManager(focusAttempts)) {
                if (auto window = target->window()) env.activateWindow(*window);
            }
            target->command("focus editable");
        }
        // The window's own word is not enough: the accessibility reader must name the window's
        // process and hold an element. The read follows the focus command in the same poll, so a
        // command that takes effect at once already counts.
        const FocusedElementRead read = env.focus->focusedElement();
        return read.pid == target->pid() && read.element != nullptr;
    }

    void reportState() {
        // Reads both sides afresh after the wait, so the line can differ from what the last poll
        // saw.
        const FocusedElementRead read = env.focus->focusedElement();
        const auto state = windowState();
        report().log(CorrectionSelfTestState{.trusted = env.focus->isTrusted(),
                                             .ownPID = target ? target->pid() : 0,
                                             .frontmostPID = read.pid,
                                             .focusedElement = read.element != nullptr,
                                             .appActive = state && state->first,
                                             .windowKey = state && state->second}
                         .line());
    }

    Task<void> beginRow(std::string id) {
        // The work copies the shared store pointer and the id, so the pool thread does not touch
        // this object. The returned true carries no meaning: onPool needs a value type, since an
        // optional of void cannot exist.
        Task<std::optional<bool>> writing = onPool<bool>([store = store, id] {
            store->begin(selfTestHistoryRow(id, std::chrono::system_clock::now()));
            return true;
        });
        co_await std::move(writing);  // a history row that could not be opened is ignored
    }
    Task<std::vector<CorrectionRecord>> corrections(std::string id) {
        Task<std::optional<std::vector<CorrectionRecord>>> reading =
            onPool<std::vector<CorrectionRecord>>([store = store, id] { return store->corrections(id); });
        auto records = co_await std::move(reading);
        // A store that could not be read counts as having no records, which the accepted check
        // reports as a failure.
        co_return records.value_or(std::vector<CorrectionRecord>{});
    }

    // Needs a window. The two cases that call this run after the focus check, which cannot pass
    // without one.
    void setText(const std::string& text) { target->command("set-text " + text); }
    // Replaces the UTF-16 range [from, from + length) as typed text is inserted.
    void insert(std::size_t from, std::size_t length, const std::string& text) {
        // The text goes last and unescaped, spaces included.
        target->command("insert " + std::to_string(from) + " " + std::to_string(length) + " " + text);
    }
    std::optional<DeliveryCard> shownCard() const {
        const auto& state = env.presenter->state();
        // Hands out a copy, so a card taken here stays readable after the presenter has moved on.
        return state ? std::optional(state->card) : std::nullopt;
    }
    bool tracedAfter(std::size_t mark, const std::function<bool(const std::string&)>& matches) const {
        // A mark is the number of lines at the time it was taken, so the search begins with the
        // first line added since: with a mark of 12 and 15 lines now, indices 12 to 14 are
        // searched. The clamp keeps a mark past the end from forming an invalid iterator.
        return std::any_of(traces->begin() + static_cast<std::ptrdiff_t>(std::min(mark, traces->size())),
                           traces->end(), matches);
    }

    // Steps after the focus check; false when the run ends early.
    Task<bool> fixCase() {
        // The row is opened before the watch, under the id that the watcher is given and that the
        // records are read back by at the end.
        Task<void> opening = beginRow(sample::fixID);
        co_await std::move(opening);
        setText(sample::fixPasted);
        // Taken once the text is in the field; its element is kept for reading the edited value
        // back below.
        const FocusSnapshot snapshot = env.focus->snapshot();
        report().check(Check::role, snapshot.role == "AXTextArea" || snapshot.role == "AXTextField");
        watcher->watch(sample::fixPasted, sample::fixID, snapshot);
        report().check(Check::watching, watcher->isWatching());
        // Leaves the pasted text unchanged for a while, so the edit arrives as a separate, later
        // change.
        Task<void> pausing = pause(900ms);
        co_await std::move(pausing);

        const std::string text = target->text("editable").value_or("");
        const std::size_t at = text.find(sample::fixWord);
        if (at != std::string::npos) {
            // find() counts bytes, while the window counts UTF-16 units, so the text before the
            // word is measured again: an "é" there would be two bytes but one unit. In the sample
            // the word stands at the start, which sends "insert 0 6 Anika". If the word is missing
            // nothing is edited, and the value check shows it.
            insert(text::utf16Length(std::string_view(text).substr(0, at)), text::utf16Length(sample::fixWord),
                   sample::fixReplacement);
        }
        std::optional<std::string> value;
        // Read through the accessibility element, not through the window's own text command, so
        // the check covers the road the watcher depends on. Without an element the value stays
        // empty and the check fails.
        if (snapshot.element) value = env.focus->stringAttribute(*snapshot.element, "AXValue");
        report().check(Check::value, value && value->starts_with(sample::fixExpectedStart));
        // The logged delay counts from here, after the edit and its read-back.
        const auto editedAt = env.scheduler.clock().uptime();

        Task<bool> showing = waitFor(
            [this] {
                // A card of another kind does not end the wait.
                auto card = shownCard();
                return card && card->kind == DeliveryCard::Kind::rememberSpelling;
            },
            10000ms);
        const bool showed = co_await std::move(showing);
        // The rest of the case works on the card, so a miss ends the whole run, the rewrite
        // included.
        if (!report().check(Check::cardShowed, showed)) co_return false;
        const double after = std::chrono::duration<double>(env.scheduler.clock().uptime() - editedAt).count();
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", after);
        report().log(std::string("card appeared ") + seconds + " s after the edit, window " +
                     std::to_string(env.cardWindow()));
        // Dereferenced without a test: this relies on the card that ended the wait still being
        // shown.
        const DeliveryCard card = *shownCard();
        report().check(Check::proposed, card.pair == SpellingPair{sample::fixWord, sample::fixReplacement});
        report().check(Check::cardLooks, card.header == "Remember this spelling?" &&
                                             card.actions == std::vector{CardAction::save, CardAction::notNow});
        Task<void> onScreen = pause(5000ms);
        co_await std::move(onScreen);

        // Asked after the long pause, so the point belongs to the card as it stands now.
        const auto point = env.buttonPoint(CardAction::save);
        if (!point) {
            // The card left before it could be clicked: the run cannot pass.
            report().check(Check::saveOnScreen, false);
            co_return false;
        }
        // Taken just before the click, so that a change of the frontmost application shows in the
        // comparison below; none before and none after count as equal.
        const auto frontmostBefore = env.frontmostBundleID();
        env.click(*point);
        // Only the log cuts the coordinates to whole numbers, 812.7 to 812; the click gets the
        // exact point.
        report().log("synthetic click on Save at " + std::to_string(static_cast<long long>(point->x)) + "," +
                     std::to_string(static_cast<long long>(point->y)));
        Task<bool> confirming = waitFor(
            [this] {
                // The confirmation is a flag on the shown card's state, so it has to be seen
                // before the card leaves; that is why this wait precedes the next one.
                const auto& state = env.presenter->state();
                return state && state->copied;
            },
            2000ms);
        const bool confirmed = co_await std::move(confirming);
        report().check(Check::confirmed, confirmed);
        report().check(Check::frontmostKept, env.frontmostBundleID() == frontmostBefore);
        // Waits until no card is shown at all, so a follow-up card would also keep this check from
        // passing.
        Task<bool> leaving = waitFor([this] { return !shownCard(); }, 3000ms);
        report().check(Check::cardLeft, co_await std::move(leaving));

        const std::string file = readText(folder / "dictionary.json");
        report().log("dictionary file now:\n" + file);
        // The change is checked from two sides: the parsed rules show that the new, unstarred
        // spelling is there, while the raw file text shows whether the old entry kept its exact
        // wording.
        const auto rules = vocabulary->currentRules();
        report().check(Check::ruleAdded, std::any_of(rules.begin(), rules.end(), [](const DictionaryRule& rule) {
                           return rule.heard == sample::fixWord && rule.written == sample::fixReplacement &&
                                  !rule.starred;
                       }));
        report().check(Check::entryKept, file.find(sample::keptEntry) != std::string::npos);
        // Gives the record of the accepted offer time to reach the store before it is read.
        Task<void> settling = pause(300ms);
        co_await std::move(settling);
        Task<std::vector<CorrectionRecord>> reading = corrections(sample::fixID);
        const std::vector<CorrectionRecord> records = co_await std::move(reading);
        // A second record under this id fails the check as surely as a missing one.
        report().check(Check::accepted, records.size() == 1 && records.front().accepted == true);
        // True means that the run goes on to the rewrite, not that the checks passed; the report
        // holds the failures.
        co_return true;
    }

    Task<void> rewriteCase() {
        // Taken before the new watch, so that trace lines left by the fix cannot satisfy the
        // checks below.
        const std::size_t mark = traces->size();
        Task<void> opening = beginRow(sample::rewriteID);
        co_await std::move(opening);
        setText(sample::rewritePasted);
        const FocusSnapshot snapshot = env.focus->snapshot();
        watcher->watch(sample::rewritePasted, sample::rewriteID, snapshot);
        Task<void> pausing = pause(900ms);
        co_await std::move(pausing);
        // Covers the whole field, so nothing of the pasted text remains: the sample is 64 units
        // long, which sends "insert 0 64 " and the new sentence.
        insert(0, text::utf16Length(target->text("editable").value_or("")), sample::rewriteReplacement);
        Task<bool> evaluating = waitFor(
            [this, mark] {
                // Accepts an evaluation with whatever counts, so a wrong proposal fails the next
                // check and does not look like a timeout.
                return tracedAfter(mark, [](const std::string& line) { return line.starts_with("evaluated"); });
            },
            8000ms);
        const bool evaluated = co_await std::move(evaluating);
        report().check(Check::rewriteEvaluated, evaluated);
        // Leaves time for a late card to come up before its absence is checked.
        Task<void> lingering = pause(1500ms);
        co_await std::move(lingering);
        // A missing card alone would also fit a watcher that never evaluated the text, so the
        // exact trace line is required as well.
        report().check(Check::rewriteQuiet,
                       !shownCard() && tracedAfter(mark, [](const std::string& line) {
                           return line == "evaluated: 0 proposals, 0 reverted";
                       }));
        Task<std::vector<CorrectionRecord>> reading = corrections(sample::rewriteID);
        const std::vector<CorrectionRecord> records = co_await std::move(reading);
        report().check(Check::rewriteUnrecorded, records.empty());
    }

    Task<void> steps() {
        try {
            target = env.startTarget();
        } catch (const std::exception& error) {
            // The target stays null, so hasFocus() answers false until the limit passes, and the
            // run ends at the focus check with this reason already in the report.
            report().log(std::string("the test window could not be opened: ") + error.what());
        }
        if (target) target->command("focus editable");
        Task<bool> focusing = waitFor([this] { return hasFocus(); }, 8000ms);
        const bool focused = co_await std::move(focusing);
        // Logged before the check, so a run that ends there still shows which part of the focus
        // was missing.
        reportState();
        if (!report().check(Check::focus, focused)) co_return;
        Task<bool> fixing = fixCase();
        if (!co_await std::move(fixing)) co_return;
        Task<void> rewriting = rewriteCase();
        co_await std::move(rewriting);
    }

    void removeFolder() {
        // With an error code, a folder that cannot be deleted raises no filesystem exception and
        // leaves the run's status as it was.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

DictationStart selfTestHistoryRow(const std::string& id, Instant startedAt) {
    return DictationStart{.id = id,
                          .startedAt = startedAt,
                          .timeZone = TimeZone::current(),
                          .mode = DictationMode::hold,
                          .trigger = DictationTrigger::fn,
                          .target = DictationTarget{},
                          .retryOf = std::nullopt,
                          .appVersion = std::nullopt,
                          .osVersion = std::nullopt};
}

std::string CorrectionSelfTestState::line() const {
    return std::string("accessibility trusted ") + word(trusted) + ", own pid " + std::to_string(ownPID) +
           ", frontmost pid " + (frontmostPID ? std::to_string(*frontmostPID) : std::string("none")) +
           ", focused element " + word(focusedElement) + ", app active " + word(appActive) + ", window key " +
           word(windowKey);
}

std::pair<int, int> desktopPixel(const Screens& screens, PillPoint point) {
    const auto displays = screens.displays();
    // Without a display the ratio is 1. With a flip origin of 1080 and a ratio of 2, the point
    // (100, 1000) becomes the pixel (200, 160).
    const double ratio = displays.empty() ? 1.0 : displays.front().devicePixelRatio;
    return {static_cast<int>(std::lround(point.x * ratio)),
            static_cast<int>(std::lround((screens.flipOrigin() - point.y) * ratio))};
}

void clickAt(PointerEvents& pointer, const Screens& screens, PillPoint point) {
    const auto log = Log::category("selftest");
    const auto pause = [] { std::this_thread::sleep_for(150ms); };
    const auto [x, y] = desktopPixel(screens, point);
    // A refused post is logged and the sequence goes on, so the release is still posted after a
    // press that was refused.
    if (!pointer.postMove(x, y)) log->error("correction-selftest the pointer did not move");
    pause();
    if (!pointer.postLeftButton(true)) log->error("correction-selftest the button press was not posted");
    pause();
    if (!pointer.postLeftButton(false)) log->error("correction-selftest the button release was not posted");
    pause();
}

std::optional<std::pair<bool, bool>> parseWindowState(const std::optional<std::string>& answer) {
    if (!answer) return std::nullopt;
    // Builds the possible answers and compares the whole text, so an extra space or word gives
    // none; "state active true key false" gives {true, false}.
    for (const bool active : {true, false}) {
        for (const bool key : {true, false}) {
            if (*answer == std::string("state active ") + word(active) + " key " + word(key))
                return std::pair{active, key};
        }
    }
    return std::nullopt;
}

Task<int> runCorrectionSelfTest(CorrectionSelfTestEnvironment env) {
    // The environment is taken by value and lives in this coroutine's frame, so the run can refer
    // to it across the awaits. Its scheduler and report are references and must outlive the whole
    // run.
    Run run(env);
    const std::string prefix = "quillbox-correction-selftest-";
    try {
        run.folder = PipelineSelfTest::makeRunFolder(env.temporaryDirectory, prefix);
    } catch (const std::exception&) {
        // A folder that cannot be made is not reported: the store's opening is.
        run.folder = env.temporaryDirectory / (prefix + newUUIDString());
        std::error_code ignored;
        std::filesystem::create_directories(run.folder, ignored);
    }
    const std::filesystem::path dictionary = run.folder / "dictionary.json";
    env.report.log("temporary dictionary " + dictionary.string());
    try {
        // Written before build() opens the vocabulary over this file, readable and writable by the
        // owner alone.
        writeFileAtomically(dictionary, sample::dictionaryStart, 0600);
    } catch (const std::exception&) {
        // the run goes on without the sample entry; its check then fails
    }
    Task<std::optional<std::shared_ptr<TranscriptStore>>> opening = onPool<std::shared_ptr<TranscriptStore>>(
        [url = run.folder / "quillbox.sqlite"] { return std::make_shared<TranscriptStore>(url); });
    auto store = co_await std::move(opening);
    // At this point no window has been started and no watcher made, so the folder is all there is
    // to clean up.
    if (!store) {
        env.report.log("FAIL temporary store");
        run.removeFolder();
        co_return 1;
    }
    run.store = *store;
    run.build();

    Task<void> steps = run.steps();
    co_await std::move(steps);

    // The watch ends quietly: the summary is the last line.
    run.watcher->onTrace = nullptr;
    run.watcher->stop("self-test finished");
    const int status = env.report.finish();
    run.target.reset();  // the window's process quits
    run.removeFolder();
    co_return status;
}

}  // namespace quillbox
