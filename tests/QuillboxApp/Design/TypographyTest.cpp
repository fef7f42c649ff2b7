/*
 * Checks how the text font settings are read from and written to preferences, and how a typography
 * turns a choice, a role and a multiplier into points. The settings tests run load, save,
 * setFamily and reset against an in-memory store and look at the stored keys by name.
 * Announcements of a change go through a manual executor, so they are counted after it has been
 * drained. The size tests put lambdas in place of the installed-family lookup and the design face
 * check, so they need no registered font.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Design/FontRegistry.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"

namespace quillbox {
namespace {

using Kind = TextFontChoice::Kind;
using Role = Typography::Role;

TEST(TextFontSettings, LoadReadsTheStoredChoice) {
    struct Case {
        std::optional<std::string> textFont;
        std::optional<std::string> family;
        TextFontChoice expected;
    };
    // Names must match exactly: "Serif" and "bogus" load as systema, just as a missing value does.
    // A custom choice needs a family that is not empty, but nothing is trimmed, so "" falls back
    // to systema while three spaces are kept as a name.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, TextFontChoice::of(Kind::systema)},
        {"serif", std::nullopt, TextFontChoice::of(Kind::serif)},
        {"Serif", std::nullopt, TextFontChoice::of(Kind::systema)},
        {"mono", "Ignored", TextFontChoice::of(Kind::mono)},
        {"rounded", std::nullopt, TextFontChoice::of(Kind::rounded)},
        {"custom", "", TextFontChoice::of(Kind::systema)},
        {"custom", std::nullopt, TextFontChoice::of(Kind::systema)},
        {"custom", "   ", TextFontChoice::custom("   ")},
        {"custom", "Fira Sans", TextFontChoice::custom("Fira Sans")},
        {"bogus", "Fira Sans", TextFontChoice::of(Kind::systema)},
    };
    for (const auto& [textFont, family, expected] : cases) {
        InMemoryPreferences preferences;
        // An empty optional leaves the key unwritten, which keeps a missing value apart from an
        // empty string.
        if (textFont) preferences.set("textFont", *textFont);
        if (family) preferences.set("textFontFamily", *family);
        EXPECT_EQ(TextFontChoice::load(preferences), expected) << textFont.value_or("(none)");
    }
}

TEST(TextFontSettings, WritersKeepTheCustomFamilyAndAnnounceEveryChange) {
    ManualExecutor queue;
    int announced = 0;
    auto changes = TextFontChange::observe([&] { ++announced; }, queue);
    InMemoryPreferences preferences;

    TextFontChoice::custom("Fira Sans").save(preferences);
    EXPECT_EQ(preferences.string("textFont"), "custom");
    EXPECT_EQ(preferences.string("textFontFamily"), "Fira Sans");

    TextFontChoice::of(Kind::system).save(preferences);
    EXPECT_EQ(preferences.string("textFont"), "system");
    EXPECT_EQ(preferences.string("textFontFamily"), "Fira Sans") << "saving system keeps the family";

    // Writing trims: this is stored as "Fira Mono", without the spaces and the line break.
    TextFontOverrides::setFamily("  Fira Mono \n", FontGroup::readout, preferences);
    TextFontOverrides::setFamily("Georgia", FontGroup::heading, preferences);
    // A blank name removes the group's entry, so the Georgia written just before is gone and the
    // map below holds the readout alone.
    TextFontOverrides::setFamily("   ", FontGroup::heading, preferences);
    // Set directly in the store and not through one of the writers, so it adds nothing to the
    // announcements counted at the end.
    preferences.set("textFontOverridesEnabled", true);
    TextFontOverrides loaded = TextFontOverrides::load(preferences);
    EXPECT_TRUE(loaded.enabled);
    EXPECT_EQ(loaded.families, (std::map<FontGroup, std::string>{{FontGroup::readout, "Fira Mono"}}));

    TextFontOverrides::setFamily(std::nullopt, FontGroup::readout, preferences);
    EXPECT_TRUE(preferences.dictionary("textFontRoleFamilies")->empty()) << "written back, also when empty";

    TextFontOverrides::reset(preferences);
    EXPECT_EQ(preferences.string("textFont"), "systema");
    // Reset removes both keys; it does not store false or an empty dictionary in their place.
    EXPECT_FALSE(preferences.object("textFontOverridesEnabled"));
    EXPECT_FALSE(preferences.object("textFontRoleFamilies"));
    EXPECT_EQ(preferences.string("textFontFamily"), "Fira Sans") << "reset keeps the family";

    queue.drain();
    // Two saves, three setFamily calls, the removal with nullopt and the reset make 2 + 3 + 1 + 1
    // = 7. The blank name counts too.
    EXPECT_EQ(announced, 7);
}

TEST(TextFontSettings, OverridesLoadUntrimmedNonBlankStringsOnly) {
    InMemoryPreferences preferences;
    // Entries are judged one by one: the blank name, the number and the unknown group are dropped
    // without losing the good one. Loading keeps the spaces of " Georgia ", unlike setFamily,
    // which trims before it stores.
    preferences.set("textFontRoleFamilies",
                    PreferenceDictionary{{"heading", PreferenceValue(" Georgia ")},
                                         {"body", PreferenceValue("  ")},
                                         {"readout", PreferenceValue(std::int64_t{3})},
                                         {"other", PreferenceValue("Ignored")}});
    const TextFontOverrides overrides = TextFontOverrides::load(preferences);
    EXPECT_FALSE(overrides.enabled);
    EXPECT_EQ(overrides.families, (std::map<FontGroup, std::string>{{FontGroup::heading, " Georgia "}}));
}

// The lambdas capture their values by copy, so a typography can be copied into the case table and
// used after this function has returned.
Typography typography(TextFontChoice choice, bool designFaces, std::vector<std::string> installed = {},
                      TextFontOverrides overrides = {}) {
    Typography result;
    result.choice = std::move(choice);
    result.overrides = std::move(overrides);
    result.isInstalled = [installed](const std::string& family) {
        return std::find(installed.begin(), installed.end(), family) != installed.end();
    };
    result.designFaces = [designFaces] { return designFaces; };
    return result;
}

TEST(Typography, SizesFollowTheRoleTableAndTheResolvedChoice) {
    struct Case {
        Typography typography;
        Role role;
        double multiplier;
        double points;
    };
    const auto designs = typography(TextFontChoice::of(Kind::systema), true);
    // Without the design faces systema takes the system sizes, and so does a custom family that is
    // not installed: its header at multiplier 2 is 12 x 2 = 24 and not 15 x 2 = 30.
    const auto noDesigns = typography(TextFontChoice::of(Kind::systema), false);
    const auto system = typography(TextFontChoice::of(Kind::system), true);
    const auto customMissing = typography(TextFontChoice::custom("Nope"), true);
    const auto customThere = typography(TextFontChoice::custom("Fira Sans"), true, {"Fira Sans"});
    // The headline is not a plain product in the system font: it has 12 points at multiplier 1 but
    // 28 at multiplier 2, the same as the design faces with 14 x 2. The readout at 1.5 is 11 x 1.5
    // = 16.5.
    const std::vector<Case> cases = {
        {designs, Role::headline, 2, 28},       {system, Role::headline, 2, 28},
        {customThere, Role::headline, 2, 28},   {designs, Role::headline, 1, 14},
        {system, Role::headline, 1, 12},        {noDesigns, Role::headline, 1, 12},
        {designs, Role::headline, 0.5, 7},      {designs, Role::header, 1, 15},
        {system, Role::header, 1, 12},          {customMissing, Role::header, 2, 24},
        {designs, Role::readout, 1.5, 16.5},    {customThere, Role::body, 1, 13},
    };
    for (const auto& [typo, role, multiplier, points] : cases) {
        EXPECT_DOUBLE_EQ(typo.pointSize(role, multiplier), points)
            << "role " << static_cast<int>(role) << " x" << multiplier;
    }
}

}  // namespace
}  // namespace quillbox
