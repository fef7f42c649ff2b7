/*
 * Checks the typed readers and writers that sit on top of a preference store, using a store in
 * memory so that no file is involved. A reader gives its default when the value is missing, has
 * the wrong type or is not among the accepted ones. Most tests are tables of a stored value and
 * the expected result, with a new store for each row so that rows cannot affect one another. Not
 * all readers leave the store alone: the one for the pill size migrates an older key. Reading a
 * value of the wrong type also logs a warning, which the last test counts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/LogCapture.hpp"

using namespace quillbox;
namespace keys = prefs::keys;

namespace {

// Gives the nested braces in the tables below a definite type, so they are read as the entries of
// a dictionary.
PreferenceDictionary values(std::initializer_list<std::pair<const std::string, PreferenceValue>> entries) {
    return PreferenceDictionary(entries);
}

}  // namespace

TEST(PreferenceKeys, FreshInstallationReadsEveryDefault) {
    InMemoryPreferences p;
    EXPECT_EQ(prefs::recordingMode(p), "hold");
    // A document has no default value to fall back on, so a missing one is reported as a state.
    EXPECT_EQ(prefs::readDocument(p, keys::dictationShortcut).state, prefs::StoredDocument::State::absent);
    EXPECT_TRUE(prefs::remapFnKey(p));
    EXPECT_FALSE(prefs::fnRemapApplied(p));
    EXPECT_FALSE(prefs::fnRemapOriginalWasUnset(p));
    // Nothing stored gives an empty list, not nullopt. The latter is kept for a state saved with
    // the note that there was no original.
    EXPECT_EQ(prefs::savedFnRemapOriginal(p), std::vector<prefs::KeyMappingFields>{});
    EXPECT_FALSE(prefs::automationEnabled(p));
    EXPECT_FALSE(prefs::setupPresented(p));
    EXPECT_FALSE(prefs::accessibilityPrompted(p));
    EXPECT_EQ(prefs::cleanupLevel(p), "basic");
    EXPECT_TRUE(prefs::cleanupFillers(p));
    EXPECT_TRUE(prefs::cleanupSpokenCommands(p));
    EXPECT_TRUE(prefs::cleanupNumbers(p));
    EXPECT_EQ(prefs::cleanupCapitalisation(p), "sentence");
    EXPECT_EQ(prefs::cleanupEndingPunctuation(p), "keep");
    EXPECT_FALSE(prefs::boostSavedWordsWhileRecognising(p));
    EXPECT_FALSE(prefs::useEditorCodeNames(p));
    EXPECT_FALSE(prefs::livePreviewEnabled(p));
    EXPECT_TRUE(prefs::learnFromCorrections(p));
    EXPECT_TRUE(prefs::chunkedPasteApps(p).empty());
    EXPECT_TRUE(prefs::soundsEnabled(p));
    EXPECT_TRUE(prefs::quietOtherAudio(p));
    EXPECT_EQ(prefs::audioRetentionAge(p), "days90");
    EXPECT_EQ(prefs::audioRetentionSize(p), "gb2");
    EXPECT_EQ(prefs::pillSkin(p), "classic");
    // This reader can write, since it migrates the older size key. With no such key stored it has
    // to leave the store empty, as the last check confirms.
    EXPECT_EQ(prefs::pillSize(p), "automatic");
    EXPECT_EQ(prefs::pillReadoutColour(p), "amber");
    EXPECT_FALSE(prefs::reduceMotion(p));
    EXPECT_EQ(prefs::textFont(p), "systema");
    EXPECT_FALSE(prefs::textFontOverridesEnabled(p));
    EXPECT_TRUE(prefs::textFontRoleFamilies(p).empty());
    EXPECT_FALSE(prefs::settingsAdvancedOptions(p));
    // Reading wrote nothing.
    EXPECT_FALSE(p.object(keys::pillSize));
}

TEST(PreferenceKeys, BoolEncodingsTreatWrongTypesAsMissing) {
    // One stored value is tried on both kinds of Boolean: strict is the result expected from the
    // keys whose default is false, defaultTrue the one from a key whose default is true.
    struct Case {
        const char* name;
        std::optional<PreferenceValue> stored;
        bool strict;
        bool defaultTrue;
    };
    // Only a real Boolean counts, and nothing is converted. The text "true" and the integer 1
    // still read as false under a strict key, and the text "NO" and the integer 0 still read as
    // true where the default is true.
    const Case cases[] = {
        {"missing", std::nullopt, false, true},
        {"true", true, true, true},
        {"false", false, false, false},
        {"string true", "true", false, true},
        {"string NO", "NO", false, true},
        {"integer 1", 1, false, true},
        {"integer 0", 0, false, true},
        {"real 0", 0.0, false, true},
        {"data", PreferenceData{"0"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryPreferences p;
        // The row without a value leaves the keys unset instead of storing something empty.
        if (c.stored) {
            p.set(keys::automationEnabled, *c.stored);
            p.set(keys::reduceMotion, *c.stored);
            p.set(keys::soundsEnabled, *c.stored);
        }
        EXPECT_EQ(prefs::automationEnabled(p), c.strict);
        EXPECT_EQ(prefs::reduceMotion(p), c.strict);
        EXPECT_EQ(prefs::soundsEnabled(p), c.defaultTrue);
    }
}

TEST(PreferenceKeys, EnumerationsMatchRawValuesExactly) {
    struct Case {
        std::string_view key;
        std::optional<PreferenceValue> stored;
        // A plain function pointer is enough, because the enumeration readers all share this
        // signature.
        std::string (*reader)(const Preferences&);
        std::string expected;
    };
    // Names must match exactly, with no folding of case: "glass" is kept, while "Glass", the empty
    // text and the integer 1 all give "classic". A plausible but unknown name such as "days365"
    // also falls back, here to "days90".
    const Case cases[] = {
        {keys::pillSkin, "glass", prefs::pillSkin, "glass"},
        {keys::pillSkin, "Glass", prefs::pillSkin, "classic"},
        {keys::pillSkin, "", prefs::pillSkin, "classic"},
        {keys::pillSkin, 1, prefs::pillSkin, "classic"},
        {keys::pillSkin, "hifi", prefs::pillSkin, "hifi"},
        {keys::recordingMode, "toggle", prefs::recordingMode, "toggle"},
        {keys::recordingMode, "Toggle", prefs::recordingMode, "hold"},
        {keys::audioRetentionAge, "noAgeLimit", prefs::audioRetentionAge, "noAgeLimit"},
        {keys::audioRetentionAge, "days365", prefs::audioRetentionAge, "days90"},
        {keys::audioRetentionSize, "gb10", prefs::audioRetentionSize, "gb10"},
        {keys::audioRetentionSize, "GB10", prefs::audioRetentionSize, "gb2"},
        {keys::cleanupCapitalisation, "lowercase", prefs::cleanupCapitalisation, "lowercase"},
        {keys::cleanupCapitalisation, "Lowercase", prefs::cleanupCapitalisation, "sentence"},
        {keys::cleanupEndingPunctuation, "dropFinalFullStop", prefs::cleanupEndingPunctuation, "dropFinalFullStop"},
        {keys::pillReadoutColour, "coolWhite", prefs::pillReadoutColour, "coolWhite"},
        {keys::pillReadoutColour, "coolwhite", prefs::pillReadoutColour, "amber"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.expected);
        InMemoryPreferences p;
        if (c.stored) p.set(c.key, *c.stored);
        EXPECT_EQ(c.reader(p), c.expected);
    }
}

TEST(PreferenceKeys, EnumerationWritersStoreRawValuesAndRefuseOthers) {
    InMemoryPreferences p;
    prefs::setAudioRetentionAge(p, "days14");
    EXPECT_EQ(p.string(keys::audioRetentionAge), "days14");
    // The name is checked before anything is stored. After the exception the earlier "days14" is
    // still there, and the refused recording mode has left its key unset.
    EXPECT_THROW(prefs::setAudioRetentionAge(p, "Days14"), std::invalid_argument);
    EXPECT_THROW(prefs::setRecordingMode(p, "push"), std::invalid_argument);
    EXPECT_EQ(p.string(keys::audioRetentionAge), "days14");
    EXPECT_FALSE(p.object(keys::recordingMode));
}

TEST(PreferenceKeys, CleanupLevelFallsBackOnTheLegacySwitch) {
    struct Case {
        const char* name;
        PreferenceDictionary stored;
        std::string expected;
    };
    // A valid level decides alone. Otherwise a Boolean under the older key does, true giving
    // "light" and false giving "off"; if that is unusable too, the result is "basic". So "Fast"
    // with the switch off ends as "off", and "Medium" without a switch ends as "basic".
    const Case cases[] = {
        {"nothing", {}, "basic"},
        {"a title, legacy off", values({{"cleanupLevel", "Fast"}, {"cleanupEnabled", false}}), "off"},
        {"legacy on", values({{"cleanupEnabled", true}}), "light"},
        {"legacy off", values({{"cleanupEnabled", false}}), "off"},
        {"legacy not a boolean", values({{"cleanupEnabled", "false"}}), "basic"},
        {"level wins over legacy", values({{"cleanupLevel", "medium"}, {"cleanupEnabled", false}}), "medium"},
        {"wrong case", values({{"cleanupLevel", "Medium"}}), "basic"},
        {"level not a string", values({{"cleanupLevel", 2}, {"cleanupEnabled", false}}), "off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryPreferences p(c.stored);
        EXPECT_EQ(prefs::cleanupLevel(p), c.expected);
    }
    InMemoryPreferences p(values({{"cleanupEnabled", false}}));
    // Writing a level leaves the older switch in place. It still says false, but the valid level
    // now wins over it.
    prefs::setCleanupLevel(p, "light");
    EXPECT_EQ(prefs::cleanupLevel(p), "light");
    EXPECT_EQ(p.storedBool(keys::cleanupEnabled), false);  // never removed
}

TEST(PreferenceKeys, LegacyPillSizeIsMigratedOnLoad) {
    struct Case {
        const char* name;
        PreferenceDictionary stored;
        std::string expected;
    };
    // The older key holds 1 for "standard" and 2 for "large"; any other content gives "automatic".
    // A value already under the new key blocks the migration even if it is invalid, so "Large"
    // with a 2 beside it reads as "automatic" and not "large".
    const Case cases[] = {
        {"large", values({{"hiFiPillSize", 2}}), "large"},
        {"standard", values({{"hiFiPillSize", 1}}), "standard"},
        {"other number", values({{"hiFiPillSize", 7}}), "automatic"},
        {"not an integer", values({{"hiFiPillSize", "2"}}), "automatic"},
        {"present size wins", values({{"hiFiPillSize", 2}, {"pillSize", "standard"}}), "standard"},
        {"present invalid size wins", values({{"hiFiPillSize", 2}, {"pillSize", "Large"}}), "automatic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryPreferences p(c.stored);
        EXPECT_EQ(prefs::pillSize(p), c.expected);
        // The older key goes in every row, even where its value was unusable or lost to the new
        // one. The new key is always filled afterwards, so the migration has nothing left to do on
        // a later read.
        EXPECT_FALSE(p.object(keys::hiFiPillSize));
        EXPECT_TRUE(p.object(keys::pillSize));
    }
    InMemoryPreferences p(values({{"hiFiPillSize", 2}}));
    // Asking the store for the key directly does not migrate anything; only the typed reader does.
    EXPECT_EQ(p.string(keys::pillSize), std::nullopt);
    // Called for its effect on the store, so the result is dropped.
    prefs::pillSize(p);
    EXPECT_EQ(p.string(keys::pillSize), "large");

    InMemoryPreferences saved(values({{"hiFiPillSize", 1}}));
    // The writer removes the older key itself, without a read having to come first.
    prefs::setPillSize(saved, "large");
    EXPECT_FALSE(saved.object(keys::hiFiPillSize));
    EXPECT_EQ(prefs::pillSize(saved), "large");
}

TEST(PreferenceKeys, TextFontNeedsAFamilyForCustom) {
    struct Case {
        const char* name;
        PreferenceDictionary stored;
        std::string expected;
    };
    // "custom" stands only with a family that has something other than white space in it. Blank,
    // empty, missing or of another type, the family makes the reader fall back to "systema". The
    // other fonts need no family.
    const Case cases[] = {
        {"custom with family", values({{"textFont", "custom"}, {"textFontFamily", "Fira Code"}}), "custom"},
        {"custom blank", values({{"textFont", "custom"}, {"textFontFamily", " \t"}}), "systema"},
        {"custom empty", values({{"textFont", "custom"}, {"textFontFamily", ""}}), "systema"},
        {"custom without family", values({{"textFont", "custom"}}), "systema"},
        {"custom family not a string", values({{"textFont", "custom"}, {"textFontFamily", 1}}), "systema"},
        {"mono", values({{"textFont", "mono"}}), "mono"},
        {"wrong case", values({{"textFont", "Mono"}}), "systema"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryPreferences p(c.stored);
        EXPECT_EQ(prefs::textFont(p), c.expected);
    }

    InMemoryPreferences p;
    prefs::setTextFont(p, "custom", "Inter");
    EXPECT_EQ(prefs::textFont(p), "custom");
    EXPECT_EQ(prefs::textFontFamily(p), "Inter");
    // Without a family argument the stored one is left alone, so going back to "custom" later
    // finds it again.
    prefs::setTextFont(p, "serif");
    EXPECT_EQ(prefs::textFontFamily(p), "Inter");  // left as it was
    prefs::setTextFontOverridesEnabled(p, true);
    prefs::setTextFontRoleFamily(p, "body", "Inter");
    // The reset stores the default font by name but removes the two override keys. The custom
    // family is kept.
    prefs::resetTextFonts(p);
    EXPECT_EQ(p.string(keys::textFont), "systema");
    EXPECT_FALSE(p.object(keys::textFontOverridesEnabled));
    EXPECT_FALSE(p.object(keys::textFontRoleFamilies));
    EXPECT_EQ(prefs::textFontFamily(p), "Inter");
}

TEST(PreferenceKeys, RoleFamiliesAreTrimmedAndFiltered) {
    // Only one of the four entries survives reading: "heading", once trimmed. The family for
    // "body" is a no-break space and an ideographic space, so it is blank by Unicode rules though
    // not by ASCII ones. "readout" holds a number, and "caption" is no accepted role.
    InMemoryPreferences p(values({{"textFontRoleFamilies", PreferenceDictionary{{"heading", "  Inter \n"},
                                                                                 {"body", "\u00a0\u3000"},
                                                                                 {"readout", 3},
                                                                                 {"caption", "Mono"}}}}));
    using Families = std::map<std::string, std::string, std::less<>>;
    EXPECT_EQ(prefs::textFontRoleFamilies(p), (Families{{"heading", "Inter"}}));

    // An em space in front and a line separator behind are trimmed away, while the space between
    // the two words stays.
    prefs::setTextFontRoleFamily(p, "body", "\u2003Instrument Serif\u2028");
    // Passing nullopt removes the entry for the role.
    prefs::setTextFontRoleFamily(p, "heading", std::nullopt);
    EXPECT_EQ(prefs::textFontRoleFamilies(p), (Families{{"body", "Instrument Serif"}}));
    // A blank family removes the entry as well, so no blank text gets stored.
    prefs::setTextFontRoleFamily(p, "body", "   ");
    EXPECT_TRUE(prefs::textFontRoleFamilies(p).empty());
    auto stored = p.dictionary(keys::textFontRoleFamilies);
    ASSERT_TRUE(stored);
    // Writing one role changes just that entry. Those the reader skips stay in the dictionary and
    // are not lost by an unrelated write.
    EXPECT_EQ(*stored, (PreferenceDictionary{{"caption", "Mono"}, {"readout", 3}}));  // the rest is kept
    // The reader passes over an unknown role silently, but the writer refuses it, even though an
    // entry of that name is already stored.
    EXPECT_THROW(prefs::setTextFontRoleFamily(p, "caption", "Mono"), std::invalid_argument);
}

TEST(PreferenceKeys, ChunkedPasteAppsAreAStringArrayWrittenSorted) {
    InMemoryPreferences p;
    // The repeated name is stored once, and the order given does not matter because the writer
    // sorts.
    prefs::setChunkedPasteApps(p, {"com.mitchellh.ghostty", "com.apple.Terminal", "com.mitchellh.ghostty"});
    EXPECT_EQ(p.array(keys::chunkedPasteApps),
              (PreferenceArray{"com.apple.Terminal", "com.mitchellh.ghostty"}));
    EXPECT_EQ(prefs::chunkedPasteApps(p), (std::vector<std::string>{"com.apple.Terminal", "com.mitchellh.ghostty"}));
    // One element of another type spoils the whole array: the valid name beside the 1 is not
    // returned either.
    p.set(keys::chunkedPasteApps, PreferenceArray{"com.apple.Terminal", 1});
    EXPECT_TRUE(prefs::chunkedPasteApps(p).empty());
    // A lone string is not taken for a list of one.
    p.set(keys::chunkedPasteApps, "com.apple.Terminal");
    EXPECT_TRUE(prefs::chunkedPasteApps(p).empty());
}

TEST(PreferenceKeys, FnRemapStateIsSavedReadAndClearedTogether) {
    InMemoryPreferences p;
    // Both numbers need more than 32 bits, so a narrower integer anywhere on the way would change
    // them.
    std::vector<prefs::KeyMappingFields> original{{{"HIDKeyboardModifierMappingSrc", 0x700000039},
                                                   {"HIDKeyboardModifierMappingDst", 0x7000000e0}}};
    prefs::saveFnRemapState(p, original);
    EXPECT_TRUE(prefs::fnRemapApplied(p));
    EXPECT_FALSE(prefs::fnRemapOriginalWasUnset(p));
    EXPECT_EQ(prefs::savedFnRemapOriginal(p), original);

    // There was no original mapping to save. It is stored as an empty array plus a flag, and the
    // flag lets the reader answer nullopt instead of an empty list, which would mean that an
    // original existed and was empty.
    prefs::saveFnRemapState(p, std::nullopt);
    EXPECT_TRUE(prefs::fnRemapOriginalWasUnset(p));
    EXPECT_EQ(p.array(keys::fnRemapOriginal), PreferenceArray{});
    EXPECT_EQ(prefs::savedFnRemapOriginal(p), std::nullopt);

    // All three keys go together. Were the flag left behind, a later read could report a state
    // that is no longer saved.
    prefs::clearFnRemapState(p);
    EXPECT_FALSE(p.object(keys::fnRemapApplied));
    EXPECT_FALSE(p.object(keys::fnRemapOriginal));
    EXPECT_FALSE(p.object(keys::fnRemapOriginalWasUnset));
}

TEST(PreferenceKeys, SavedFnRemapOriginalNeedsDictionariesOfNumbers) {
    InMemoryPreferences p;
    // A whole real number is accepted as an integer, so 4.0 reads as 4, and negative numbers are
    // kept.
    p.set(keys::fnRemapOriginal, PreferenceArray{PreferenceDictionary{{"src", 4.0}, {"dst", -3}}});
    EXPECT_EQ(prefs::savedFnRemapOriginal(p),
              (std::vector<prefs::KeyMappingFields>{{{"src", 4}, {"dst", -3}}}));
    // One entry that is not a dictionary makes the whole list count as unset, so a partial mapping
    // is never returned.
    p.set(keys::fnRemapOriginal, PreferenceArray{PreferenceDictionary{{"src", 4}}, "entry"});
    EXPECT_EQ(prefs::savedFnRemapOriginal(p), std::vector<prefs::KeyMappingFields>{});
    p.set(keys::fnRemapOriginal, PreferenceArray{PreferenceDictionary{{"src", "4"}}});
    EXPECT_EQ(prefs::savedFnRemapOriginal(p), std::vector<prefs::KeyMappingFields>{});
    // 1e300 is far beyond any 64-bit integer, and converting it would be undefined behaviour in
    // C++, so the range has to be checked first.
    p.set(keys::fnRemapOriginal, PreferenceArray{PreferenceDictionary{{"src", 1e300}}});
    EXPECT_EQ(prefs::savedFnRemapOriginal(p), std::vector<prefs::KeyMappingFields>{});
}

TEST(PreferenceKeys, DocumentsAreJsonObjectsStoredAsData) {
    using State = prefs::StoredDocument::State;
    struct Case {
        const char* name;
        PreferenceValue stored;
        State expected;
    };
    // The two failures are kept apart. A value that is not data counts as absent, even when its
    // text would be a valid document; data that is not JSON, or is JSON but no object, is
    // undecodable.
    const Case cases[] = {
        {"string", "{\"uid\":\"mic\"}", State::absent},
        {"dictionary", PreferenceDictionary{{"uid", "mic"}}, State::absent},
        {"not JSON", PreferenceData{"{uid"}, State::undecodable},
        {"not an object", PreferenceData{"[1]"}, State::undecodable},
        {"object", PreferenceData{"{\"uid\":\"mic\",\"name\":\"USB\"}"}, State::present},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryPreferences p;
        p.set(keys::microphonePreferred, c.stored);
        EXPECT_EQ(prefs::readDocument(p, keys::microphonePreferred).state, c.expected);
    }

    InMemoryPreferences p;
    // The text is compact and keeps the order in which the fields are given: sorting would have
    // put "keyName" before "modifiers".
    prefs::writeDocument(p, keys::dictationShortcut, Json{{"keyCode", 49}, {"modifiers", 1048576}, {"keyName", "Space"}});
    EXPECT_EQ(p.data(keys::dictationShortcut),
              (PreferenceData{R"({"keyCode":49,"modifiers":1048576,"keyName":"Space"})"}));
    auto document = prefs::readDocument(p, keys::dictationShortcut);
    ASSERT_EQ(document.state, State::present);
    EXPECT_EQ(document.object["keyName"], "Space");
    // An array is valid JSON but not an object, so the writer refuses what the reader would later
    // call undecodable.
    EXPECT_THROW(prefs::writeDocument(p, keys::dictationShortcut, Json::array()), std::invalid_argument);
}

TEST(PreferenceKeys, AWrongTypeCountsAsUnsetAndIsToldOncePerValue) {
    // Each reader kind, a value of another type, and what the reader gives.
    struct Case {
        const char* reader;
        std::string_view key;
        PreferenceValue wrong;
        // A second unusable value, different from the first, to show that the warning is tied to
        // the value and not just to the key.
        PreferenceValue otherWrong;
        // Takes the store as non-const because one of the readers below removes a key first. All
        // results are turned into text so that one table can hold every kind.
        std::function<std::string(Preferences&)> read;
        std::string expected;
    };
    const auto text = [](bool value) { return std::string(value ? "true" : "false"); };
    const std::vector<Case> cases = {
        {"strict Boolean", keys::livePreviewEnabled, "yes", 1,
         [&](Preferences& p) { return text(prefs::livePreviewEnabled(p)); }, "false"},
        {"Boolean, default true", keys::soundsEnabled, 0, "no",
         [&](Preferences& p) { return text(prefs::soundsEnabled(p)); }, "true"},
        {"enumeration", keys::recordingMode, true, 2.5, [](Preferences& p) { return prefs::recordingMode(p); },
         "hold"},
        {"level with its legacy switch", keys::cleanupEnabled, "off", 0,
         [](Preferences& p) { return prefs::cleanupLevel(p); }, "basic"},
        {"JSON document", keys::dictationShortcut, "{\"keyCode\":49}", PreferenceArray{},
         [](Preferences& p) {
             // The state is compared through its number, since the table holds strings only.
             return std::to_string(static_cast<int>(prefs::readDocument(p, keys::dictationShortcut).state));
         },
         std::to_string(static_cast<int>(prefs::StoredDocument::State::absent))},
        {"string", keys::textFontFamily, 12, false, [](Preferences& p) { return prefs::textFontFamily(p); }, ""},
        {"string array", keys::chunkedPasteApps, "kitty", PreferenceArray{"kitty", 3},
         [](Preferences& p) { return std::to_string(prefs::chunkedPasteApps(p).size()); }, "0"},
        {"dictionary", keys::textFontRoleFamilies, PreferenceArray{"Serif"}, "Serif",
         [](Preferences& p) { return std::to_string(prefs::textFontRoleFamilies(p).size()); }, "0"},
        {"legacy integer", keys::hiFiPillSize, "2", 2.0, [](Preferences& p) {
             // The previous read has stored a size under the new key. Left there, it would win and
             // the older value would not be looked at again.
             p.remove(keys::pillSize);
             return prefs::pillSize(p);
         },
         "automatic"},
        {"array of dictionaries", keys::fnRemapOriginal, PreferenceDictionary{{"src", 4}},
         PreferenceArray{PreferenceDictionary{{"src", "4"}}},
         [](Preferences& p) { return std::to_string(prefs::savedFnRemapOriginal(p)->size()); }, "0"},
        {"real number", keys::soundsEnabled, "loud", true,
         [](Preferences& p) { return std::to_string(p.real(keys::soundsEnabled).value_or(-1)); },
         std::to_string(-1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        InMemoryPreferences p;
        LogCapture logs;
        // Counts only warnings about this row's key, matched by the beginning and the end of the
        // message. The part between them is left open, as it differs with the value.
        const auto told = [&] {
            std::size_t count = 0;
            for (const LogLine& line : logs.lines()) {
                bool names = line.message.find("preference \"" + std::string(c.key) + "\" holds ") == 0 &&
                             line.message.ends_with("it counts as unset and the default applies");
                if (line.category == "preferences" && line.level == spdlog::level::warn && names) ++count;
            }
            return count;
        };
        p.set(c.key, c.wrong);
        for (int read = 0; read < 3; ++read) {
            // The legacy size is removed by its migration: put it back for each read.
            if (c.key == keys::hiFiPillSize) p.set(c.key, c.wrong);
            EXPECT_EQ(c.read(p), c.expected);
        }
        // Three reads of one wrong value give a single warning. For the older size key this holds
        // although the value was removed and set again between reads, so setting the same value
        // anew does not bring a second warning.
        EXPECT_EQ(told(), 1u);
        p.set(c.key, c.otherWrong);
        EXPECT_EQ(c.read(p), c.expected);
        EXPECT_EQ(c.read(p), c.expected);
        // The other wrong value adds exactly one warning to the first, and the second read of it
        // adds none.
        EXPECT_EQ(told(), 2u);
    }
}
