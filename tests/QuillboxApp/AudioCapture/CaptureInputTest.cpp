// The microphone choice, the record stream's driver and the capture actor,
// over the fake sound server.

#include <gtest/gtest.h>

#include "Platform/AudioHardware/Fake/FakeAudioHardware.hpp"
#include "QuillboxApp/AudioCapture/AudioCapture.hpp"
#include "Support/Time/HostTime.hpp"
#include "QuillboxApp/AudioCapture/InputDevices.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using Kind = CaptureError::Kind;

// Builds a live USB device for the fake server's list. A test that needs a dead one clears `alive`
// afterwards; a name of nullopt stands for a device that reports none. The transport is fixed, so
// a take over such a device reports "usb".
AudioInputDevice source(std::uint32_t id, std::string uid, std::optional<std::string> name, double rate = 48000,
                        std::uint32_t channels = 2) {
    return {id, std::move(uid), std::move(name), rate, channels, true, AudioTransport::usb};
}

// Runs the call and returns the kind of the CaptureError it throws, so that a test can compare it
// in one line. An exception of another type passes through and fails the test by itself.
template <class F>
Kind failure(F&& call) {
    try {
        call();
    } catch (const CaptureError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no CaptureError";
    // Only there to return something: the test has already failed through ADD_FAILURE, so even a
    // caller that expects notRecording cannot pass by way of this value.
    return Kind::notRecording;
}

// Eight devices go in and four come out: one that is not alive, one with rate 0, one with no
// channels and one with an empty uid are dropped. The order ignores case and compares digits as
// numbers, so both spellings of "Mic 9" come before "Mic 10"; the nameless device is listed last,
// under the substitute name "Microphone".
TEST(InputDevicesTest, AvailableListsRecordingDevicesSortedByName) {
    FakeAudioHardware hardware;
    auto dead = source(4, "dead", "Dead");
    dead.alive = false;
    hardware.devices = {source(1, "mic10", "Mic 10"), source(2, "mic9", "Mic 9"), source(3, "noname", std::nullopt),
                        dead,
                        source(5, "silent", "Zero", 0),
                        source(6, "nochannels", "None", 48000, 0),
                        source(7, "", "No uid"),
                        source(8, "second9", "mic 9")};
    std::vector<std::string> uids;
    for (const auto& device : MicrophoneDevice::available(hardware)) uids.push_back(device.uid);
    EXPECT_EQ(uids, (std::vector<std::string>{"mic9", "second9", "mic10", "noname"}));
    EXPECT_EQ(MicrophoneDevice::available(hardware)[3].name, "Microphone");

    // A listing that fails must not look like an empty list: the hardware error comes out as a
    // CaptureError that callers can tell apart by its kind.
    hardware.listFailure = AudioHardwareError("PulseAudio", 6, "pa_context_connect");
    const auto kind = failure([&] { MicrophoneDevice::available(hardware); });
    EXPECT_EQ(kind, Kind::engineStartFailed);
}

// The name is made from the uid because a priority list refuses an entry whose name is empty.
PreferredMicrophone mic(const std::string& uid) { return {uid, uid + " name"}; }

TEST(InputDevicesTest, PriorityListsAreValidatedOnSaveAndLoad) {
    InMemoryPreferences defaults;
    // The longest list that is accepted: 32 entries, m0 to m31. Adding m32 below makes 33, which
    // save refuses.
    MicrophonePriority full{true, {}, false};
    for (int i = 0; i < 32; ++i) full.devices.push_back(mic("m" + std::to_string(i)));
    full.save(defaults);
    EXPECT_EQ(MicrophonePriority::load(defaults), full);

    auto tooMany = full;
    tooMany.devices.push_back(mic("m32"));
    auto twice = MicrophonePriority{true, {mic("a"), mic("a")}, false};
    auto noName = MicrophonePriority{true, {{"a", ""}}, false};
    // Enabled, without a device and without the fallback, such a list could never lead to a
    // microphone, so it counts as invalid.
    auto emptyEnabled = MicrophonePriority{true, {}, false};
    // Each of the four breaks a single rule. The check has to come before the write: after the
    // refused save, load still returns the full list stored earlier.
    for (const auto& invalid : {tooMany, twice, noName, emptyEnabled}) {
        EXPECT_EQ(failure([&] { invalid.save(defaults); }), Kind::microphonePreferenceUnreadable);
        EXPECT_EQ(MicrophonePriority::load(defaults), full) << "the stored entry stays";
    }
    // An empty list is valid as long as something else can decide: the fallback to the default
    // input here, or the list being disabled in the next line. A throw from either call would fail
    // the test.
    MicrophonePriority{true, {}, true}.save(defaults);
    MicrophonePriority{false, {}, false}.save(defaults);

    // Stored by hand: a list with a duplicate, broken JSON, a member missing (a
    // string instead of data counts as unset: see the wrong-type test).
    for (PreferenceValue stored :
         {PreferenceValue(PreferenceData{R"({"enabled":true,"devices":[{"uid":"a","name":"A"},{"uid":"a","name":"B"}],"fallbackToDefault":true})"}),
          PreferenceValue(PreferenceData{"{"}), PreferenceValue(PreferenceData{R"({"enabled":true})"})}) {
        // Written straight into the store, past the checks in save, so that load has to find the
        // fault on its own.
        defaults.set("microphone.priority", stored);
        EXPECT_EQ(failure([&] { MicrophonePriority::load(defaults); }), Kind::microphonePreferenceUnreadable);
    }
}

// A single preferred microphone may have an empty name, unlike an entry of the priority list, but
// not an empty uid. A refused save leaves the stored choice alone, and saving nullopt removes the
// key instead of storing an empty value.
TEST(InputDevicesTest, PreferredMicrophoneStorage) {
    InMemoryPreferences defaults;
    EXPECT_FALSE(PreferredMicrophone::load(defaults));
    PreferredMicrophone::save(PreferredMicrophone{"usb-1", ""}, defaults);
    EXPECT_EQ(PreferredMicrophone::load(defaults), (PreferredMicrophone{"usb-1", ""}));
    EXPECT_EQ(failure([&] { PreferredMicrophone::save(PreferredMicrophone{"", "x"}, defaults); }),
              Kind::microphonePreferenceUnreadable);
    EXPECT_EQ(PreferredMicrophone::load(defaults)->uid, "usb-1");
    PreferredMicrophone::save(std::nullopt, defaults);
    EXPECT_FALSE(defaults.object("microphone.preferred"));
    // JSON cut off in the middle is data of the right type that cannot be read, so load throws
    // instead of answering "no choice".
    defaults.set("microphone.preferred", PreferenceData{"{\"uid\":"});
    EXPECT_EQ(failure([&] { PreferredMicrophone::load(defaults); }), Kind::microphonePreferenceUnreadable);
}

// A value that is not data at all counts as unset, unlike data that cannot be parsed, which
// throws. The default is the second device, so the result cannot come from taking the first in the
// list, nor from the dictionary that names "a".
TEST(InputDevicesTest, AChoiceOfTheWrongTypeEndsAtTheDefaultInput) {
    FakeAudioHardware hardware;
    hardware.devices = {source(0, "a", "A"), source(1, "b", "B")};
    hardware.defaultInput = 1;
    const std::vector<std::pair<const char*, PreferenceValue>> wrongTypes = {
        {"text", "usb-1"},
        {"a dictionary", PreferenceDictionary{{"uid", "a"}, {"name", "A"}}},
        {"a number", 3},
    };
    for (const auto& [what, value] : wrongTypes) {
        SCOPED_TRACE(what);
        for (const char* key : {"microphone.preferred", "microphone.priority"}) {
            // A new store and a new log for each key and value: only the key under test is set,
            // and the count below covers this round alone.
            InMemoryPreferences defaults;
            LogCapture logs;
            defaults.set(key, value);
            EXPECT_EQ(CaptureInputSelection::current(hardware, defaults), (CaptureInputSelection{{48000, 2, 1}, true}));
            // The same question again gives the same answer but must not log again; the count of
            // one below depends on this second call.
            EXPECT_EQ(CaptureInputSelection::current(hardware, defaults), (CaptureInputSelection{{48000, 2, 1}, true}));
            std::size_t told = 0;
            for (const LogLine& line : logs.lines()) {
                if (line.message.starts_with("preference \"" + std::string(key) + "\"")) ++told;
            }
            EXPECT_EQ(told, 1u) << key;
        }
    }
}

// Resolve works on plain values, without hardware or preferences, so each rule is one row of the
// table. The input of device a has id 1 and that of b has id 2, which is what the default input is
// matched against.
TEST(InputDevicesTest, ResolveFollowsTheChoice) {
    const MicrophoneDevice a{"a", "A", {48000, 2, 1}}, b{"b", "B", {44100, 1, 2}};
    const MicrophoneDevice aWithoutRate{"a", "A", {0, 2, 1}};
    const MicrophonePriority ab{true, {mic("a"), mic("b")}, false};
    const MicrophonePriority abFallback{true, {mic("a"), mic("b")}, true};
    const MicrophonePriority disabled{false, {}, false};
    // A row expects either a selection or, when `expected` is empty, an error of the given kind;
    // `error` is not looked at in a row that has a selection.
    struct Case {
        const char* what;
        std::optional<PreferredMicrophone> preferred;
        std::optional<MicrophonePriority> priority;
        std::vector<MicrophoneDevice> devices;
        std::optional<std::uint32_t> defaultInput;
        std::optional<CaptureInputSelection> expected;
        Kind error = Kind::notRecording;
    };
    // The rows are set so that a wrong rule gives another answer. In the first, b comes first
    // among the devices and is also the default (2), yet a wins because the list names it first.
    // The flag in a selection is true where the default input was taken, and false where a listed
    // or preferred microphone was.
    const std::vector<Case> cases = {
        {"first listed present wins", std::nullopt, ab, {b, a}, 2, CaptureInputSelection{a.input, false}},
        {"unplugged first gives the second", std::nullopt, ab, {b}, 1, CaptureInputSelection{b.input, false}},
        {"a present device with no rate stops the walk", std::nullopt, ab, {aWithoutRate, b}, 2, std::nullopt,
         Kind::invalidInputFormat},
        {"nothing listed, no fallback", std::nullopt, ab, {}, 1, std::nullopt, Kind::selectedMicrophoneUnavailable},
        {"nothing listed, fallback", std::nullopt, abFallback, {MicrophoneDevice{"c", "C", {16000, 1, 3}}}, 3,
         CaptureInputSelection{{16000, 1, 3}, true}},
        {"an enabled list ignores the preferred", mic("b"), ab, {a, b}, 2, CaptureInputSelection{a.input, false}},
        {"disabled list: the preferred decides", mic("b"), disabled, {a, b}, 1, CaptureInputSelection{b.input, false}},
        {"no choice: the default", std::nullopt, std::nullopt, {a, b}, 2, CaptureInputSelection{b.input, true}},
        {"default not listed", std::nullopt, std::nullopt, {a}, 9, std::nullopt, Kind::noInputDevice},
        {"no default", std::nullopt, std::nullopt, {a}, std::nullopt, std::nullopt, Kind::noInputDevice},
        {"preferred unplugged: no fallback", mic("z"), std::nullopt, {a}, 1, std::nullopt,
         Kind::selectedMicrophoneUnavailable},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(CaptureInputSelection::resolve(c.preferred, c.priority, c.devices, c.defaultInput), *c.expected)
                << c.what;
        } else {
            EXPECT_EQ(failure([&] { CaptureInputSelection::resolve(c.preferred, c.priority, c.devices, c.defaultInput); }),
                      c.error)
                << c.what;
        }
    }
}

