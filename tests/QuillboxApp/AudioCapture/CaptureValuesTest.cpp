// The capture's records, errors, level meter and capture buffer.

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxApp/AudioCapture/CaptureBuffer.hpp"
#include "QuillboxApp/AudioCapture/CaptureError.hpp"
#include "QuillboxApp/AudioCapture/CapturedAudio.hpp"
#include "QuillboxApp/AudioCapture/ConverterCache.hpp"
#include "QuillboxApp/AudioCapture/LevelMeter.hpp"
#include "QuillboxApp/AudioCapture/MicrophoneAccess.hpp"
#include "Platform/AudioHardware/Fake/FakeAudioHardware.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// Shared start of the three invalid-format texts and the whole of the noInputDevice text, so a
// change of wording here moves four expectations at once.
const std::string noMicrophone = "no microphone available: choose an input in the desktop's sound settings";

TEST(CaptureErrorTest, DescriptionsAreTheUsersTexts) {
    // Rates are expected with one decimal, so 44100 reads "44100.0". A start failure shows the
    // server's message when there is one, as in "(PulseAudio: Connection refused)". When the
    // message is empty it falls back to the code, as in "(PulseAudio error 5)". The name of the
    // failed call appears in neither text.
    const std::vector<std::pair<CaptureError, std::string>> cases = {
        {CaptureError::invalidInputFormat(44100, 0), noMicrophone + " (input reports 44100.0 Hz, 0 ch)"},
        {CaptureError::invalidInputFormat(0, 2), noMicrophone + " (input reports 0.0 Hz, 2 ch)"},
        {CaptureError::invalidInputFormat(44100.5, 1), noMicrophone + " (input reports 44100.5 Hz, 1 ch)"},
        {CaptureError::engineStartFailed({"PulseAudio", 6, "pa_context_connect", "Connection refused"}),
         "microphone failed to start: try again, or check the desktop's sound settings (PulseAudio: Connection "
         "refused)"},
        {CaptureError::engineStartFailed({"PulseAudio", 5, "pa_stream_connect_record", ""}),
         "microphone failed to start: try again, or check the desktop's sound settings (PulseAudio error 5)"},
        {CaptureError::microphoneDenied(), "microphone access denied: allow recording in the PulseAudio or PipeWire server"},
        {CaptureError::microphonePending(),
         "microphone access not granted yet: answer the desktop's prompt, then try again"},
        {CaptureError::soundServerUnreachable(), "no sound server answers: start PulseAudio or PipeWire, then try again"},
        {CaptureError::noInputDevice(), noMicrophone},
        {CaptureError::routeChanged(), "microphone changed while recording: nothing captured, try again"},
        {CaptureError::notRecording(), "no recording in progress"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.what(), text);
}

TEST(CaptureErrorTest, AuthorizationStatusesMapToErrors) {
    // The result is empty when recording is authorized, so these three lines rely on a value being
    // there before they reach through it, and the last line checks the empty case.
    EXPECT_EQ(authorizationError(MicrophoneAuthorization::notDetermined)->kind(), CaptureError::Kind::microphonePending);
    EXPECT_EQ(authorizationError(MicrophoneAuthorization::restricted)->kind(), CaptureError::Kind::soundServerUnreachable);
    EXPECT_EQ(authorizationError(MicrophoneAuthorization::denied)->kind(), CaptureError::Kind::microphoneDenied);
    EXPECT_FALSE(authorizationError(MicrophoneAuthorization::authorized));
}

TEST(MicrophoneAccessTest, StatusAndItsMenuText) {
    // The last row casts a number that has no row of its own, which pins down that an unexpected
    // status still gets a text, the same one as notDetermined.
    const std::pair<MicrophoneAuthorization, std::string> cases[] = {
        {MicrophoneAuthorization::authorized, "Microphone: allowed"},
        {MicrophoneAuthorization::restricted, "Microphone: no sound server"},
        {MicrophoneAuthorization::denied, "Microphone: not allowed"},
        {MicrophoneAuthorization::notDetermined, "Microphone: not asked"},
        {static_cast<MicrophoneAuthorization>(7), "Microphone: not asked"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(MicrophoneAccess::statusText(status), text);

    FakeAudioHardware hardware;
    EXPECT_EQ(MicrophoneAccess::status(hardware), MicrophoneAuthorization::authorized);
    hardware.refused = true;
    EXPECT_EQ(MicrophoneAccess::status(hardware), MicrophoneAuthorization::denied);
    // No sound server to ask: nothing can record, whatever it said before.
    hardware.unreachable = true;
    EXPECT_EQ(MicrophoneAccess::status(hardware), MicrophoneAuthorization::restricted);
    // The status is worked out afresh from the hardware on each call. Clearing the refusal changes
    // nothing while the server is unreachable, because unreachable outranks refused. Once both
    // flags are clear the answer is authorized again, so no earlier refusal is remembered.
    hardware.refused = false;
    EXPECT_EQ(MicrophoneAccess::status(hardware), MicrophoneAuthorization::restricted);
    hardware.unreachable = false;
    EXPECT_EQ(MicrophoneAccess::status(hardware), MicrophoneAuthorization::authorized);
}

// Readiness asks for a device the capture could record from: none listed,
// or only one whose port is unplugged, is a missing microphone; a server
// that cannot be asked is no server.
TEST(MicrophoneAccessTest, AReadingCountsTheDevicesThatCanRecord) {
    // Every field except alive is fixed, so a difference between the rows that list a device can
    // come only from whether its port is plugged in or from the flags set beside it.
    const auto device = [](bool alive) {
        AudioInputDevice listed;
        listed.id = 4;
        listed.uid = "alsa_input.usb-mic";
        listed.sampleRate = 48000;
        listed.channels = 1;
        listed.alive = alive;
        return listed;
    };
    using A = MicrophoneAuthorization;
    // The reading and the readiness are expected separately because they can disagree: with no
    // device listed the status is still authorized, yet the second member of the reading, the
    // missing device, makes it not ready.
    struct Case {
        const char* name;
        std::function<void(FakeAudioHardware&)> arrange;
        MicrophoneReading reading;
        bool ready;
    };
    const std::vector<Case> cases = {
        {"a microphone", [&](FakeAudioHardware& h) { h.devices = {device(true)}; }, {A::authorized, false}, true},
        {"no device", [](FakeAudioHardware&) {}, {A::authorized, true}, false},
        {"only an unplugged one", [&](FakeAudioHardware& h) { h.devices = {device(false)}; }, {A::authorized, true},
         false},
        {"refused", [&](FakeAudioHardware& h) {
             h.devices = {device(true)};
             h.refused = true;
         },
         {A::denied, false}, false},
        {"no server", [](FakeAudioHardware& h) { h.unreachable = true; }, {A::restricted, false}, false},
        {"the list fails", [](FakeAudioHardware& h) {
             // The fake is neither refused nor unreachable here; only the listing of devices
             // fails. That alone must turn the status into restricted, and the missing-device flag
             // must stay false because nothing was learnt about the devices.
             h.listFailure = AudioHardwareError("PulseAudio", 6, "pa_context_get_source_info_list");
         },
         {A::restricted, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioHardware hardware;
        c.arrange(hardware);
        const MicrophoneReading reading = MicrophoneAccess::read(hardware);
        EXPECT_EQ(reading, c.reading);
        EXPECT_EQ(MicrophoneAccess::ready(reading.status, reading.inputDeviceMissing), c.ready);
    }
}

TEST(MicrophoneAccessTest, SettingsPreferTheDesktopsSoundPanel) {
    test::TempDir folder;
    // Puts an executable stub into the folder. The temporary stream closes at the end of its
    // statement, so the file is complete before its mode is set.
    const auto install = [&](const std::string& name) {
        const auto path = folder / name;
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), 0755);
        return path;
    };
    // The search path holds only the temporary folder, so programs installed on the machine that
    // runs the test cannot change the result.
    const ProcessEnvironment environment{{"PATH", folder.path().string()}};
    EXPECT_FALSE(MicrophoneAccess::settings(environment));
    const auto mixer = install("pavucontrol");
    EXPECT_EQ(MicrophoneAccess::settings(environment), (MicrophoneSettings{mixer, {"--tab=4"}}));
    // The mixer stays installed, so this checks which of two candidates is preferred and not
    // merely that the panel is found.
    const auto panel = install("gnome-control-center");
    EXPECT_EQ(MicrophoneAccess::settings(environment), (MicrophoneSettings{panel, {"sound"}}));
}

TEST(CapturedAudioTest, ComparesEveryField) {
    CapturedAudio a;
    a.samples.assign(8000, 0.1f);
    a.audioMs = 500;
    CapturedAudio b = a;
    EXPECT_EQ(a, b);
    // Only this field differs from the copy, so the inequality must come from it.
    b.firstNonzeroMs = 3;
    EXPECT_NE(a, b);
}

// The rate is fixed at 16 kHz in the formula. Samples meant for another rate need a scaled
// frequency: a tone of f Hz at 48 kHz is made by asking for f / 3. The first sample is 0, since
// the phase starts there.
std::vector<float> sine(double frequency, float amplitude, std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / 16000.0));
    return samples;
}

TEST(LevelMeterTest, SinesLightTheirBand) {
    struct Case {
        double frequency;
        const char* loudest;
    };
    for (const Case& c : {Case{100, "low"}, Case{1000, "mid"}, Case{6000, "high"}}) {
        LevelMeter meter;
        const auto samples = sine(c.frequency, 0.5f, 16000);
        meter.update(samples.data(), samples.size());
        const LevelReading r = meter.reading();
        // A sine of amplitude 0.5 has a root mean square of 0.5 / √2 = 0.3536, and
        // 20·log10(0.3536) is -9.03 dB. One second holds whole cycles of all three frequencies, so
        // no partial cycle shifts the level.
        EXPECT_NEAR(r.db, -9.03, 0.1) << c.frequency;
        const float loudest = std::max({r.low, r.mid, r.high});
        const float band = std::string(c.loudest) == "low" ? r.low : std::string(c.loudest) == "mid" ? r.mid : r.high;
        // Being equal to the maximum means that no other band is louder; a tie would also pass.
        EXPECT_EQ(band, loudest) << c.frequency << " low " << r.low << " mid " << r.mid << " high " << r.high;
    }
}

TEST(LevelMeterTest, SquareWaveZerosAndEdges) {
    LevelMeter meter;
    std::vector<float> square(480);
    // Eight samples at -1 alternate with eight at +1. Every square is 1, so the root mean square
    // is 1, which is exactly 0 dB.
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 8) % 2 ? 1.0f : -1.0f;
    meter.update(square.data(), square.size());
    EXPECT_FLOAT_EQ(meter.reading().db, 0.0f);

    // Zeros after sound: the whole level drops to the floor, the bands still ring.
    const std::vector<float> zeros(16, 0.0f);
    meter.update(zeros.data(), zeros.size());
    EXPECT_EQ(meter.reading().db, LevelReading::floorDb);
    EXPECT_GT(meter.reading().low, LevelReading::floorDb);

    const LevelReading before = meter.reading();
    // A count of zero must leave the last reading as it was and not turn it into silence.
    meter.update(zeros.data(), 0);
    EXPECT_EQ(meter.reading(), before);
    // A null pointer reads as silence and keeps the filters: the next zeros still ring.
    meter.update(nullptr, 100);
    EXPECT_EQ(meter.reading(), LevelReading::silence());
    meter.update(zeros.data(), zeros.size());
    EXPECT_GT(meter.reading().low, LevelReading::floorDb);

    meter.reset();
    EXPECT_EQ(meter.reading(), LevelReading::silence());
    // The same zeros that still rang above now read as silence, which shows that the reset clears
    // the filters' memory and not just the last reading.
    meter.update(zeros.data(), zeros.size());
    EXPECT_EQ(meter.reading(), LevelReading::silence());
}

