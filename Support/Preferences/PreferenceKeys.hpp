#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Json/Json.hpp"
#include "Support/Preferences/Preferences.hpp"

// The application's keys: every persistent user setting, how it is encoded and
// what a missing or unreadable value gives. Components read and write their
// keys through the functions here, which supply the defaults (none are
// registered with the store). Enumerations are read as their raw values; the
// component that owns the type wraps them. Readers never fail. Every reader
// reads through the typed reads of Preferences, so a value of the wrong type
// counts as unset, with one warning line naming the key.

namespace quillbox::prefs {

namespace keys {
// Input and the Fn remap.
inline constexpr std::string_view recordingMode = "recordingMode";                      // enumeration
inline constexpr std::string_view dictationShortcut = "dictationShortcut";              // JSON document
inline constexpr std::string_view remapFnKey = "remapFnKey";                            // Bool, default true
inline constexpr std::string_view fnRemapApplied = "FnRemapApplied";                    // Bool, strict
inline constexpr std::string_view fnRemapOriginal = "FnRemapOriginal";                  // array of dictionaries
inline constexpr std::string_view fnRemapOriginalWasUnset = "FnRemapOriginalWasUnset";  // Bool, strict
inline constexpr std::string_view fnRemapOwner = "FnRemapOwner";                        // String
// Application shell.
inline constexpr std::string_view automationEnabled = "automationEnabled";          // Bool, strict; never written
inline constexpr std::string_view setupPresented = "SetupPresented";                // Bool, strict
inline constexpr std::string_view accessibilityPrompted = "AccessibilityPrompted";  // Bool, strict
// Cleanup.
inline constexpr std::string_view cleanupLevel = "cleanupLevel";                          // enumeration
inline constexpr std::string_view cleanupEnabled = "cleanupEnabled";                      // legacy Bool; read only
inline constexpr std::string_view cleanupFillers = "cleanupFillers";                      // Bool, default true
inline constexpr std::string_view cleanupSpokenCommands = "cleanupSpokenCommands";        // Bool, default true
inline constexpr std::string_view cleanupNumbers = "cleanupNumbers";                      // Bool, default true
inline constexpr std::string_view cleanupCapitalisation = "cleanupCapitalisation";        // enumeration
inline constexpr std::string_view cleanupEndingPunctuation = "cleanupEndingPunctuation";  // enumeration
inline constexpr std::string_view cleanupAppStyles = "cleanupAppStyles";                  // JSON document
inline constexpr std::string_view styleContexts = "styleContexts";                        // JSON document
// Dictation.
inline constexpr std::string_view boostSavedWordsWhileRecognising = "boostSavedWordsWhileRecognising";  // strict
inline constexpr std::string_view useEditorCodeNames = "useEditorCodeNames";                            // strict
inline constexpr std::string_view livePreviewEnabled = "livePreviewEnabled";                            // strict
inline constexpr std::string_view learnFromCorrections = "learnFromCorrections";  // Bool, default true
inline constexpr std::string_view chunkedPasteApps = "chunkedPasteApps";          // string array
// Sound and audio.
inline constexpr std::string_view soundsEnabled = "soundsEnabled";              // Bool, default true
inline constexpr std::string_view quietOtherAudio = "quietOtherAudio";          // Bool, default true
inline constexpr std::string_view microphonePriority = "microphone.priority";    // JSON document
inline constexpr std::string_view microphonePreferred = "microphone.preferred";  // JSON document
inline constexpr std::string_view audioRetentionAge = "audioRetentionAge";      // enumeration
inline constexpr std::string_view audioRetentionSize = "audioRetentionSize";    // enumeration
// Recording overlay.
inline constexpr std::string_view pillSkin = "pillSkin";                    // enumeration
inline constexpr std::string_view pillSize = "pillSize";                    // enumeration
inline constexpr std::string_view hiFiPillSize = "hiFiPillSize";            // legacy integer; migrated
inline constexpr std::string_view pillReadoutColour = "pillReadoutColour";  // enumeration
inline constexpr std::string_view wallpaperPath = "wallpaperPath";          // string: the desktop picture without GNOME's setting
// Display options.
inline constexpr std::string_view reduceMotion = "reduceMotion";  // Bool, strict; never written
// Typography.
inline constexpr std::string_view textFont = "textFont";                                  // enumeration
inline constexpr std::string_view textFontFamily = "textFontFamily";                      // string
inline constexpr std::string_view textFontOverridesEnabled = "textFontOverridesEnabled";  // Bool, strict
inline constexpr std::string_view textFontRoleFamilies = "textFontRoleFamilies";          // dictionary
// Settings window.
inline constexpr std::string_view settingsAdvancedOptions = "settingsAdvancedOptions";  // Bool, strict
}  // namespace keys

// --- Encodings -------------------------------------------------------------

// Bool, strict: true only for a stored true; missing or any other type is false.
bool strictBool(const Preferences& preferences, std::string_view key);
// Bool, default true: false only for a stored false; missing or any other
// type (a string, a number) is true.
bool boolDefaultTrue(const Preferences& preferences, std::string_view key);

// Enumeration: a string holding one case's raw value exactly (case-sensitive);
// any other string, another type or a missing key gives the fallback.
struct Enumeration {
    std::string_view key;
    std::span<const std::string_view> cases;
    std::string_view fallback;