// The preferred entry is unreadable data, so reading it at all would throw. Under the enabled list
// the default is returned, which shows that it was not touched; once the list is disabled the
// preferred decides, and the same entry raises the error.
TEST(InputDevicesTest, CurrentDoesNotReadThePreferredUnderAnEnabledList) {
    FakeAudioHardware hardware;
    hardware.devices = {source(0, "a", "A")};
    hardware.defaultInput = 0;
    InMemoryPreferences defaults;
    defaults.set("microphone.preferred", PreferenceData{"not JSON"});
    MicrophonePriority{true, {}, true}.save(defaults);
    EXPECT_EQ(CaptureInputSelection::current(hardware, defaults), (CaptureInputSelection{{48000, 2, 0}, true}));
    MicrophonePriority{false, {}, false}.save(defaults);
    EXPECT_EQ(failure([&] { CaptureInputSelection::current(hardware, defaults); }), Kind::microphonePreferenceUnreadable);
}

TEST(InputDevicesTest, TransportNames) {
    EXPECT_EQ(transportName(AudioTransport::bluetooth), "bluetooth");
    EXPECT_EQ(transportName(AudioTransport::builtIn), "built-in");
    EXPECT_EQ(transportName(AudioTransport::virtualDevice), "virtual");
    EXPECT_EQ(transportName(AudioTransport::other), "other");
}

