/*
 * Checks how cleanup settings are read from preferences, written back and turned into options for
 * the text pipeline. Loading judges each key by itself and falls back on a default when the value
 * is missing, has the wrong type or is not an exact name; the level alone has a second source, the
 * legacy switch. Saving stores the level, the three switches and both style values, so a load
 * afterwards gives equal settings.
 */
#include "QuillboxApp/Dictation/CleanupSettings.hpp"

#include <gtest/gtest.h>

#include "Support/Preferences/InMemoryPreferences.hpp"

namespace quillbox {
namespace {

TEST(CleanupSettingsTest, EmptyDefaultsGiveBasicWithEverySwitchOn) {
    InMemoryPreferences defaults;
    CleanupSettings settings = CleanupSettings::load(defaults);
    EXPECT_EQ(settings.level, CleanupLevel::basic);
    EXPECT_TRUE(settings.fillers);
    EXPECT_TRUE(settings.spokenCommands);
    EXPECT_TRUE(settings.numbers);
    EXPECT_EQ(settings.style.capitalisation, Capitalisation::sentence);
    EXPECT_EQ(settings.style.endingPunctuation, EndingPunctuation::keep);
}

// One row of stored values. A nullopt leaves the key out altogether, which is not the same as
// storing an empty string or a value of another type.
struct LevelCase {
    std::optional<PreferenceValue> level;
    std::optional<PreferenceValue> legacyEnabled;
    CleanupLevel expected;
};

TEST(CleanupSettingsTest, LevelFallsBackOnTheLegacySwitchOnlyWhenTheLevelKeyGivesNone) {
    // An exact level name wins over the legacy switch, so "basic" with false stays basic. An empty
    // string or the integer 2 names no level, and the legacy value then decides: false gives off,
    // true gives light. If that is missing or not a Boolean, as with "no", the result is basic.
    // Case matters, so "Medium" names no level.
    const LevelCase cases[] = {
        {"off", std::nullopt, CleanupLevel::off},
        {"basic", std::nullopt, CleanupLevel::basic},
        {"medium", std::nullopt, CleanupLevel::medium},
        {"Medium", std::nullopt, CleanupLevel::basic},
        {"thorough", std::nullopt, CleanupLevel::basic},
        {"", false, CleanupLevel::off},
        {std::nullopt, false, CleanupLevel::off},
        {std::nullopt, true, CleanupLevel::light},
        {std::nullopt, "no", CleanupLevel::basic},
        {std::nullopt, std::nullopt, CleanupLevel::basic},
        {std::int64_t{2}, false, CleanupLevel::off},
        {"basic", false, CleanupLevel::basic},
        {"medium", true, CleanupLevel::medium},
    };
    for (const auto& c : cases) {
        InMemoryPreferences defaults;
        if (c.level) defaults.set("cleanupLevel", *c.level);
        if (c.legacyEnabled) defaults.set("cleanupEnabled", *c.legacyEnabled);
        EXPECT_EQ(CleanupSettings::load(defaults).level, c.expected)
            << "level " << (c.level && c.level->get<std::string>() ? *c.level->get<std::string>() : "(other)");
    }
}

TEST(CleanupSettingsTest, EachKeyIsReadOnItsOwn) {
    InMemoryPreferences defaults;
    defaults.set("cleanupFillers", "no");  // not a Boolean: reads as true
    defaults.set("cleanupSpokenCommands", false);
    // The integer 0 is not converted to false; like the text above, it leaves the switch on.
    defaults.set("cleanupNumbers", std::int64_t{0});
    defaults.set("cleanupCapitalisation", "Lowercase");
    defaults.set("cleanupEndingPunctuation", "dropFinalFullStop");
    CleanupSettings settings = CleanupSettings::load(defaults);
    EXPECT_TRUE(settings.fillers);
    EXPECT_FALSE(settings.spokenCommands);
    EXPECT_TRUE(settings.numbers);
    EXPECT_EQ(settings.style.capitalisation, Capitalisation::sentence);
    EXPECT_EQ(settings.style.endingPunctuation, EndingPunctuation::dropFinalFullStop);

    // The valid and the wrongly cased value change places, which shows that either style key can
    // fall back without disturbing the other.
    defaults.set("cleanupCapitalisation", "lowercase");
    defaults.set("cleanupEndingPunctuation", "DropFinalFullStop");
    settings = CleanupSettings::load(defaults);
    EXPECT_EQ(settings.style.capitalisation, Capitalisation::lowercase);
    EXPECT_EQ(settings.style.endingPunctuation, EndingPunctuation::keep);

    defaults.set("cleanupCapitalisation", "upper");
    EXPECT_EQ(CleanupSettings::load(defaults).style.capitalisation, Capitalisation::sentence);
}

TEST(CleanupSettingsTest, SaveWritesTheSixKeysAndLeavesTheLegacySwitch) {
    InMemoryPreferences defaults;
    defaults.set("cleanupEnabled", false);
    CleanupSettings settings;
    settings.level = CleanupLevel::medium;
    settings.fillers = false;
    settings.spokenCommands = true;
    settings.numbers = false;
    settings.style = StyleOptions(Capitalisation::lowercase, EndingPunctuation::dropFinalFullStop);
    settings.save(defaults);

    EXPECT_EQ(defaults.string("cleanupLevel"), "medium");
    EXPECT_EQ(defaults.storedBool("cleanupFillers"), false);
    EXPECT_EQ(defaults.storedBool("cleanupSpokenCommands"), true);
    EXPECT_EQ(defaults.storedBool("cleanupNumbers"), false);
    EXPECT_EQ(defaults.string("cleanupCapitalisation"), "lowercase");
    EXPECT_EQ(defaults.string("cleanupEndingPunctuation"), "dropFinalFullStop");
    EXPECT_EQ(defaults.storedBool("cleanupEnabled"), false);
    EXPECT_EQ(CleanupSettings::load(defaults), settings);

    // Once the level is stored the legacy false no longer matters.
    settings.level = CleanupLevel::light;
    settings.style = StyleOptions::formal();
    // The style now holds the default values, and they must still be written: if they were left
    // out, the lowercase and dropFinalFullStop stored above would be read back.
    settings.save(defaults);
    EXPECT_EQ(defaults.string("cleanupCapitalisation"), "sentence");
    EXPECT_EQ(defaults.string("cleanupEndingPunctuation"), "keep");
    EXPECT_EQ(CleanupSettings::load(defaults), settings);
}

TEST(CleanupSettingsTest, LevelOffGivesNoStagesWhateverTheSwitches) {
    CleanupSettings settings;
    settings.level = CleanupLevel::off;
    // The style asks for lowercase, yet at level off it must not reach the options, which have to
    // equal none() in full.
    settings.style = StyleOptions(Capitalisation::lowercase, EndingPunctuation::dropFinalFullStop);
    EXPECT_EQ(settings.pipelineOptions(), TextPipelineOptions::none());
}

TEST(CleanupSettingsTest, OtherLevelsFollowTheSwitchesAndTurnTheRestOn) {
    // Light and medium differ from basic in the model they need, not in these stages, so one set
    // of expectations serves all three levels.
    for (CleanupLevel level : {CleanupLevel::basic, CleanupLevel::light, CleanupLevel::medium}) {
        CleanupSettings settings;
        settings.level = level;
        settings.fillers = true;
        settings.spokenCommands = false;
        settings.numbers = false;
        settings.style = StyleOptions(Capitalisation::lowercase, EndingPunctuation::keep);
        TextPipelineOptions options = settings.pipelineOptions();
        EXPECT_TRUE(options.fillers);
        EXPECT_FALSE(options.spokenCommands);
        // The settings have no switch for counted lists. The stage is off while spoken commands
        // and numbers are both off, and on when both are on.
        EXPECT_FALSE(options.countedLists);
        EXPECT_FALSE(options.numbers);
        EXPECT_TRUE(options.selfCorrection);
        EXPECT_TRUE(options.notation);
        EXPECT_TRUE(options.dictionary);
        EXPECT_TRUE(options.snippets);
        EXPECT_TRUE(options.blend);
        EXPECT_TRUE(options.whitespace);
        EXPECT_TRUE(options.profanity);
        EXPECT_EQ(options.style, settings.style);

        // Each switch is flipped for the second round. Fillers stays opposite to the other two in
        // both rounds, so an option that followed the wrong one of them would fail.
        settings.fillers = false;
        settings.spokenCommands = true;
        settings.numbers = true;
        options = settings.pipelineOptions();
        EXPECT_FALSE(options.fillers);
        EXPECT_TRUE(options.spokenCommands);
        EXPECT_TRUE(options.countedLists);
        EXPECT_TRUE(options.numbers);
    }
}

}  // namespace
}  // namespace quillbox
