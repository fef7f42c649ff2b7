// Quieting the output while recording, and the microphone preparation.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/AudioHardware/Fake/FakeAudioHardware.hpp"
#include "QuillboxApp/AudioCapture/MicrophonePreparation.hpp"
#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"
#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// Drives two pieces of recording support against fakes and a hand-run executor. One mutes the
// default output between begin() and end(); the file it leaves on disk is what restoreAfterCrash()
// works from when end() never ran. The other runs a microphone preparation that a changed choice
// or a capture start can overtake. Those tests hold coroutines open at a Gate, so the order of
// set(), invalidate() and drain() fixes each interleaving. Several tests run in stages on one
// fixture, so a later stage starts from the state the earlier one left.
struct QuietFixture : ::testing::Test {
    test::TempDir folder;
    FakeAudioHardware hardware;
    bool enabled = true;
    std::filesystem::path record = folder.path() / "quiet-output.json";
    // Declared last because its initialiser uses the hardware and the record path, and members are
    // built in declaration order. The lambda reads the flag at the time of the call, so a test can
    // switch quieting off after construction.
    RecordingAudioQuiet quiet{std::make_shared<SoundServerQuietOutput>(hardware), [this] { return enabled; }, record};

    // Also called by hand between table cases to put the outputs back. It resets neither the
    // record nor the fake's log of mute writes.
    void SetUp() override {
        hardware.outputs = {{1, {"speakers"}}, {2, {"headphones"}}};
        hardware.defaultOutput = 1;
    }
    bool muted(std::uint32_t id) { return hardware.isOutputMuted(id); }
};

TEST_F(QuietFixture, MutesAndUnmutesOnce) {
    // What outlives a crash is set up with the record in place, before each mute.
    std::vector<std::string> guarded;
    // Samples the record and the mute at the moment of the call, which checks after begin()
    // returns could not tell apart.
    quiet.beforeMuting = [&] {
        guarded.push_back(std::string(std::filesystem::exists(record) ? "record" : "no record") +
                          (muted(1) ? ", muted" : ", unmuted"));
    };
    quiet.begin();
    EXPECT_TRUE(muted(1));
    EXPECT_TRUE(std::filesystem::exists(record)) << "the record is written before the mute";
    EXPECT_EQ(guarded, std::vector<std::string>{"record, unmuted"});
    quiet.begin();
    EXPECT_EQ(guarded.size(), 1u) << "held: no second mute";
    quiet.end();
    EXPECT_FALSE(muted(1));
    // Compares the whole log, so a redundant write would fail here even if the final state were
    // right.
    EXPECT_EQ(hardware.muteWrites(), (std::vector<std::pair<std::uint32_t, bool>>{{1, true}, {1, false}}));
    EXPECT_FALSE(std::filesystem::exists(record));
    // end() must also drop the watch that begin() placed on the output.
    EXPECT_EQ(hardware.outputWatchers(), 0u);
    // An end() with nothing held writes nothing: the log stays at two entries.
    quiet.end();
    EXPECT_EQ(hardware.muteWrites().size(), 2u);
}

TEST_F(QuietFixture, LeavesWhatOthersDid) {
    struct Case {
        const char* what;
        std::function<void()> duringTake;
        bool mutedAfter;
        // The output to look at afterwards: 2 in the unplugged case, since 1 is gone by then.
        std::uint32_t checked;
    };
    // A changed volume marks the mute as someone else's, so it stays. A changed default does not:
    // output 1 was muted here and is unmuted, although 2 is now the default.
    const std::vector<Case> cases = {
        {"the user unmutes", [&] { hardware.userSetMuted(1, false); }, false, 1},
        {"the user changes the volume", [&] { hardware.userSetVolume(1, {30000, 30000}); }, true, 1},
        {"the default output changes", [&] { hardware.defaultOutput = 2; }, false, 1},
        {"the device is unplugged", [&] { hardware.removeOutput(1); }, false, 2},
    };
    for (const auto& c : cases) {
        // Needed for each case: the volume case leaves output 1 muted, and begin() would then hold
        // nothing in the next one.
        SetUp();
        quiet.begin();
        ASSERT_TRUE(quiet.isHolding()) << c.what;
        c.duringTake();
        quiet.end();
        EXPECT_FALSE(quiet.isHolding());
        if (hardware.outputs.count(c.checked)) {
            EXPECT_EQ(muted(c.checked), c.mutedAfter) << c.what;
        }
        // The second output is never muted, even when it becomes the default during a take.
        EXPECT_FALSE(muted(2)) << c.what;
    }
}