// The probe holds the present default input, whether the device is alive, its rate and its
// channels. A default that moved to 3 or is gone counts as lost only while the input follows the
// default. A dead device, a rate of 0 or no channels means lost in either case, while another
// usable rate, 44100 for 48000, is only a change.
TEST(HALInputTest, ReconcileRules) {
    const InputDevice built{48000, 2, 7};
    using K = DeviceChange::Kind;
    struct Case {
        DeviceProbe probe;
        bool followsDefault;
        K expected;
    };
    const std::vector<Case> cases = {
        {{7, true, 48000, 2}, true, K::unchanged},
        {{3, true, 48000, 2}, true, K::lost},
        {{std::nullopt, true, 48000, 2}, true, K::lost},
        {{3, true, 48000, 2}, false, K::unchanged},
        {{7, false, 48000, 2}, false, K::lost},
        {{7, true, 44100, 2}, false, K::changed},
        {{7, true, 0, 2}, false, K::lost},
        {{7, true, 48000, 0}, true, K::lost},
    };
    for (const auto& c : cases) EXPECT_EQ(HALInput::reconcileDevice(built, c.probe, c.followsDefault).kind, c.expected);
}

// Drives HALInput directly, without the capture actor above it. The hardware is declared before
// the input, which is created from it, so it is also destroyed after it.
struct InputFixture : ::testing::Test {
    FakeAudioHardware hardware;
    std::shared_ptr<HALInput> input = HALInput::create(hardware, true);
    std::atomic<int> delivered{0}, failed{0}, routeChanges{0};
    std::size_t lastChannels = 0;

