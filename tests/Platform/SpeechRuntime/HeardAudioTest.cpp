/*
 * Feeds ten seconds of generated sound into HeardAudio and checks which samples it still holds and
 * which recordings it recognises as the same sound. The shared Heard fixture appends the sound
 * piece by piece, forgets the beginning and lets go of a long stretch in the middle. Afterwards
 * samples 8,000 to 24,000 and 140,000 to 160,000 are held. Positions count from the first sample
 * ever heard and do not shift when audio is dropped.
 */
#include "Platform/SpeechRuntime/Linux/HeardAudio.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillbox {
namespace {

// Ten seconds of a tone that never repeats a sample pattern for long.
std::vector<float> heardTake() {
    // Ten seconds at 16,000 samples a second.
    std::vector<float> samples(160'000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * static_cast<float>(std::sin(0.013 * static_cast<double>(i) + 1e-7 * static_cast<double>(i * i)));
    return samples;
}

// The sample at to is left out, so between(samples, 8'000, 20'000) has 12,000 samples.
std::vector<float> between(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    return {samples.begin() + static_cast<std::ptrdiff_t>(from), samples.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Heard in 50-ms pieces: the first half second forgotten, then the audio
// from 1.5 s to the slowest search (at 6 s, later at 8.75 s) let go.
struct Heard {
    // Declared before the constructor body needs it, and kept so that tests can cut takes from the
    // same sound.
    std::vector<float> samples = heardTake();
    HeardAudio audio;

    Heard() {
        // A piece is 800 samples. The three positions tested below are multiples of 800; any other
        // value would never equal at, and its step would be skipped.
        for (std::size_t at = 0; at < samples.size(); at += 800) {
            audio.append(samples.data() + at, 800);
            if (at == 8'000) audio.forgetBefore(8'000);
            if (at == 96'000) audio.letGo(24'000, 96'000);
            // The second call has the same start and a later end, so it widens the one stretch and
            // does not open another.
            if (at == 140'000) audio.letGo(24'000, 140'000);
        }
    }
};

TEST(HeardAudio, AStretchLetGoHoldsOnlyTheStartAndTheRest) {
    Heard heard;
    EXPECT_EQ(heard.audio.size(), 160'000u);
    // 16,000 samples from before the stretch and 20,000 from after it, 36,000 in all.
    EXPECT_EQ(heard.audio.held(), (24'000u - 8'000u) + (160'000u - 140'000u));
    EXPECT_TRUE(heard.audio.holds(8'000, 24'000));
    EXPECT_TRUE(heard.audio.holds(140'000, 160'000));
    EXPECT_FALSE(heard.audio.holds(0, 8'000));
    EXPECT_FALSE(heard.audio.holds(20'000, 30'000));
    // One sample past the end is enough to refuse a range, as is a range held only in part, like
    // the one above.
    EXPECT_FALSE(heard.audio.holds(150'000, 160'001));
    std::vector<std::int16_t> copy;
    heard.audio.copy(150'000, 150'003, copy);
    EXPECT_EQ(copy, (std::vector<std::int16_t>{pcmSample(heard.samples[150'000]), pcmSample(heard.samples[150'001]),
                                               pcmSample(heard.samples[150'002])}));
    // The vector still has three samples from the copy before, so a range that is not held must
    // also clear it.
    heard.audio.copy(30'000, 30'003, copy);
    EXPECT_TRUE(copy.empty());

    // Forgetting past the stretch let go leaves only what follows.
    heard.audio.forgetBefore(150'000);
    EXPECT_EQ(heard.audio.held(), 10'000u);
    EXPECT_TRUE(heard.audio.holds(150'000, 160'000));
    EXPECT_FALSE(heard.audio.holds(8'000, 24'000));
}

TEST(HeardAudio, ATakeMatchesWhatWasHeardAcrossTheStretchLetGo) {
    const Heard heard;
    const auto& samples = heard.samples;
    const auto changed = [&](std::vector<float> take, std::size_t index) {
        // A change of 0.01 is about 328 steps of a 16-bit sample, so it is not lost in the
        // conversion.
        take[index] += 0.01f;
        return take;
    };
    struct Case {
        const char* name;
        std::vector<float> take;
        std::size_t at;
        bool matches;
    };
    // An index given to changed counts from the start of the take: 50,000 in a take from 8,000 is
    // sample 58,000, inside the stretch let go. That change must be noticed although those samples
    // are no longer held. A take may end before or after the audio heard, but not inside the
    // stretch.
    const std::vector<Case> cases = {
        {"all that was heard since the start", between(samples, 8'000, 160'000), 8'000, true},
        {"the same from a little later", between(samples, 12'000, 160'000), 12'000, true},
        {"ending before the end heard", between(samples, 8'000, 150'000), 8'000, true},
        {"longer than what was heard", [&] {
             auto take = between(samples, 8'000, 160'000);
             // The 1,600 extra samples lie past the end of what was heard and have nothing to be
             // compared with.
             take.resize(take.size() + 1'600, 0.1f);
             return take;
         }(), 8'000, true},
        {"a short take before the stretch let go", between(samples, 8'000, 20'000), 8'000, true},
        {"one sample changed in the stretch let go", changed(between(samples, 8'000, 160'000), 50'000), 8'000, false},
        {"one sample changed before it", changed(between(samples, 8'000, 160'000), 100), 8'000, false},
        {"one sample changed after it", changed(between(samples, 8'000, 160'000), 145'000), 8'000, false},
        {"matched one sample off", between(samples, 8'001, 160'000), 8'000, false},
        {"ending inside the stretch let go", between(samples, 8'000, 60'000), 8'000, false},
        {"starting inside it", between(samples, 30'000, 160'000), 30'000, false},
        {"starting among the samples forgotten", between(samples, 4'000, 160'000), 4'000, false},
        {"starting after the stretch", between(samples, 145'000, 160'000), 145'000, true},
        {"starting past what was heard", {}, 160'001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heard.audio.matches(c.take, c.at), c.matches);
    }
}

TEST(HeardAudio, SamplesAreHeardAsTheRecogniserReadsThem) {
    HeardAudio audio;
    const std::vector<float> heard = {0.0f, 2.0f, -3.0f, 0.5f};
    audio.append(heard.data(), heard.size());
    std::vector<std::int16_t> copy;
    audio.copy(0, 4, copy);
    // 2.0 and -3.0 are clipped to full scale, which is -32767 and not -32768 on the negative side,
    // and 0.5 gives 16383.5, rounded to 16384. The take below matches because its 1.5 and -1.0 end
    // at the same two limits.
    EXPECT_EQ(copy, (std::vector<std::int16_t>{0, 32767, -32767, 16384}));
    // A sample that is not a number is heard as silence.
    EXPECT_TRUE(audio.matches({std::nanf(""), 1.5f, -1.0f, 0.5f}, 0));
}

}  // namespace
}  // namespace quillbox