TEST_F(QuietFixture, DoesNothingWhenItCannotOrShouldNot) {
    hardware.outputs[1].muted = true;
    bool guarded = false;
    quiet.beforeMuting = [&] { guarded = true; };
    quiet.begin();
    EXPECT_FALSE(guarded) << "nothing of ours to guard";
    EXPECT_FALSE(quiet.isHolding()) << "a mute that someone else made stays theirs";
    quiet.end();
    EXPECT_TRUE(muted(1));

    // An unmuted output that does not let its mute be set: begin() must end up holding nothing.
    hardware.outputs[1] = {"speakers", false, {65536, 65536}, false};
    quiet.begin();
    EXPECT_FALSE(quiet.isHolding());
    EXPECT_FALSE(muted(1));

    // Settable again, so that the failing watch is the only obstacle left.
    hardware.outputs[1].settable = true;
    hardware.watchFailure = AudioHardwareError("PulseAudio", 1, "pa_context_subscribe");
    quiet.begin();
    EXPECT_FALSE(quiet.isHolding());
    EXPECT_FALSE(muted(1)) << "a mute that cannot be watched is rolled back";
    EXPECT_FALSE(std::filesystem::exists(record));

    // Clears the failure so that only the switched-off preference can keep begin() from muting.
    hardware.watchFailure.reset();
    enabled = false;
    quiet.begin();
    EXPECT_FALSE(muted(1));

    InMemoryPreferences defaults;
    EXPECT_TRUE(RecordingAudioQuiet::isEnabled(defaults));
    // A value that is not a boolean counts as unset, and unset means enabled. Only a stored false
    // turns quieting off.
    defaults.set("quietOtherAudio", "no");
    EXPECT_TRUE(RecordingAudioQuiet::isEnabled(defaults));
    defaults.set("quietOtherAudio", false);
    EXPECT_FALSE(RecordingAudioQuiet::isEnabled(defaults));
}

TEST_F(QuietFixture, StartUpUnmutesWhatACrashLeftMuted) {
    quiet.begin();
    ASSERT_TRUE(std::filesystem::exists(record));
    // The process dies here: no end(). The next start-up puts the output back.
    EXPECT_TRUE(RecordingAudioQuiet::restoreAfterCrash(hardware, record));
    EXPECT_FALSE(muted(1));
    EXPECT_FALSE(std::filesystem::exists(record));

    // Muted again by the user at another volume: left alone.
    writeFileAtomically(record, R"({"sink":"speakers","volume":[65536,65536]})", 0600);
    hardware.outputs[1].muted = true;
    hardware.outputs[1].volume = {1000, 1000};
    // The record says 65536 on both channels but the output now has 1000, so this mute is not
    // taken for the one recorded.
    EXPECT_FALSE(RecordingAudioQuiet::restoreAfterCrash(hardware, record));
    EXPECT_TRUE(muted(1));
    // A truncated object, a sink of the wrong type and a top-level array: each is refused without
    // throwing, and its file is removed.
    for (const char* broken : {"{", R"({"sink":3})", "[]"}) {
        writeFileAtomically(record, broken, 0600);
        EXPECT_FALSE(RecordingAudioQuiet::restoreAfterCrash(hardware, record));
        EXPECT_FALSE(std::filesystem::exists(record));
    }
    // The loop removed the last file, so this is the ordinary start-up with no record.
    EXPECT_FALSE(RecordingAudioQuiet::restoreAfterCrash(hardware, record));
}