    // The callbacks come in the order buffer, route change, failure, and only count what arrives.
    // They hold a pointer to the fixture, so the sink must not be used beyond the test.
    InputSink sink() {
        return {[this](const PCMBuffer& pcm, std::uint64_t, std::uint64_t) {
                    lastChannels = pcm.format().channels;
                    ++delivered;
                },
                [this] { ++routeChanges; }, [this] { ++failed; }};
    }
    // The default has four channels and the other device one, so the tests see both the reduction
    // to two channels and a mono stream.
    void SetUp() override {
        hardware.devices = {source(7, "a", "A", 48000, 4), source(8, "b", "B", 44100, 1)};
        hardware.defaultInput = 7;
    }
};

// `opened` keeps a record of each stream ever opened, while `liveStreams` counts those still open.
// Preparing the same device twice opens one stream; a new rate and then a new device each open
// another, three in all, and the replaced ones are closed.
TEST_F(InputFixture, BuildsOnceAndRebuildsOnChange) {
    const InputDevice a{48000, 4, 7};
    input->prepare(a, true);
    input->prepare(a, true);
    EXPECT_EQ(hardware.opened().size(), 1u);
    EXPECT_EQ(hardware.opened()[0].channels, 2u) << "four channels are delivered as two";
    EXPECT_EQ(input->snapshot().renderCapacity, 8192u);
    input->prepare({44100, 4, 7}, true);
    input->prepare({44100, 1, 8}, false);
    EXPECT_EQ(hardware.opened().size(), 3u);
    EXPECT_EQ(hardware.opened()[2].channels, 1u);
    EXPECT_EQ(hardware.liveStreams(), 1u);
    // Has to be set before the next prepare, which opens a new stream because the present one is
    // for device 8. The render capacity is 8192 frames until a stream can deliver more at once;
    // then it grows to that, here 16384.
    hardware.maximumFrames = 16384;
    input->prepare(a, true);
    EXPECT_EQ(input->snapshot().renderCapacity, 16384u);
}