TEST(LevelMeterTest, ANonFiniteSampleCountsAsZero) {
    LevelMeter meter;
    std::vector<float> samples = sine(1000, 0.5f, 1600);
    // Filters carry state from one update to the next, so a NaN let into them would spoil later
    // readings too. That is why a second, clean block is measured below. Two samples out of 1600
    // counted as zero lower the level by less than 0.01 dB, well within the tolerance of 0.2.
    samples[10] = std::numeric_limits<float>::quiet_NaN();
    samples[11] = std::numeric_limits<float>::infinity();
    meter.update(samples.data(), samples.size());
    EXPECT_NEAR(meter.reading().db, -9.03, 0.2);
    const auto next = sine(1000, 0.5f, 1600);
    meter.update(next.data(), next.size());
    EXPECT_NEAR(meter.reading().mid, meter.reading().db, 3);
    EXPECT_GT(meter.reading().low, LevelReading::floorDb);
}

TEST(LevelReadingTest, AbsentBandsTakeTheWholeLevel) {
    EXPECT_EQ(LevelReading(-30), LevelReading(-30, -30, -30, -30));
}

// Room for frames and the number of valid frames are set separately, so the length is raised to
// the full capacity before the channels are written. Each channel has its own run of samples.
PCMBuffer filled(PCMFormat format, std::size_t frames, float value) {
    PCMBuffer buffer(format, frames);
    buffer.setFrameLength(frames);
    for (std::uint32_t c = 0; c < format.channels; ++c) std::fill_n(buffer.channel(c), frames, value);
    return buffer;
}