// The record is read as outside input: whatever is not exactly a sink and a
// volume in range unmutes nothing and is removed.
TEST_F(QuietFixture, ARecordNotOfOurFormUnmutesNothing) {
    // The first entry plus 32 from the loop makes 33, one more than PulseAudio's limit of 32
    // channels.
    const std::string channels33 = [] {
        std::string list = "[65536";
        for (int i = 1; i < 33; ++i) list += ",65536";
        return list + "]";
    }();
    // Each text strays from a valid record in one respect. 4294967295 still fits 32 unsigned bits,
    // so fitting the type is not enough; 65536.0 equals a valid volume but is not written as an
    // integer; the 5000 leading spaces are legal JSON, so only the length can refuse that one.
    const std::pair<const char*, std::string> records[] = {
        {"another key", R"({"sink":"speakers","volume":[65536,65536],"x":1})"},
        {"a negative volume", R"({"sink":"speakers","volume":[-1,65536]})"},
        {"fractions", R"({"sink":"speakers","volume":[65536.0,65536.0]})"},
        {"beyond the server's range", R"({"sink":"speakers","volume":[4294967295,65536]})"},
        {"33 channels", R"({"sink":"speakers","volume":)" + channels33 + "}"},
        {"no channel", R"({"sink":"speakers","volume":[]})"},
        {"an empty sink", R"({"sink":"","volume":[65536,65536]})"},
        {"nested deeper", R"({"sink":"speakers","volume":[[65536],[65536]]})"},
        {"too long", std::string(5000, ' ') + R"({"sink":"speakers","volume":[65536,65536]})"},
    };
    for (const auto& [name, text] : records) {
        SCOPED_TRACE(name);
        // Restores the very state a valid record would match, so a refusal can only come from the
        // record's form.
        hardware.outputs[1].muted = true;
        hardware.outputs[1].volume = {65536, 65536};
        writeFileAtomically(record, text, 0600);
        EXPECT_FALSE(RecordingAudioQuiet::restoreAfterCrash(hardware, record));
        EXPECT_TRUE(muted(1));
        EXPECT_FALSE(std::filesystem::exists(record));
    }
    // A FIFO in its place is not waited on.
    ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would
    // hang the test here.
    EXPECT_FALSE(RecordingAudioQuiet::restoreAfterCrash(hardware, record));
    EXPECT_TRUE(muted(1));

    // A mute that cannot be undone now stays recorded for a later try.
    writeFileAtomically(record, R"({"sink":"speakers","volume":[65536,65536]})", 0600);
    // The record is valid and matches, but the unmute fails. Unlike a malformed record it must
    // survive, or the output would stay muted with nothing left to undo it.
    hardware.outputs[1].settable = false;
    EXPECT_FALSE(RecordingAudioQuiet::restoreAfterCrash(hardware, record));
    EXPECT_TRUE(std::filesystem::exists(record));
    hardware.outputs[1].settable = true;
    // The same file, not rewritten, now succeeds and is removed.
    EXPECT_TRUE(RecordingAudioQuiet::restoreAfterCrash(hardware, record));
    EXPECT_FALSE(muted(1));
    EXPECT_FALSE(std::filesystem::exists(record));
}

// A preparing call that waits until the test lets it finish.
struct Gate {
    AsyncEvent event;
    bool outcome = true;
    // When set, it is thrown after the wait and takes precedence over the outcome.
    std::optional<CaptureError> failure;
    int calls = 0;
    Task<bool> run() {
        // Counted before the wait, so it tells how many calls started, not how many finished.
        ++calls;
        co_await event.wait();
        if (failure) throw *failure;
        co_return outcome;
    }
};

struct PreparationFixture : ::testing::Test {
    ManualExecutor main;
    MicrophonePreparation preparation;
    // Empty until a preparation returns. A preparation that throws leaves the previous value in
    // place.
    std::optional<bool> result;
    bool threw = false;

    void prepare(std::function<Task<bool>()> call) {
        // The lambda captures nothing and takes its state as parameters: those are kept in the
        // coroutine's frame, while captures would die with the temporary lambda at the end of this
        // statement.
        spawn(main, [](PreparationFixture& self, std::function<Task<bool>()> call) -> Task<void> {
            try {
                self.result = co_await self.preparation.prepare(std::move(call));
            } catch (const CaptureError&) {
                self.threw = true;
            }
        }(*this, std::move(call)));
        // Runs up to the gate's wait, so the preparation is under way but unfinished when this
        // returns.
        main.drain();
    }
};