// With a second owner the destructor does not run when the first lets go, so close itself has to
// give up the stream and the device watcher.
TEST_F(InputFixture, ClosingLetsGoOfTheServerEvenWhileAnotherOwnerRemains) {
    const InputDevice a{48000, 4, 7};
    input->prepare(a, true);
    const std::shared_ptr<HALInput> stillHeld = input;  // as a device-change job would hold it
    stillHeld->close();
    EXPECT_EQ(hardware.liveStreams(), 0u);
    EXPECT_EQ(hardware.deviceWatchers(), 0u);
    // A notification after the close must find nothing to do; settle waits for work it may have
    // started. After that prepare quietly does nothing, while start throws, since its caller
    // expects a running take.
    hardware.notifyDevicesChanged();
    stillHeld->settle();
    stillHeld->prepare(a, true);
    EXPECT_EQ(hardware.opened().size(), 1u) << "a closed input builds nothing";
    EXPECT_THROW(stillHeld->start(a, true, sink()), CaptureError);
}

TEST_F(InputFixture, CyclesDeliverOrFail) {
    const InputDevice a{48000, 4, 7};
    EXPECT_EQ(input->start(a, true, sink()), (InputDevice{48000, 2, 7}));
    // Interleaved stereo, enough for the largest cycle below: 9000 frames of two channels are
    // 18000 values.
    std::vector<float> frames(2 * 9000, 0.25f);
    EXPECT_TRUE(hardware.render({frames.data(), 480, std::nullopt, false}));
    // More frames than the render capacity of 8192, so the cycle counts as failed and is not
    // delivered in part. With the failed cycle after it that makes two failures beside the one
    // delivery of 480 frames.
    EXPECT_TRUE(hardware.render({frames.data(), 9000, std::nullopt, false}));
    EXPECT_TRUE(hardware.render({nullptr, 480, std::nullopt, true}));
    EXPECT_EQ(delivered.load(), 1);
    EXPECT_EQ(lastChannels, 2u);
    EXPECT_EQ(failed.load(), 2);
    input->prepare({44100, 1, 8}, false);
    EXPECT_EQ(hardware.opened().size(), 1u) << "prepare during a take does nothing";
    input->stop();
    // The stopped stream takes no more cycles, but it stays built so that the next take can start
    // without opening another.
    EXPECT_FALSE(hardware.render({frames.data(), 480, std::nullopt, false}));
    EXPECT_TRUE(input->snapshot().built) << "kept prepared";
}

TEST_F(InputFixture, DeviceChangesMidTakeAndIdle) {
    input->start({48000, 4, 7}, true, sink());
    {
        // The fake's state is changed under its lock, and the scope releases the lock before the
        // notification goes out.
        auto guard = hardware.lock();
        hardware.devices[0].sampleRate = 44100;
    }
    // The notification makes the input compare the device with its build, and settle waits until
    // that is done; without it the checks could run too early. The rate went from 48000 to 44100,
    // so the stream is opened again and the sink hears of no route change.
    hardware.notifyDevicesChanged();
    input->settle();
    EXPECT_EQ(routeChanges.load(), 0);
    EXPECT_EQ(hardware.opened().back().sampleRate, 44100);
    EXPECT_TRUE(hardware.streamStarted()) << "the take goes on at the new rate";

    {
        auto guard = hardware.lock();
        // The take follows the default, so a default that moves from 7 to 8 means its device is
        // lost, although 7 is still there and alive.
        hardware.defaultInput = 8;
    }
    hardware.notifyDevicesChanged();
    hardware.notifyDevicesChanged();
    input->settle();
    EXPECT_EQ(routeChanges.load(), 2) << "once per notification that finds it lost";
    EXPECT_TRUE(input->snapshot().stale);
    input->stop();
    const auto before = hardware.opened().size();
    // The same rate, channels and device as the last build, so only the stale mark can cause the
    // new stream.
    input->prepare({44100, 4, 7}, true);
    EXPECT_EQ(hardware.opened().size(), before + 1) << "a stale build is rebuilt";

    // Idle: a new rate only marks the build stale.
    {
        auto guard = hardware.lock();
        // Device 7 is the default again, so the rate, 32000 against the 44100 of the build, is the
        // only difference left. Without a take there is nobody to tell, and the count of route
        // changes stays at 2.
        hardware.defaultInput = 7;
        hardware.devices[0].sampleRate = 32000;
    }
    hardware.notifyDevicesChanged();
    input->settle();
    EXPECT_TRUE(input->snapshot().stale);
    EXPECT_EQ(routeChanges.load(), 2);
}