TEST(CaptureBufferTest, FirstNonzeroFrame) {
    // Negative zero compares equal to zero, so it must count as silence; a test on the bits would
    // report frame 0 here.
    PCMBuffer silence = filled({48000, 2}, 480, -0.0f);
    EXPECT_FALSE(firstNonzeroFrame(silence));
    PCMBuffer stereo = filled({48000, 2}, 480, 0.0f);
    stereo.channel(0)[300] = 0.5f;
    stereo.channel(1)[120] = 0.25f;
    // The earliest frame over all channels wins: channel 1 sounds at 120, before channel 0 at 300.
    EXPECT_EQ(firstNonzeroFrame(stereo), 120u);
}

TEST(CaptureBufferTest, SamplesTailDrainAndClosedBuffer) {
    CaptureBuffer buffer;
    const std::vector<float> samples(40000, 0.5f);  // spans three chunks
    buffer.append(samples.data(), samples.size(), 120000, 0);
    EXPECT_EQ(buffer.samples(0).size(), 40000u) << "closed buffers still answer";
    // Before the first reset, samples() returns what was appended while tail() reports a total of
    // 0, so the two differ on a buffer that is not open.
    EXPECT_EQ(buffer.tail(10).second, 0u);

    // Starts a new take at 1.0 s in nanoseconds and drops the samples appended before, as the
    // counts of 40000 below show. The append at 1.5 s then gives a first-buffer delay of 0.5 s.
    buffer.reset(1'000'000'000);
    std::vector<float> counting(40000);
    // Each sample equals its own index, so a wrong offset or a slip at a chunk border shows up as
    // a wrong value. Floats hold whole numbers of this size exactly.
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<float>(i);
    buffer.append(counting.data(), counting.size(), 120000, 1'500'000'000);
    // A start at the end gives nothing, and a negative start counts as 0.
    EXPECT_EQ(buffer.samples(40000).size(), 0u);
    EXPECT_EQ(buffer.samples(-5).size(), 40000u);
    EXPECT_EQ(buffer.samples(39990).front(), 39990.0f);
    const auto [tail, total] = buffer.tail(3);
    EXPECT_EQ(tail, (std::vector<float>{39997, 39998, 39999}));
    EXPECT_EQ(total, 40000u);
    EXPECT_EQ(buffer.tail(100000).first.size(), 40000u);
    // Asking for no samples also gives a total of 0, although 40000 are held, so this total must
    // not be read as the length of the take.
    EXPECT_EQ(buffer.tail(0), (std::pair<std::vector<float>, std::size_t>{}));
    EXPECT_DOUBLE_EQ(*buffer.stats().firstBufferDelay, 0.5);
    // This time lies before the reset: 0.9 s - 1.0 s = -0.1 s. The difference has to be taken
    // signed, since an unsigned one would wrap to a huge delay.
    buffer.noteTimes(900'000'000, std::nullopt);
    EXPECT_DOUBLE_EQ(*buffer.stats().firstSampleDelay, -0.1);

    // Returns whether the change had already been marked, so only the first call gives false.
    EXPECT_FALSE(buffer.markRouteChanged());
    EXPECT_TRUE(buffer.markRouteChanged());
    // Draining hands over the samples together with the route mark and closes the buffer.
    const auto [drained, routeChanged] = buffer.drain();
    EXPECT_EQ(drained, counting);
    EXPECT_TRUE(routeChanged);
    EXPECT_FALSE(buffer.isOpen());
}

TEST(CaptureBufferTest, ALongTakeLeavesTheStorageOfAShortOne) {
    CaptureBuffer buffer;
    constexpr std::size_t rate = 16000;
    const std::vector<float> second(rate, 0.25f);
    // Runs one whole take, from reset through one-second appends to drain, and returns how many
    // samples came out. Storage is looked at only between takes.
    const auto take = [&](std::size_t seconds) {
        buffer.reset(0);
        for (std::size_t i = 0; i < seconds; ++i) buffer.append(second.data(), second.size(), second.size(), 0);
        return buffer.drain().first.size();
    };
    EXPECT_EQ(take(10), 10 * rate);
    const std::size_t afterShort = buffer.storedSamples();
    EXPECT_EQ(afterShort, 10 * rate) << "a short take's storage stays for the next";
    // Ten minutes, then a short take again: the storage is that of a minute.
    EXPECT_EQ(CaptureBuffer::keptChunks * CaptureBuffer::chunkSize, 60 * rate);
    // The take itself is not cut: all 9,600,000 samples come out. Only the storage left behind is
    // trimmed, to 960,000 samples.
    EXPECT_EQ(take(600), 600 * rate);
    EXPECT_EQ(buffer.storedSamples(), CaptureBuffer::keptChunks * CaptureBuffer::chunkSize);
    EXPECT_EQ(take(10), 10 * rate);
    EXPECT_EQ(buffer.storedSamples(), CaptureBuffer::keptChunks * CaptureBuffer::chunkSize);
}

TEST(ConverterCacheTest, OutputCapacities) {
    // The expected values are the frames scaled by the rates, with 64 to spare: 480 · 16000 /
    // 48000 = 160, plus 64 is 224, and 16384 · 16000 / 8000 = 32768, plus 64 is 32832.
    EXPECT_EQ(ConverterCache::neededCapacity(16000, 48000, 480), 224u);
    EXPECT_EQ(ConverterCache::neededCapacity(16000, 8000, 16384), 32832u);
    ConverterCache cache({16000, 1});
    CaptureBuffer buffer;
    LevelMeter meter;
    buffer.reset(0);
    ASSERT_TRUE(cache.convert(filled({48000, 1}, 480, 0.1f), buffer, 0, meter));
    EXPECT_EQ(cache.outputCapacity({48000, 1}), ConverterCache::initialOutputFrames);
    ASSERT_TRUE(cache.convert(filled({8000, 1}, 16384, 0.1f), buffer, 0, meter));
    EXPECT_EQ(cache.outputCapacity({8000, 1}), 32832u);
    // Going back to the first format must find its converter again, so the count below stays at 2.
    ASSERT_TRUE(cache.convert(filled({48000, 1}, 480, 0.1f), buffer, 0, meter));
    EXPECT_EQ(cache.entryCount(), 2u) << "switching formats reuses both converters";
    // An input rate of 0 allows no conversion ratio, so convert reports failure through its
    // result.
    EXPECT_FALSE(cache.convert(filled({0, 1}, 480, 0.1f), buffer, 0, meter));
}

TEST(ConverterCacheTest, OneSecondAt48kHzDrainsToSixteenThousandSamples) {
    ConverterCache cache({16000, 1});
    CaptureBuffer buffer;
    LevelMeter meter;
    buffer.reset(0);
    // A block lasts 10 ms and holds 4.4 cycles, so the repeated blocks do not join smoothly. The
    // level below is therefore compared within 0.5 dB.
    const auto tone = sine(440.0 / 3, 0.5f, 480);  // 440 Hz at 48 kHz
    for (int i = 0; i < 100; ++i) {
        PCMBuffer stereo({48000, 2}, 480);
        stereo.setFrameLength(480);
        std::copy(tone.begin(), tone.end(), stereo.channel(0));
        std::copy(tone.begin(), tone.end(), stereo.channel(1));
        ASSERT_TRUE(cache.convert(stereo, buffer, 0, meter));
    }
    const auto before = buffer.samples(0).size();
    cache.drain(buffer);
    const auto stats = buffer.stats();
    EXPECT_EQ(stats.buffers, 100);
    // Frames are counted once whatever the number of channels: 100 blocks of 480 make 48000, not
    // 96000. At a third of the rate they become about 16000 output samples.
    EXPECT_EQ(stats.inputFrames, 48000);
    const auto after = buffer.samples(0);
    EXPECT_GT(after.size(), before) << "the converter held samples back until the drain";
    EXPECT_NEAR(static_cast<double>(after.size()), 16000, 2);
    EXPECT_NEAR(meter.reading().db, -9.03, 0.5) << "two equal channels average to the same level";
}

}  // namespace
}  // namespace quillbox