TEST_F(PreparationFixture, InvalidateRetriesOnceThenGivesUp) {
    Gate first, second;
    // The callable reads this pointer at each call, so the retry can be sent to another gate.
    Gate* current = &first;
    prepare([&] { return current->run(); });
    EXPECT_TRUE(preparation.isPreparing.get());
    std::optional<bool> overlapping;
    spawn(main, [](PreparationFixture& self, std::optional<bool>& out) -> Task<void> {
        out = co_await self.preparation.prepare([]() -> Task<bool> { co_return true; });
    }(*this, overlapping));
    main.drain();
    // Its own call would have given true, so false shows the refusal; an empty optional would fail
    // too, so it has also finished.
    EXPECT_EQ(overlapping, false) << "a second preparation returns at once";

    preparation.invalidate();
    // Switched before the first gate opens, because the drain that finishes the first call also
    // starts the retry.
    current = &second;
    first.event.set();
    main.drain();
    EXPECT_EQ(second.calls, 1) << "exactly one more preparation";
    // A second change during the retry ends it: the result is false although the second gate
    // reports true.
    preparation.invalidate();
    second.event.set();
    main.drain();
    EXPECT_EQ(result, false);
    EXPECT_EQ(preparation.error.get(), MicrophonePreparation::choiceChangedText);
    EXPECT_FALSE(preparation.isPrepared.get());
    EXPECT_FALSE(preparation.isPreparing.get());
}

TEST_F(PreparationFixture, OutcomesAndAStartMeanwhile) {
    Gate recording;
    recording.outcome = false;
    prepare([&] { return recording.run(); });
    recording.event.set();
    main.drain();
    EXPECT_EQ(result, false);
    EXPECT_EQ(preparation.error.get(), MicrophonePreparation::unfinishedText);

    Gate failing;
    failing.failure = CaptureError::noInputDevice();
    prepare([&] { return failing.run(); });
    failing.event.set();
    main.drain();
    EXPECT_TRUE(threw);
    EXPECT_EQ(preparation.error.get(), std::string(CaptureError::noInputDevice().what()));

    // A take starts while preparing: the preparation ends quietly with the start's outcome.
    threw = false;
    Gate stale;
    stale.failure = CaptureError::noInputDevice();
    prepare([&] { return stale.run(); });
    // The start succeeds while the preparation still waits at its gate. The failure released
    // afterwards is swallowed, and prepare() returns true.
    spawn(main, preparation.attempt([]() -> Task<void> { co_return; }));
    main.drain();
    stale.event.set();
    main.drain();
    EXPECT_EQ(result, true);
    EXPECT_FALSE(threw);
    // Also shows that the error left by the failing stage above is gone.
    EXPECT_FALSE(preparation.error.get());
}

// Starts a capture start through attempt(); `rethrown` tells whether it rethrew.
void startThrough(PreparationFixture& f, Gate& gate, bool& rethrown) {
    spawn(f.main, [](MicrophonePreparation& p, Gate& gate, bool& rethrown) -> Task<void> {
        try {
            co_await p.attempt([&gate]() -> Task<void> { co_await gate.run(); });
        } catch (const CaptureError&) {
            rethrown = true;
        }
    }(f.preparation, gate, rethrown));
    f.main.drain();
}

TEST_F(PreparationFixture, AFailedStartUnlessInvalidated) {
    bool rethrown = false;
    Gate start;
    start.failure = CaptureError::microphoneDenied();
    startThrough(*this, start, rethrown);
    start.event.set();
    main.drain();
    EXPECT_TRUE(rethrown);
    EXPECT_EQ(preparation.error.get(), std::string(CaptureError::microphoneDenied().what()));

    Gate late;
    late.failure = CaptureError::microphoneDenied();
    rethrown = false;
    startThrough(*this, late, rethrown);
    // Invalidated while the start is still waiting: the caller gets the exception as before, but
    // the error is not published.
    preparation.invalidate();
    late.event.set();
    main.drain();
    EXPECT_TRUE(rethrown);
    EXPECT_FALSE(preparation.error.get()) << "a stale failure leaves no error";
}

}  // namespace
}  // namespace quillbox