// The new rate alone would be followed by a new stream, but opening it fails. The take then cannot
// go on, so the sink gets a route change, as for a lost device, and the build is marked stale.
TEST_F(InputFixture, ANewFormatThatCannotBeFollowedEndsWithTheTake) {
    input->start({48000, 4, 7}, true, sink());
    {
        auto guard = hardware.lock();
        hardware.devices[0].sampleRate = 44100;
        hardware.openFailure = AudioHardwareError("PulseAudio", 5, "pa_stream_connect_record");
    }
    hardware.notifyDevicesChanged();
    input->settle();
    EXPECT_EQ(routeChanges.load(), 1);
    EXPECT_TRUE(input->snapshot().stale);
    input->stop();
    EXPECT_FALSE(input->snapshot().delivering) << "the take's sink goes even without a stream";
    {
        auto guard = hardware.lock();
        hardware.openFailure.reset();
    }
    const auto before = hardware.opened().size();
    input->prepare({44100, 4, 7}, true);
    EXPECT_EQ(hardware.opened().size(), before + 1) << "the next preparation builds again";
    EXPECT_TRUE(input->snapshot().built);
}

// The stream opens and then does not start. The half-made build has to go, with its device
// watcher, so that the next prepare opens a second stream. The error is caught here and not
// through `failure`, since the failed step is checked as well.
TEST_F(InputFixture, AFailedStartTearsDown) {
    hardware.startFailure = AudioHardwareError("PulseAudio", 3, "pa_stream_cork");
    try {
        input->start({48000, 4, 7}, true, sink());
        FAIL();
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.failure()->step, "pa_stream_cork");
    }
    EXPECT_FALSE(input->snapshot().built);
    EXPECT_EQ(hardware.deviceWatchers(), 0u);
    hardware.startFailure.reset();
    input->prepare({48000, 4, 7}, true);
    EXPECT_EQ(hardware.opened().size(), 2u);
}

// The whole path from the preferences and the permission to the finished take. The capture asks
// for its input selection and for the permission through callbacks that read the fixture's
// members, so a test changes `status`, `defaults` or `hardware` and the next call sees it.
struct CaptureFixture : ::testing::Test {
    FakeAudioHardware hardware;
    InMemoryPreferences defaults;
    MicrophoneAuthorization status = MicrophoneAuthorization::authorized;
    int permissionRequests = 0;
    std::unique_ptr<AudioCapture> capture;
    std::atomic<int> interruptions{0};

    void SetUp() override {
        hardware.devices = {source(3, "pipe", "Pipe", 48000, 2)};
        hardware.defaultInput = 3;
        capture = std::make_unique<AudioCapture>(
            hardware, HALInput::create(hardware, true),
            [this] { return CaptureInputSelection::current(hardware, defaults); }, [this] { return status; },
            [this] { ++permissionRequests; });
        blockingWait(capture->setInterruptionHandler([this] { ++interruptions; }));
    }
    // One cycle of interleaved stereo at a constant value, stamped with the present time. The
    // default of 480 frames is 10 ms at 48000 Hz.
    void render(float value, std::size_t frames = 480) {
        std::vector<float> samples(frames * 2, value);
        ASSERT_TRUE(hardware.render({samples.data(), frames, hostTimeNanos(), false}));
    }
};

// Prepare reports the missing permission without asking for it; each start asks, whether the
// answer is pending or denied, hence two requests. No stream is opened in any of these calls, so
// the microphone is not touched before the permission is there.
TEST_F(CaptureFixture, PermissionComesFirst) {
    status = MicrophoneAuthorization::notDetermined;
    EXPECT_EQ(failure([&] { blockingWait(capture->prepare()); }), Kind::microphonePending);
    EXPECT_EQ(permissionRequests, 0);
    EXPECT_EQ(failure([&] { blockingWait(capture->start(hostTimeNanos())); }), Kind::microphonePending);
    status = MicrophoneAuthorization::denied;
    EXPECT_EQ(failure([&] { blockingWait(capture->start(hostTimeNanos())); }), Kind::microphoneDenied);
    EXPECT_EQ(permissionRequests, 2);
    EXPECT_TRUE(hardware.opened().empty());
}

