// The recovery self-test's run: set-up, crash recovery, the test window and
// its focus, overlapping dictations, the length limit, the lost microphone
// and the end.

#include "QuillboxApp/SelfTests/RecoverySelfTest.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>

#include "QuillboxCore/History/AudioArchive.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/SpokenNumberFormatter.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Time/Time.hpp"
#include "Support/Uuid/Uuid.hpp"
#include "QuillboxApp/Dictation/CrashRecovery.hpp"
#include "QuillboxApp/Dictation/DictationController.hpp"
#include "QuillboxApp/Dictation/HostEngine.hpp"
#include "QuillboxApp/Dictation/LivePreviewSession.hpp"
#include "QuillboxApp/Dictation/SystemDictationClock.hpp"
#include "QuillboxApp/Libraries/VocabularyProviding.hpp"
#include "QuillboxApp/SelfTests/CorrectionSelfTest.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTest.hpp"

namespace quillbox::RecoverySelfTest {

namespace {

using namespace std::chrono_literals;
using Controller = DictationController;

// Written to the pasteboard at the start of scenarios 2, 3 and 4, so it replaces what the user had
// there. The snapshot taken in steps() has to exist before the first of these writes.
constexpr const char* sentinel = "QB-SELFTEST-USER-CLIPBOARD";

// The clips by their place in clipTexts.
enum Clip { recoverClip, partialClip, firstClip, secondClip, thirdClip };

// Changes the ASCII letters A to Z only. Other bytes stay as they are and the length does not
// change, so UTF-8 text stays intact.
std::string lower(std::string text) {
    for (char& character : text) {
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    }
    return text;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end. "a\nb" with
// "\n" and " | " gives "a | b".
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Uses the overload that reports through an error code, so a path that cannot be examined counts
// as absent and fails a check without ending the run.
bool fileExists(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::exists(file, error) && !error;
}

// The state of one run, filled step by step by steps(): folder, store, archive, clips, clipboard
// snapshot and pipeline first, then the window, the inserter and its session. The scenario methods
// rely on that order, since the pointers are null and the archive is empty until their step. It
// refers to the caller's Environment, which must outlive it.
struct Run {
    explicit Run(Environment& environment) : env(environment) {}

    Environment& env;
    std::filesystem::path folder;
    std::shared_ptr<TranscriptStore> store;
    std::optional<AudioArchive> archive;
    // Indexed by Clip, so the clips must be added in the order of clipTexts.
    std::vector<std::vector<float>> clips;
    PasteboardSnapshot snapshot;
    std::shared_ptr<const DictationPipeline> pipeline;
    std::shared_ptr<SystemDictationClock> clock = std::make_shared<SystemDictationClock>();
    // Stays null when the window could not be opened; claimFocus uses it unchecked, so
    // waitForFocus tests it first.
    std::unique_ptr<SelfTestWindowTarget> window;
    std::shared_ptr<DictationInserting> inserter;
    std::shared_ptr<PasteboardSession> session;
    // Every controller and recovery of the run lives to its end.
    std::vector<std::shared_ptr<Controller>> controllers;
    std::vector<std::shared_ptr<CrashRecovery>> recoveries;
    // What text() answers while there is no window or the window has not reported any text.
    std::string initialText = "Start: ";

    PasteSelfTestReport& report() { return env.report; }
    void log(const std::string& message) { env.report.log(message); }
    bool check(const std::string& label, bool outcome) { return env.report.check(label, outcome); }

    // The seconds are cut to whole milliseconds, so 0.3 waits 300 ms. A cancelled sleep returns
    // early and the script goes on with its next step.
    Task<void> sleep(double seconds) {
        try {
            co_await env.scheduler.sleepFor(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
        } catch (const CancellationError&) {
            // an interrupted sleep is ignored
        }
    }
    Task<bool> wait(double timeout, std::function<bool()> condition) {
        Task<bool> waiting = waitUntil(env.scheduler, timeout, std::move(condition));
        co_return co_await std::move(waiting);
    }

    // Returns a copy of the card, or nothing when none is up. A caller can therefore still read
    // the card it fetched after a later action has changed or cleared the presenter's state.
    std::optional<DeliveryCard> card() const {
        const auto& state = env.presenter->state();
        return state ? std::optional(state->card) : std::nullopt;
    }
    bool cardIs(DeliveryCard::Kind kind) const {
        const auto shown = card();
        return shown && shown->kind == kind;
    }
    // With no card up this is an empty string, so a comparison with an expected header simply
    // fails.
    std::string cardHeader() const {
        const auto shown = card();
        return shown ? shown->header : std::string();
    }
    // Joins the header's lines with " | " to keep the log entry on one line.
    void logHeader() {
        const auto shown = card();
        log("card header: " + (shown ? replaced(shown->header, "\n", " | ") : std::string("none")));
    }
    // A read error gives the same answer as a missing row. The wait conditions call this again and
    // again, so a failed read just means another try, and in a check it shows as a failure.
    std::optional<DictationRecord> row(const std::string& id) {
        try {
            return store->dictation(id);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    bool rowHas(const std::string& id, DictationStatus status) {
        const auto read = row(id);
        return read && read->status == status;
    }
    // The test view's text as the window last reported it.
    std::string text() {
        // Falls back to initialText, so callers can compare texts without testing for a window.
        if (!window) return initialText;
        return window->reportedText().value_or(initialText);
    }
    // Only the view's text is lowered, so the word passed in must already be lower case.
    bool textHas(const std::string& word) { return lower(text()).find(word) != std::string::npos; }

    // ---- A. Set-up ----

    void seedRecorded(const std::string& id, Instant startedAt, const std::vector<float>& clip) {
        // Leaves a row as a dictation cut off after its audio was stored but before it was
        // transcribed. The audio is written before the capture is recorded, because the capture
        // needs the path of the written file. Errors go to the caller.
        store->begin(selfTestHistoryRow(id, startedAt));
        const AudioArchive::Entry entry = archive->write(clip, id);
        CaptureRecord capture;
        // There are 16 samples to a millisecond, so 40000 samples give 2500 ms; a remainder is
        // dropped.
        capture.audioMs = static_cast<std::int64_t>(clip.size() / 16);
        capture.audioPath = archive->storedPath(entry.url);
        // Counted from now, not from startedAt, so even the row dated three days back has audio
        // with a day left before it expires.
        capture.audioExpiresAt = std::chrono::system_clock::now() + 86400s;
        store->recordCapture(id, capture);
    }

    void buildPipeline() {
        // Needs the store and the archive to be open, as it dereferences both. The word list is
        // empty and the settings function is replaced below, so the run cleans up at the light
        // level whatever level the user has saved.
        auto engine = std::make_shared<HostEngine>(env.engineHost, env.main);
        DictationPipeline live = DictationPipeline::live(
            store, *archive, engine, std::make_shared<EmptyVocabulary>(), nullptr, env.defaults,
            TextPipeline(std::make_shared<SpokenNumberFormatter>(), SnippetExpander::defaultDateFormatter, env.tagger));
        // Light, with fillers, commands and numbers on and the formal style.
        live.settings = [] {
            CleanupSettings settings;
            settings.level = CleanupLevel::light;
            return settings;
        };
        live.cleanupBudget = 50;
        // The changes above are made before the pipeline becomes const. After this the controllers
        // share this one object, while each recovery gets a copy of it.
        pipeline = std::make_shared<const DictationPipeline>(std::move(live));
    }

    // Makes a fresh recovery for each pass over the same store and archive, as a new launch would.
    // Its launch time is set one second ahead, which puts it after the start of the rows seeded so
    // far. It is kept in recoveries because the card's buttons are pressed after the scan has
    // returned.
    std::shared_ptr<CrashRecovery> recovery() {
        auto made = CrashRecovery::create(env.main, CrashRecovery::Parts{
                                                        .store = store,
                                                        .archive = *archive,
                                                        .pipeline = *pipeline,
                                                        .cards = env.presenter,
                                                        .pill = env.pill,
                                                        .clock = clock,
                                                        .launchedAt = std::chrono::system_clock::now() + 1s,
                                                    });
        recoveries.push_back(made);
        return made;
    }
    // The recovery is taken by value, so this coroutine holds a reference to it until the scan has
    // ended.
    Task<std::optional<RecoveryScan>> scanned(std::shared_ptr<CrashRecovery> made) {
        Task<std::optional<RecoveryScan>> scanning = made->scan();
        co_return co_await std::move(scanning);
    }

    // ---- B. Scenario 1: crash recovery ----

    Task<void> crashRecovery() {
        // Runs four passes: three interrupted rows and an old one, then nothing left to offer,
        // then a row with only an in-progress copy, then a discarded offer. Each pass depends on
        // the one before having ended its rows, or the scan would find them again.
        log("-- 1. crash recovery");
        const std::string a = newUUIDString(), b = newUUIDString(), c = newUUIDString(), d = newUUIDString();
        try {
            const auto now = [] { return std::chrono::system_clock::now(); };
            // Seeded from oldest to newest: d is three days old, b 15 minutes, c 5 minutes and
            // without audio, a 125 seconds. The scan should offer a, count b as the older one and
            // c as lost, and leave d out.
            seedRecorded(d, now() - 259200s, clips[recoverClip]);
            seedRecorded(b, now() - 900s, clips[firstClip]);
            store->begin(selfTestHistoryRow(c, now() - 300s));
            seedRecorded(a, now() - 125s, clips[recoverClip]);
        } catch (const std::exception& error) {
            // This check is recorded only when seeding throws. The run goes on, and the checks
            // below then show which rows are missing.
            check(std::string("seeded the interrupted rows (") + error.what() + ")", false);
        }
        Task<std::optional<RecoveryScan>> first = scanned(recovery());
        const std::optional<RecoveryScan> scan = co_await std::move(first);
        check("the scan found the newest row", scan && scan->newest && scan->newest->id == a);
        check("one older recoverable row was set aside", scan && scan->olderCount == 1);
        check("the row with no audio was counted lost", scan && scan->lostCount == 1);
        const auto offer = card();
        check("the Recover card is up", offer && offer->kind == DeliveryCard::Kind::recoverOffer &&
                                            offer->actions == std::vector{CardAction::recover, CardAction::discard});
        logHeader();
        check("the headline and detail lines read right",
              offer && offer->header.starts_with("Recover your last dictation?\n"));
        check("the older one is noted", offer && offer->header.ends_with("and 1 older one in Saved Recordings"));
        const auto rowA = row(a);
        check("the newest row is ended as failed/interrupted so it isn't offered twice",
              rowA && rowA->status == DictationStatus::failed && rowA->errorMessage == "interrupted");
        const auto rowC = row(c);
        check("the row with no audio is failed/interrupted", rowC && rowC->errorMessage == "interrupted");
        check("the older row is failed/interrupted with its audio kept",
              rowHas(b, DictationStatus::failed) && fileExists(archive->url(b)));
        check("a row from days ago is left alone", rowHas(d, DictationStatus::recorded));
        // Gives the card time to settle before its picture is taken.
        Task<void> settling = sleep(0.7);
        co_await std::move(settling);
        saveShot(report(), env.grab, env.shots, env.cardWindow(), "card-recover.png");

        // Stands for pressing the card's button. The transcription goes on after this returns, so
        // the result is awaited by polling for the next kind of card.
        env.presenter->handle(CardAction::recover);
        Task<bool> recovering = wait(60, [this] { return cardIs(DeliveryCard::Kind::recovered); });
        check("Recover raised the result card", co_await std::move(recovering));
        const auto result = card();
        const std::string transcript = result ? result->transcript.value_or("") : "";
        log("recovered text: " + transcript);
        check("the recovered text is not empty", !transcript.empty());
        check("the result card offers Copy only", result && result->actions == std::vector{CardAction::copy});
        const auto endedA = row(a);
        // Compares the text in the history with the text on the card, so the two cannot differ
        // unnoticed.
        check("the recovered row ended terminal (inserted, with its text)",
              endedA && endedA->status == DictationStatus::inserted && endedA->finalText == transcript);

        // The result card is still up and would make the !card() check of the next pass fail.
        env.presenter->clear();
        Task<std::optional<RecoveryScan>> second = scanned(recovery());
        const std::optional<RecoveryScan> again = co_await std::move(second);
        check("a second pass offers nothing", !(again && again->newest) && !card());

        // This row is begun and gets partial audio but no recordCapture, as if the run had stopped
        // in the middle of a recording.
        const std::string e = newUUIDString();
        try {
            store->begin(selfTestHistoryRow(e, std::chrono::system_clock::now() - 40s));
            archive->appendPartial(clips[partialClip], e);
        } catch (const std::exception&) {
            // the checks below show what is missing
        }
        check("the in-progress copy is on disk", fileExists(archive->partialURL(e)));
        Task<std::optional<RecoveryScan>> third = scanned(recovery());
        const std::optional<RecoveryScan> partial = co_await std::move(third);
        check("a row with only an in-progress copy is offered",
              partial && partial->newest && partial->newest->id == e && partial->newest->isPartial);
        env.presenter->handle(CardAction::recover);
        Task<bool> recoveringPartial = wait(60, [this] { return cardIs(DeliveryCard::Kind::recovered); });
        const bool partialRecovered = co_await std::move(recoveringPartial);
        const auto partialCard = card();
        const std::string partialText = partialCard ? partialCard->transcript.value_or("") : "";
        check("the in-progress copy recovered to text", partialRecovered && !partialText.empty());
        log("recovered from the in-progress copy: " + partialText);
        // Both halves matter: the finished file must exist, and the partial one must be gone so
        // that the same audio is not kept twice.
        check("the archived WAV replaced the in-progress copy",
              fileExists(archive->url(e)) && !fileExists(archive->partialURL(e)));

        env.presenter->clear();
        const std::string f = newUUIDString();
        try {
            seedRecorded(f, std::chrono::system_clock::now() - 20s, clips[secondClip]);
        } catch (const std::exception&) {
            // the check below shows it
        }
        // The scan's result is not looked at; the pass is needed to put up the offer for f that
        // the discard below acts on.
        Task<std::optional<RecoveryScan>> fourth = scanned(recovery());
        co_await std::move(fourth);
        env.presenter->handle(CardAction::discard);
        // The row is ended some time after the button press, so its status is polled. The id is
        // captured by value for the repeated calls.
        Task<bool> discarding = wait(5, [this, f] { return rowHas(f, DictationStatus::cancelled); });
        const bool discarded = co_await std::move(discarding);
        check("Discard ended the row cancelled with its audio kept", discarded && fileExists(archive->url(f)));
    }

    // ---- C. Test window and focus ----

    bool claimFocus(int& attempts) {
        // One poll of the focus wait. Unless the window answers with both of its flags set, it is
        // asked for the focus again, and on the attempts chosen by activatesThroughWindowManager
        // it is raised first. An answer that cannot be parsed counts as not ready.
        const auto state = parseWindowState(window->command("state"));
        if (!state || !state->first || !state->second) {
            ++attempts;
            if (activatesThroughWindowManager(attempts)) window->command("raise");
            window->command("focus editable");
        }
        // The verdict comes from the Accessibility snapshot, not from the window's own answer: the
        // focused element must belong to the test window's process and be a text area.
        const FocusSnapshot focus = env.focus.snapshot();
        return focus.pid && *focus.pid == window->pid() && focus.role == "AXTextArea";
    }

    Task<bool> waitForFocus() {
        if (!window) co_return false;
        // The count has to last from one poll to the next, and sharing it keeps it the same even
        // if the condition is copied.
        auto attempts = std::make_shared<int>(0);
        Task<bool> focusing = wait(8, [this, attempts] { return claimFocus(*attempts); });
        co_return co_await std::move(focusing);
    }

    // ---- The controller recipe ----

    std::shared_ptr<Controller> controller(std::shared_ptr<SyntheticCapture> capture, Controller::Limits limits) {
        // Builds a controller with the real engine but scripted audio, silent sounds and no live
        // preview. The inserter is copied in here, so it must be set before the first controller
        // is made, which steps() sees to.
        auto made = Controller::create(env.main,
                                       Controller::Ports{
                                           .capture = std::move(capture),
                                           .engine = std::make_shared<HostEngine>(env.engineHost, env.main),
                                           .pill = env.pill,
                                           .clock = clock,
                                           .cards = env.presenter,
                                           .inserter = inserter,
                                           .sounds = std::make_shared<SilentSounds>(),
                                           .audioQuiet = nullptr,
                                           .pipeline = pipeline,
                                           .previewEnabled = [] { return false; },
                                           .preview = LivePreviewSession::create(env.main, env.scheduler),
                                           .editorHints = nullptr,
                                       },
                                       limits);
        // Recording is allowed at any moment, so nothing outside the script can turn a start down.
        made->canStartRecording = [] { return true; };
        controllers.push_back(made);
        return made;
    }
    Task<void> start(std::shared_ptr<Controller> dictation) {
        // Does nothing on a controller that is shutting down, as does stop(). The scenario then
        // goes on, and its checks show that no recording was made.
        if (dictation->isShuttingDown()) co_return;
        Task<void> starting = dictation->start(clock->now());
        co_await std::move(starting);
    }
    void stop(const std::shared_ptr<Controller>& dictation) {
        if (!dictation->isShuttingDown()) dictation->stop(clock->now());
    }
    // The controller's queued processing, ended (bounded).
    Task<void> processed(std::shared_ptr<Controller> dictation) {
        // The outcome of the wait is dropped: if jobs are still pending at the time limit, the
        // checks that follow report what is missing.
        Task<bool> waiting = wait(120, [dictation] { return dictation->pendingJobs() == 0; });
        co_await std::move(waiting);
    }
    Task<void> clipboardBack() {
        // Waits until the paste session has given the clipboard back, so that the next scenario
        // does not write its sentinel while a paste still holds it. Without a session there is
        // nothing to wait for.
        Task<bool> waiting = wait(5, [this] { return !session || !session->isBorrowed(); });
        co_await std::move(waiting);
    }
    std::shared_ptr<SyntheticCapture> capture(std::initializer_list<Clip> script) {
        // The clips are scripted in the order given; a scenario that starts recording twice lists
        // two.
        auto made = std::make_shared<SyntheticCapture>(env.scheduler.clock(), ThreadPool::shared());
        for (const Clip clip : script) made->script.push_back(clips[clip]);
        return made;
    }

    // ---- D. Scenario 2: overlapping dictations ----

    Task<void> queue() {
        // Presses, releases and presses again while the first take is still being processed. The
        // view must then hold both texts in spoken order: "plants" marks the first clip and "noon"
        // the second. The limits of 1140 and 1200 are far beyond the 0.3 s holds, so they play no
        // part here.
        log("-- 2. queue");
        env.pasteboard.writeString(sentinel, {});
        auto mic = capture({firstClip, secondClip});
        auto dictation = controller(mic, Controller::Limits{1140, 1200, 5.0});
        Task<void> starting = start(dictation);
        co_await std::move(starting);
        Task<void> holding = sleep(0.3);
        co_await std::move(holding);
        stop(dictation);
        // Read straight after the stop, with no wait between, because the processing phase ends by
        // itself.
        check("the first dictation is processing", dictation->phase() == Controller::Phase::processing);
        Task<void> again = start(dictation);
        co_await std::move(again);
        check("the second press started recording while the first was processing",
              dictation->phase() == Controller::Phase::recording && mic->starts == 2);
        // Without this check a fast first take could be pasted before the second press, and the
        // run would not have tested any overlap.
        check("the first had not been pasted yet when the second started", !textHas("plants"));
        Task<void> holdingAgain = sleep(0.3);
        co_await std::move(holdingAgain);
        stop(dictation);
        Task<void> processing = processed(dictation);
        co_await std::move(processing);
        Task<bool> landing = wait(5, [this] { return textHas("plants") && textHas("noon"); });
        co_await std::move(landing);
        log("text view: " + replaced(text(), "\n", "\\n"));
        const std::string landed = lower(text());
        const bool both = landed.find("plants") != std::string::npos && landed.find("noon") != std::string::npos;
        check("both dictations were pasted", both);
        // Checked only when both words are there. A missing word has the position npos, the
        // largest value, so a lone "plants" would otherwise pass as being in order.
        if (both) check("they landed in the order they were spoken", landed.find("plants") < landed.find("noon"));
        check("the controller is idle", dictation->phase() == Controller::Phase::idle);
        Task<void> restoring = clipboardBack();
        co_await std::move(restoring);
    }

    // ---- E. Scenario 3: length limit ----

    Task<void> lengthLimit() {
        // Lets a recording run into its limit without any call to stop(). The limit is 3.0 s here,
        // which keeps the scenario short and shows up in the card's stop time.
        log("-- 3. length limit");
        env.pasteboard.writeString(sentinel, {});
        auto mic = capture({thirdClip});
        auto dictation = controller(mic, Controller::Limits{1.2, 3.0, 0.4});
        // Taken before the start, so the elapsed time includes starting up; the accepted range of
        // 2.5 to 4.5 s around the 3 s limit allows for that and for polling.
        const auto t0 = env.scheduler.clock().uptime();
        Task<void> starting = start(dictation);
        co_await std::move(starting);
        // Well short of the 3 s limit, so the partial file is examined while the recording is
        // still running.
        Task<void> recording = sleep(0.9);
        co_await std::move(recording);
        const auto partial = partialFiles(folderListing(archive->directory));
        std::error_code error;
        // The count is tested first, which makes front() valid. On an error file_size returns the
        // largest value, which would pass the size test, so the error code is read after the call.
        check("a recording in progress is saved as it goes",
              partial.size() == 1 && std::filesystem::file_size(partial.front(), error) > 44 && !error);
        Task<bool> warning = wait(3, [this] { return cardIs(DeliveryCard::Kind::limitWarning); });
        check("the warning card appeared", co_await std::move(warning));
        check("it reads one minute left with the stop time",
              cardHeader() == "One minute left\nRecording stops at 3 seconds");
        // Puts up the card for a limit of 1200 s only for the picture. It must come after the
        // header check, which expects the 3 seconds of this scenario's own limit.
        env.presenter->show(DeliveryCard::limitWarning(1200), {});
        Task<void> settling = sleep(0.7);
        co_await std::move(settling);
        saveShot(report(), env.grab, env.shots, env.cardWindow(), "card-one-minute-left.png");
        // The phase leaves recording as the stop begins; the capture's stop is
        // a task of its own, which a busy machine runs a moment later.
        Task<bool> stopping = wait(4, [dictation, mic] {
            return dictation->phase() != Controller::Phase::recording && mic->stops > 0;
        });
        const bool stopped = co_await std::move(stopping);
        const double elapsed = std::chrono::duration<double>(env.scheduler.clock().uptime() - t0).count();
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", elapsed);
        log(std::string("recording stopped on its own after ") + seconds + " s, the capture stopped " +
            std::to_string(mic->stops) + " time(s)");
        // Exactly one stop of the capture is expected, so a limit that fired twice would fail here
        // as well.
        check("the recording stopped at the limit", stopped && elapsed > 2.5 && elapsed < 4.5 && mic->stops == 1);
        Task<void> processing = processed(dictation);
        co_await std::move(processing);
        // Either phrase is enough, so the check does not depend on the whole clip being
        // transcribed word for word.
        Task<bool> landing = wait(5, [this] { return textHas("quick reply") || textHas("thanks"); });
        co_await std::move(landing);
        check("it was processed and pasted like a release", textHas("quick reply") || textHas("thanks"));
        check("the warning card is gone", !cardIs(DeliveryCard::Kind::limitWarning));
        check("the in-progress copy was replaced by the archived WAV",
              partialFiles(folderListing(archive->directory)).empty());
        Task<void> restoring = clipboardBack();
        co_await std::move(restoring);
    }

    // ---- F. Scenario 4: microphone loss ----

    Task<void> microphoneLoss() {
        // Cuts the microphone off twice on one controller, choosing Insert the first time and
        // Discard the second. The second round also shows that the controller can record again
        // after a loss.
        log("-- 4. microphone loss");
        env.pasteboard.writeString(sentinel, {});
        auto mic = capture({firstClip, secondClip});
        auto dictation = controller(mic, Controller::Limits{1140, 1200, 5.0});
        // The view still holds the text of the earlier scenarios, and the first clip is used
        // again, so looking for its words would prove nothing. A change from this baseline is what
        // shows a paste.
        const std::string baseline = text();
        Task<void> starting = start(dictation);
        co_await std::move(starting);
        Task<void> talking = sleep(0.4);
        co_await std::move(talking);
        // Ends the take in place of stop(), so what follows comes from the loss alone.
        mic->interrupt();
        Task<bool> raising = wait(5, [this] { return cardIs(DeliveryCard::Kind::micDisconnected); });
        check("the disconnect from a background thread raised the card", co_await std::move(raising));
        logHeader();
        const auto shown = card();
        // Only the start and the end of the header are compared, because the number of seconds
        // between them varies from run to run.
        check("it reads Microphone disconnected, then the seconds on its own line",
              shown && shown->header.starts_with("Microphone disconnected\n") &&
                  shown->header.ends_with(" seconds recorded"));
        check("it offers Insert and Discard",
              shown && shown->actions == std::vector{CardAction::insert, CardAction::discard});
        check("nothing was pasted yet and the controller is idle",
              text() == baseline && dictation->phase() == Controller::Phase::idle);
        // The controller chose the row's id itself, so it is taken from the newest recording in
        // the archive. With no recording it is empty, and the checks on the row fail.
        const std::string id = newestRecording(archive->directory).value_or("");
        // The controller ends the row as interrupted before it offers the
        // card: the row names the archived take's file.
        const auto kept = id.empty() ? std::nullopt : row(id);
        // The file is looked up in two ways, by the path stored in the row and by the row's id, so
        // a row that names no file or a missing one fails.
        check("the audio was archived before the card showed",
              kept && kept->audioPath && archive->resolvedPath(*kept->audioPath) &&
                  fileExists(*archive->resolvedPath(*kept->audioPath)) && fileExists(archive->url(id)));
        Task<void> settling = sleep(0.7);
        co_await std::move(settling);
        saveShot(report(), env.grab, env.shots, env.cardWindow(), "card-mic-disconnected.png");
        env.presenter->handle(CardAction::insert);
        Task<bool> delivering = wait(30, [this, baseline] { return text() != baseline; });
        check("Insert delivered the captured speech at the focus", co_await std::move(delivering));
        // The text can show up in the view before the row is written, so the jobs must end before
        // the row's status is checked.
        Task<void> processing = processed(dictation);
        co_await std::move(processing);
        check("the row ended inserted", rowHas(id, DictationStatus::inserted));
        Task<void> restoring = clipboardBack();
        co_await std::move(restoring);

        Task<void> startingAgain = start(dictation);
        co_await std::move(startingAgain);
        Task<void> talkingAgain = sleep(0.3);
        co_await std::move(talkingAgain);
        mic->interrupt();
        Task<bool> raisingAgain = wait(5, [this] { return cardIs(DeliveryCard::Kind::micDisconnected); });
        co_await std::move(raisingAgain);
        const std::string second = newestRecording(archive->directory).value_or("");
        // Taken after the first insertion and before Discard, so that it holds the text Discard
        // must leave alone.
        const std::string baseline2 = text();
        env.presenter->handle(CardAction::discard);
        Task<bool> discarding = wait(5, [this, second] { return rowHas(second, DictationStatus::cancelled); });
        const bool discarded = co_await std::move(discarding);
        // The text is compared only after the row has ended, which gives an unwanted paste time to
        // show.
        check("Discard ended the second row cancelled and pasted nothing", discarded && text() == baseline2);
    }

    // ---- G. The end ----

    int finish() {
        // May run only after steps() has taken the snapshot, because this is what gets written
        // back. The clipboard comes first, ahead of closing the window and removing the files.
        env.pasteboard.restore(snapshot);
        // The clipboard we hold again goes with us unless its keeper takes it.
        env.pasteboard.handOver();
        log("restored the real clipboard");
        // The exit status is settled here. A store that does not close or a folder that cannot be
        // removed after this leaves it unchanged.
        const int status = env.report.finish();
        if (window) {
            window->command("close");
            window.reset();
        }
        // The run's own history is closed before its folder goes, so that
        // no connection is left over a removed file.
        if (store) {
            try {
                store->close();
            } catch (const std::exception& error) {
                log(std::string("the temporary store did not close: ") + error.what());
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return status;
    }

    Task<int> steps() {
        // Runs the whole script and returns the exit status. The two early returns of 1 come
        // before the clipboard snapshot, so at that point there is nothing to restore; from the
        // snapshot on, the way out is finish().
        const std::string folderPrefix = "quillbox-recovery-selftest-";
        try {
            folder = PipelineSelfTest::makeRunFolder(env.temporaryDirectory, folderPrefix);
        } catch (const std::exception&) {
            // A folder that cannot be made is not reported: the store's opening is.
            folder = env.temporaryDirectory / (folderPrefix + newUUIDString());
        }
        log("temporary store and archive in " + folder.string());
        try {
            store = std::make_shared<TranscriptStore>(folder / "quillbox.sqlite");
        } catch (const std::exception&) {
            log("FAIL temporary store");
            co_return 1;
        }
        archive.emplace(folder);
        log("waiting for the engine");
        // The condition holds the host weakly, so the wait does not keep it alive, and a host that
        // has gone reads as a failed load.
        std::weak_ptr<EngineHost> host = env.engineHost;
        Task<bool> loading = waitForEngine(env.scheduler, [host] {
            auto held = host.lock();
            return held ? held->state() : EngineState::failed("the engine host is gone");
        });
        if (!co_await std::move(loading)) {
            log("FAIL the engine did not load");
            co_return 1;
        }
        for (const ClipText& clip : clipTexts) {
            Task<std::vector<float>> speaking = speak(env.speech, env.audioDecoder, report(), clip.text, folder, clip.name);
            // One entry is added for each clip text, in order, so that the Clip values index the
            // right samples.
            clips.push_back(co_await std::move(speaking));
        }
        check("speech clips were generated", clipsUsable(clips));
        // Must come before the first sentinel is written, and it also precedes the recovery cards,
        // which offer a Copy action.
        snapshot = env.pasteboard.snapshot();
        log("saved the real clipboard (" + std::to_string(snapshot.items.size()) + " items); it is restored at the end");
        buildPipeline();

        // Runs before the window is opened, because recovery needs neither the window nor an
        // inserter.
        Task<void> recovering = crashRecovery();
        co_await std::move(recovering);

        try {
            // A window that does not open is only logged here. waitForFocus then answers false,
            // and the focus check below fails and ends the run through finish().
            window = env.startWindow();
        } catch (const std::exception& error) {
            log(std::string("the test window could not be opened: ") + error.what());
        }
        log(std::string("accessibility trusted ") + (env.focus.isTrusted() ? "true" : "false") + ", own pid " +
            std::to_string(window ? window->pid() : 0));
        if (window) window->command("focus editable");
        Task<bool> focusing = waitForFocus();
        // Passing this check also proves that the window exists, so the lines below use it without
        // a test. Without focus the paste scenarios are skipped.
        if (!check("the text view has Accessibility focus", co_await std::move(focusing))) co_return finish();

        // Puts the caret after the existing text, so that each paste is added at the end and the
        // order check in queue() holds.
        window->command("caret-end editable");
        // The inserter is made for the test window's process. It and its session must be set
        // before queue(), whose controller copies the inserter and whose end waits on the session.
        auto made = env.makeInserter(window->pid());
        inserter = made.first;
        session = made.second;
        Task<void> queueing = queue();
        co_await std::move(queueing);
        Task<void> limiting = lengthLimit();
        co_await std::move(limiting);
        Task<void> losing = microphoneLoss();
        co_await std::move(losing);
        co_return finish();
    }
};

}  // namespace

// The environment is taken by value and so lives in this coroutine's frame, where the script's
// reference to it stays valid across the waits.
Task<int> run(Environment environment) {
    Run script(environment);
    Task<int> running = script.steps();
    const int status = co_await std::move(running);
    // The controllers' and recoveries' work is over; the cards go with them.
    if (environment.presenter) environment.presenter->clear();
    co_return status;
}

}  // namespace quillbox::RecoverySelfTest