    bool contains(std::string_view raw) const;
};
std::string read(const Preferences& preferences, const Enumeration& enumeration);
// Throws std::invalid_argument for a value that is not one of the cases.
void write(Preferences& preferences, const Enumeration& enumeration, std::string_view raw);

namespace enumerations {
inline constexpr std::string_view recordingModeCases[] = {"hold", "toggle"};
inline constexpr Enumeration recordingMode{keys::recordingMode, recordingModeCases, "hold"};
// A missing or unknown level falls back on the legacy switch: see
// cleanupLevel(). Without either the level is the rule-based one, the
// level whose cleanup runs on Linux.
inline constexpr std::string_view cleanupLevelCases[] = {"off", "basic", "light", "medium"};
inline constexpr Enumeration cleanupLevel{keys::cleanupLevel, cleanupLevelCases, "basic"};
inline constexpr std::string_view cleanupCapitalisationCases[] = {"sentence", "lowercase"};
inline constexpr Enumeration cleanupCapitalisation{keys::cleanupCapitalisation, cleanupCapitalisationCases,
                                                   "sentence"};
inline constexpr std::string_view cleanupEndingPunctuationCases[] = {"keep", "dropFinalFullStop"};
inline constexpr Enumeration cleanupEndingPunctuation{keys::cleanupEndingPunctuation,
                                                      cleanupEndingPunctuationCases, "keep"};
inline constexpr std::string_view audioRetentionAgeCases[] = {"days14", "days30", "days90", "noAgeLimit"};
inline constexpr Enumeration audioRetentionAge{keys::audioRetentionAge, audioRetentionAgeCases, "days90"};
inline constexpr std::string_view audioRetentionSizeCases[] = {"gb2", "gb10"};
inline constexpr Enumeration audioRetentionSize{keys::audioRetentionSize, audioRetentionSizeCases, "gb2"};
inline constexpr std::string_view pillSkinCases[] = {"classic", "glass", "matrix", "minimal", "hifi"};
inline constexpr Enumeration pillSkin{keys::pillSkin, pillSkinCases, "classic"};
inline constexpr std::string_view pillSizeCases[] = {"automatic", "standard", "large"};
inline constexpr Enumeration pillSize{keys::pillSize, pillSizeCases, "automatic"};
inline constexpr std::string_view pillReadoutColourCases[] = {"amber", "coolWhite", "red"};
inline constexpr Enumeration pillReadoutColour{keys::pillReadoutColour, pillReadoutColourCases, "amber"};
// "custom" without a usable family reads as "systema": see textFont().
inline constexpr std::string_view textFontCases[] = {"systema", "system", "rounded", "serif", "mono", "custom"};
inline constexpr Enumeration textFont{keys::textFont, textFontCases, "systema"};
}  // namespace enumerations

// JSON document: a data value holding the UTF-8 JSON of an object, written
// whole (compact) on every save. The owner of the document decides what each
// state means for it.
struct StoredDocument {
    enum class State {
        absent,       // no value under the key, or a value of another type (which is warned about)
        undecodable,  // data that is not JSON or nests deeper than 64 levels, or JSON that is not an object
        present,
    };
    State state = State::absent;
    Json object;  // the document when present
};
StoredDocument readDocument(const Preferences& preferences, std::string_view key);
// Throws std::invalid_argument when the JSON is not an object, JsonError when
// it holds a number that is not finite.
void writeDocument(Preferences& preferences, std::string_view key, const Json& object);

// --- Readers and writers of each key -----------------------------------------

// Input.
inline std::string recordingMode(const Preferences& p) { return read(p, enumerations::recordingMode); }
inline void setRecordingMode(Preferences& p, std::string_view raw) { write(p, enumerations::recordingMode, raw); }
inline bool remapFnKey(const Preferences& p) { return boolDefaultTrue(p, keys::remapFnKey); }
inline void setRemapFnKey(Preferences& p, bool on) { p.set(keys::remapFnKey, on); }

// The Fn remap's saved state. A key-mapping entry is a dictionary of integer
// values keyed by the mapping's field names.
using KeyMappingFields = std::map<std::string, std::int64_t, std::less<>>;
inline bool fnRemapApplied(const Preferences& p) { return strictBool(p, keys::fnRemapApplied); }
inline bool fnRemapOriginalWasUnset(const Preferences& p) { return strictBool(p, keys::fnRemapOriginalWasUnset); }
// Records an applied remap, in this order: "FnRemapApplied" true,
// "FnRemapOriginalWasUnset" (true for an original of none) and
// "FnRemapOriginal" (the entries; an empty array for none).
void saveFnRemapState(Preferences& p, const std::optional<std::vector<KeyMappingFields>>& original);
// The saved original mapping: none (an unset mapping) when
// "FnRemapOriginalWasUnset" is true; otherwise the entries of
// "FnRemapOriginal", each number read as a signed 64-bit integer. A missing
// array, or one whose elements are not all dictionaries of numbers, gives an
// empty list.
std::optional<std::vector<KeyMappingFields>> savedFnRemapOriginal(const Preferences& p);
// The process that applied the remap, in the form of RemapOwner (written
// by the remap after the state above); none when unset or not a string.
inline std::optional<std::string> fnRemapOwner(const Preferences& p) { return p.string(keys::fnRemapOwner); }
inline void setFnRemapOwner(Preferences& p, const std::string& owner) { p.set(keys::fnRemapOwner, owner); }
// Removes the keys of the remap state together, the owner with them.
void clearFnRemapState(Preferences& p);

// Application shell.
inline bool automationEnabled(const Preferences& p) { return strictBool(p, keys::automationEnabled); }
inline bool setupPresented(const Preferences& p) { return strictBool(p, keys::setupPresented); }
inline void setSetupPresented(Preferences& p, bool value) { p.set(keys::setupPresented, value); }
inline bool accessibilityPrompted(const Preferences& p) { return strictBool(p, keys::accessibilityPrompted); }
inline void setAccessibilityPrompted(Preferences& p, bool value) { p.set(keys::accessibilityPrompted, value); }

// Cleanup. The level is the one stored in "cleanupLevel" when that holds a
// case; otherwise the legacy "cleanupEnabled" decides: a stored false gives
// "off", a stored true "light" (what it switched on), anything else
// (missing, another type) the default "basic". The legacy key is never
// written nor removed.
std::string cleanupLevel(const Preferences& p);
inline void setCleanupLevel(Preferences& p, std::string_view raw) { write(p, enumerations::cleanupLevel, raw); }
inline bool cleanupFillers(const Preferences& p) { return boolDefaultTrue(p, keys::cleanupFillers); }
inline void setCleanupFillers(Preferences& p, bool on) { p.set(keys::cleanupFillers, on); }
inline bool cleanupSpokenCommands(const Preferences& p) { return boolDefaultTrue(p, keys::cleanupSpokenCommands); }
inline void setCleanupSpokenCommands(Preferences& p, bool on) { p.set(keys::cleanupSpokenCommands, on); }
inline bool cleanupNumbers(const Preferences& p) { return boolDefaultTrue(p, keys::cleanupNumbers); }
inline void setCleanupNumbers(Preferences& p, bool on) { p.set(keys::cleanupNumbers, on); }
inline std::string cleanupCapitalisation(const Preferences& p) {
    return read(p, enumerations::cleanupCapitalisation);
}
inline void setCleanupCapitalisation(Preferences& p, std::string_view raw) {
    write(p, enumerations::cleanupCapitalisation, raw);
}
inline std::string cleanupEndingPunctuation(const Preferences& p) {
    return read(p, enumerations::cleanupEndingPunctuation);
}
inline void setCleanupEndingPunctuation(Preferences& p, std::string_view raw) {
    write(p, enumerations::cleanupEndingPunctuation, raw);
}

// Dictation.
inline bool boostSavedWordsWhileRecognising(const Preferences& p) {
    return strictBool(p, keys::boostSavedWordsWhileRecognising);
}
inline void setBoostSavedWordsWhileRecognising(Preferences& p, bool on) {
    p.set(keys::boostSavedWordsWhileRecognising, on);
}
inline bool useEditorCodeNames(const Preferences& p) { return strictBool(p, keys::useEditorCodeNames); }
inline void setUseEditorCodeNames(Preferences& p, bool on) { p.set(keys::useEditorCodeNames, on); }
inline bool livePreviewEnabled(const Preferences& p) { return strictBool(p, keys::livePreviewEnabled); }
inline void setLivePreviewEnabled(Preferences& p, bool on) { p.set(keys::livePreviewEnabled, on); }
inline bool learnFromCorrections(const Preferences& p) { return boolDefaultTrue(p, keys::learnFromCorrections); }
inline void setLearnFromCorrections(Preferences& p, bool on) { p.set(keys::learnFromCorrections, on); }
// The stored identifiers; empty when the value is missing, not an array, or
// holds anything but strings. Which identifiers count is the paste settings'
// concern.
std::vector<std::string> chunkedPasteApps(const Preferences& p);
// Writes the identifiers sorted ascending without duplicates.
void setChunkedPasteApps(Preferences& p, std::vector<std::string> identifiers);

// Sound and audio.
inline bool soundsEnabled(const Preferences& p) { return boolDefaultTrue(p, keys::soundsEnabled); }
inline void setSoundsEnabled(Preferences& p, bool on) { p.set(keys::soundsEnabled, on); }
inline bool quietOtherAudio(const Preferences& p) { return boolDefaultTrue(p, keys::quietOtherAudio); }
inline void setQuietOtherAudio(Preferences& p, bool on) { p.set(keys::quietOtherAudio, on); }
inline std::string audioRetentionAge(const Preferences& p) { return read(p, enumerations::audioRetentionAge); }
inline void setAudioRetentionAge(Preferences& p, std::string_view raw) {
    write(p, enumerations::audioRetentionAge, raw);
}
inline std::string audioRetentionSize(const Preferences& p) { return read(p, enumerations::audioRetentionSize); }
inline void setAudioRetentionSize(Preferences& p, std::string_view raw) {
    write(p, enumerations::audioRetentionSize, raw);
}

// Recording overlay.
inline std::string pillSkin(const Preferences& p) { return read(p, enumerations::pillSkin); }
inline void setPillSkin(Preferences& p, std::string_view raw) { write(p, enumerations::pillSkin, raw); }
// Runs the legacy migration first: a present "hiFiPillSize" fills an absent
// "pillSize" (1 "standard", 2 "large", anything else "automatic") and is then
// removed, also when "pillSize" was present (which then wins).
std::string pillSize(Preferences& p);
// Removes "hiFiPillSize", then writes "pillSize".
void setPillSize(Preferences& p, std::string_view raw);
inline std::string pillReadoutColour(const Preferences& p) { return read(p, enumerations::pillReadoutColour); }
inline void setPillReadoutColour(Preferences& p, std::string_view raw) {
    write(p, enumerations::pillReadoutColour, raw);
}

// Display options. Reduce Motion where the desktop has no setting of its own.
inline bool reduceMotion(const Preferences& p) { return strictBool(p, keys::reduceMotion); }

// Typography. textFont() gives "custom" only when "textFontFamily" holds a
// family that is not blank; a custom choice without one reads as "systema".
std::string textFont(const Preferences& p);
// The stored family; empty when missing or not a string.
std::string textFontFamily(const Preferences& p);
// Writes "textFont"; for "custom" also writes the family to "textFontFamily"
// (other choices leave that key as it is).
void setTextFont(Preferences& p, std::string_view choice, std::string_view family = {});
// Removes "textFontOverridesEnabled" and "textFontRoleFamilies" and writes
// "systema" to "textFont" ("textFontFamily" stays).
void resetTextFonts(Preferences& p);
inline bool textFontOverridesEnabled(const Preferences& p) { return strictBool(p, keys::textFontOverridesEnabled); }
inline void setTextFontOverridesEnabled(Preferences& p, bool on) { p.set(keys::textFontOverridesEnabled, on); }
inline constexpr std::string_view textFontRoles[] = {"heading", "body", "readout"};
// The override family of each role, trimmed of white space and line breaks;
// other keys, non-string values and blank families are left out.
std::map<std::string, std::string, std::less<>> textFontRoleFamilies(const Preferences& p);
// Stores the trimmed family under the role, or removes the role for none or a
// blank family; the rest of the stored dictionary is kept. Throws
// std::invalid_argument for a role that is not one of textFontRoles.
void setTextFontRoleFamily(Preferences& p, std::string_view role, std::optional<std::string_view> family);

// Settings window.
inline bool settingsAdvancedOptions(const Preferences& p) { return strictBool(p, keys::settingsAdvancedOptions); }
inline void setSettingsAdvancedOptions(Preferences& p, bool on) { p.set(keys::settingsAdvancedOptions, on); }

}  // namespace quillbox::prefs
