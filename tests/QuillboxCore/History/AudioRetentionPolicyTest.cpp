/*
 * Checks the two retention settings, an age and a size, from their stored text to the numbers a
 * purge works with. The texts must survive a round trip and match exactly, the policy turns them
 * into a cutoff, an expiration and a byte cap, and loading falls back to defaults. The clock is a
 * fixed instant, so the results don't depend on when the tests run.
 */
#include <gtest/gtest.h>

#include "QuillboxCore/History/AudioRetention.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"

using namespace quillbox;
using namespace std::chrono_literals;

TEST(AudioRetentionPolicy, StoredTextsAreExact) {
    for (AudioRetentionAge age : allAudioRetentionAges) EXPECT_EQ(fromRawValue<AudioRetentionAge>(rawValue(age)), age);
    for (AudioRetentionSize size : allAudioRetentionSizes) {
        EXPECT_EQ(fromRawValue<AudioRetentionSize>(rawValue(size)), size);
    }
    EXPECT_EQ(rawValue(AudioRetentionAge::noAgeLimit), "noAgeLimit");
    EXPECT_EQ(fromRawValue<AudioRetentionAge>("days30"), AudioRetentionAge::days30);
    // Near misses in case, spacing or wording give no value instead of the closest setting.
    for (const char* text : {"", "Days30", "DAYS30", "days30 ", "days 30", "30", "noagelimit"}) {
        EXPECT_EQ(fromRawValue<AudioRetentionAge>(text), std::nullopt) << text;
    }
    for (const char* text : {"", "GB2", "gb5", "gb10 "}) EXPECT_EQ(fromRawValue<AudioRetentionSize>(text), std::nullopt);
}

TEST(AudioRetentionPolicy, CutoffExpirationAndCap) {
    // The quarter second shows that the subtraction and addition below keep fractions of a second.
    const Instant now = instantFromSecondsSince1970(1'750'000'000.25);
    AudioRetentionPolicy days14{AudioRetentionAge::days14, AudioRetentionSize::gb2};
    // 14 days of 86,400 s are 1,209,600 s; the cutoff lies that far before now and the expiration
    // equally far after it.
    EXPECT_EQ(now - days14.cutoff(now), std::chrono::seconds(1'209'600));
    EXPECT_EQ(*days14.expiration(now) - now, std::chrono::seconds(1'209'600));
    EXPECT_EQ(days14.maximumBytes(), 2'147'483'648);

    AudioRetentionPolicy days90{AudioRetentionAge::days90, AudioRetentionSize::gb10};
    EXPECT_EQ(*days90.expiration(now) - now, std::chrono::seconds(7'776'000));
    EXPECT_EQ(days90.maximumBytes(), 10'737'418'240);
    EXPECT_EQ(seconds(AudioRetentionAge::days30), 2'592'000.0);

    // Without an age limit there is no expiration, yet the cutoff is still an instant, so code
    // that compares dates with it needs no special case.
    AudioRetentionPolicy unlimited{AudioRetentionAge::noAgeLimit, AudioRetentionSize::gb2};
    EXPECT_EQ(unlimited.expiration(now), std::nullopt);
    EXPECT_EQ(seconds(AudioRetentionAge::noAgeLimit), std::nullopt);
    // The distant past: earlier than any file's date, however old.
    EXPECT_LT(unlimited.cutoff(now), instantFromSecondsSince1970(-9e9));
    EXPECT_EQ(AudioRetentionPolicy{}, (AudioRetentionPolicy{AudioRetentionAge::days90, AudioRetentionSize::gb2}));
}

TEST(AudioRetentionPolicy, LoadsFromPreferencesWithDefaults) {
    struct Case {
        std::optional<PreferenceValue> age, size;
        AudioRetentionPolicy expected;
    };
    // The last two rows hold a wrong case and wrong value types; both settings then fall back to
    // 90 days and 2 GiB.
    std::vector<Case> cases{
        {std::nullopt, std::nullopt, {AudioRetentionAge::days90, AudioRetentionSize::gb2}},
        {PreferenceValue("days14"), PreferenceValue("gb10"), {AudioRetentionAge::days14, AudioRetentionSize::gb10}},
        {PreferenceValue("noAgeLimit"), PreferenceValue("gb2"), {AudioRetentionAge::noAgeLimit, AudioRetentionSize::gb2}},
        {PreferenceValue("Days14"), PreferenceValue("GB10"), {AudioRetentionAge::days90, AudioRetentionSize::gb2}},
        {PreferenceValue(std::int64_t{14}), PreferenceValue(true), {AudioRetentionAge::days90, AudioRetentionSize::gb2}},
    };
    for (const Case& c : cases) {
        InMemoryPreferences preferences;
        // An absent value is left unset, which is a different case from a stored value that can't
        // be read.
        if (c.age) preferences.set("audioRetentionAge", *c.age);
        if (c.size) preferences.set("audioRetentionSize", *c.size);
        EXPECT_EQ(AudioRetentionPolicy::load(preferences), c.expected);
    }
}