TEST_F(CaptureFixture, ATakeOfSilenceThenSound) {
    EXPECT_TRUE(blockingWait(capture->prepare()));
    // The press lies 10 s in the future. The start is measured from the press, so it comes out
    // near -10000 ms; the check below leaves a second of slack.
    blockingWait(capture->start(hostTimeNanos() + 10'000'000'000ULL));
    EXPECT_FALSE(blockingWait(capture->prepare()));
    blockingWait(capture->start(hostTimeNanos()));  // running: nothing happens
    // Fifty cycles of 10 ms give the 500 ms expected below, within 5 ms.
    for (int i = 0; i < 50; ++i) render(0.0f);
    // The second value is the number of samples in the take so far, so it has to equal the size of
    // everything read from position 0.
    EXPECT_EQ(blockingWait(capture->recentSamples(500'000)).second, blockingWait(capture->partialSamples(0)).size());
    const auto audio = blockingWait(capture->stop(false));
    EXPECT_TRUE(audio.firstSampleMs);
    EXPECT_FALSE(audio.firstNonzeroMs) << "digital silence has no first sound";
    EXPECT_LT(audio.captureStartMs, -9000) << "a key press in the future gives a negative start";
    EXPECT_NEAR(audio.audioMs, 500, 5);
    EXPECT_EQ(audio.deviceUID, "pipe");
    EXPECT_EQ(audio.deviceTransport, "usb");
    EXPECT_EQ(hardware.opened().size(), 1u) << "the prepared stream served the take";
    EXPECT_EQ(capture->reading(), LevelReading::silence());
    EXPECT_EQ(failure([&] { blockingWait(capture->stop(false)); }), Kind::notRecording);

    // A second take on the same capture, with one silent cycle before the sound, so the first
    // sound cannot come before the first sample. A constant 0.5 is about -6 dB, well above the -20
    // asked for.
    blockingWait(capture->start(hostTimeNanos()));
    render(0.0f);
    for (int i = 0; i < 10; ++i) render(0.5f);
    EXPECT_GT(capture->reading().db, -20);
    const auto loud = blockingWait(capture->stop(false));
    ASSERT_TRUE(loud.firstNonzeroMs);
    EXPECT_GE(*loud.firstNonzeroMs, *loud.firstSampleMs);
}

// A prepared stream's first buffer can begin before the press: the report
// says the first sample (and sound) came at once, with the reason, and never
// a negative time.
TEST_F(CaptureFixture, AudioFromBeforeThePressIsReportedAsComingAtOnce) {
    LogCapture logs;
    EXPECT_TRUE(blockingWait(capture->prepare()));
    const std::uint64_t press = hostTimeNanos();
    blockingWait(capture->start(press));
    std::vector<float> sound(480 * 2, 0.5f);
    // Stamped 30 ms before the press by hand, since the fixture's render uses the present time.
    // Both delays are then shown as 0 ms and the 30 ms go into the explanation.
    ASSERT_TRUE(hardware.render({sound.data(), 480, press - 30'000'000, false}));
    render(0.5f);
    blockingWait(capture->stop(false));
    EXPECT_TRUE(logs.contains("capture",
                              "press to first sample 0 ms (the prepared stream held 30 ms from before "
                              "the press), first sound 0 ms (it began 30 ms before the press), first buffer "));
    // A space followed by a minus sign would be a negative number somewhere in the log.
    for (const auto& line : logs.lines()) EXPECT_EQ(line.message.find(" -"), std::string::npos) << line.message;

    // A stream whose first sample follows the press reports the time as it is.
    logs.clear();
    // The time is worked out from the stamp of the buffer and not from when it arrived, so a stamp
    // 20 ms after the press is reported as 20 ms without any waiting.
    const std::uint64_t later = hostTimeNanos();
    blockingWait(capture->start(later));
    ASSERT_TRUE(hardware.render({sound.data(), 480, later + 20'000'000, false}));
    blockingWait(capture->stop(false));
    EXPECT_TRUE(logs.contains("capture", "press to first sample 20 ms, first sound 20 ms, first buffer "));
}

// A take without a single buffer is not an error: it gives empty audio, and the report says "none"
// for each time it lacks. The report takes seconds and prints whole milliseconds, so 0.012 becomes
// 12 ms and 0.0304 becomes 30 ms. Failure counts are added only when there are some.
TEST_F(CaptureFixture, StopRightAfterStartAndReport) {
    blockingWait(capture->start(hostTimeNanos()));
    const auto audio = blockingWait(capture->stop(false));
    EXPECT_TRUE(audio.samples.empty());
    EXPECT_EQ(audio.audioMs, 0);
    EXPECT_FALSE(audio.firstSampleMs);
    EXPECT_EQ(AudioCapture::captureReport({48000, 2, 3}, {48000, 2, 3}, 0.012, {}),
              "input 48000 Hz x 2, delivered 48000 Hz x 2, start 12 ms, press to first sample none, first sound "
              "none, first buffer none, 0 buffers, 0 frames");
    CaptureBuffer::Stats stats;
    stats.conversionFailures = 1;
    stats.inputFailures = 3;
    stats.firstSampleDelay = 0.0304;
    EXPECT_EQ(AudioCapture::captureReport({48000, 2, 3}, {48000, 2, 3}, 0, stats),
              "input 48000 Hz x 2, delivered 48000 Hz x 2, start 0 ms, press to first sample 30 ms, first sound "
              "none, first buffer none, 0 buffers, 0 frames, 1 conversion failures, 3 input failures");
}

TEST_F(CaptureFixture, InterruptionAtTheTwentiethFailureAndOncePerRouteChange) {
    blockingWait(capture->start(hostTimeNanos()));
    // Failures 1 to 19 interrupt nothing, the 20th interrupts once, and the 21st shows that it is
    // not repeated.
    for (int failures = 1; failures <= 21; ++failures) {
        hardware.render({nullptr, 480, std::nullopt, true});
        EXPECT_EQ(interruptions.load(), failures >= 20 ? 1 : 0) << failures;
    }
    render(0.5f);
    {
        auto guard = hardware.lock();
        hardware.devices.clear();
    }
    // HALInput passes on each notification that finds the device lost, but the capture interrupts
    // only once for it: the total goes from 1 to 2. Stopping without salvage then throws
    // routeChanged.
    hardware.notifyDevicesChanged();
    hardware.notifyDevicesChanged();
    blockingWait(capture->partialSamples(0));
    EXPECT_EQ(failure([&] { blockingWait(capture->stop(false)); }), Kind::routeChanged);
    EXPECT_EQ(interruptions.load(), 2);

    // Salvaging keeps the audio; the next take rebuilds.
    {
        auto guard = hardware.lock();
        hardware.devices = {source(3, "pipe", "Pipe", 48000, 2)};
    }
    blockingWait(capture->start(hostTimeNanos()));
    render(0.5f);
    {
        auto guard = hardware.lock();
        // This time the stream fails while its device is still listed. It counts as an
        // interruption too, the third, and stop with salvage returns the audio instead of
        // throwing.
        hardware.streamsFailed = true;
    }
    hardware.notifyDevicesChanged();
    render(0.5f);
    const auto salvaged = blockingWait(capture->stop(true));
    EXPECT_GT(salvaged.samples.size(), 0u);
    EXPECT_EQ(interruptions.load(), 3);
}

// A start that fails must not leave half a take behind. Even a salvaging stop finds nothing to
// save and reports notRecording, while cancel and partialSamples are allowed without a take.
TEST_F(CaptureFixture, AFailedStartLeavesTheCaptureIdle) {
    hardware.openFailure = AudioHardwareError("PulseAudio", 5, "pa_stream_connect_record");
    EXPECT_EQ(failure([&] { blockingWait(capture->start(hostTimeNanos())); }), Kind::engineStartFailed);
    EXPECT_EQ(failure([&] { blockingWait(capture->stop(true)); }), Kind::notRecording);
    blockingWait(capture->cancel());
    EXPECT_TRUE(blockingWait(capture->partialSamples(0)).empty());
}

}  // namespace
}  // namespace quillbox
