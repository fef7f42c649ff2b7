/*
 * Turns raw stored preferences into checked values and back. Readers take a typed value from the
 * store, test it against a case list, a role list or an element type, and put a default in place
 * of whatever fails, leaving the bad value stored. Writers that take an enumeration value, a
 * document or a font role check it before touching the store and throw on a bad one. Nothing is
 * cached here: state lives in the Preferences object passed in. Settings spread over several keys,
 * such as the remap state and the fonts, are kept consistent by their own functions.
 */
#include "Support/Preferences/PreferenceKeys.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Support/Text/TextHelpers.hpp"

namespace quillbox::prefs {

namespace {

std::string trim(std::string_view text) { return std::string(text::trimWhiteSpace(text)); }

}  // namespace

// An empty optional from storedBool() stands for both a missing key and another type, so
// value_or() settles both cases at once.
bool strictBool(const Preferences& preferences, std::string_view key) {
    return preferences.storedBool(key).value_or(false);
}

bool boolDefaultTrue(const Preferences& preferences, std::string_view key) {
    return preferences.storedBool(key).value_or(true);
}

bool Enumeration::contains(std::string_view raw) const {
    return std::find(cases.begin(), cases.end(), raw) != cases.end();
}

std::string read(const Preferences& preferences, const Enumeration& enumeration) {
    auto stored = preferences.string(enumeration.key);
    if (stored && enumeration.contains(*stored)) return *stored;
    return std::string(enumeration.fallback);
}

void write(Preferences& preferences, const Enumeration& enumeration, std::string_view raw) {
    if (!enumeration.contains(raw))
        throw std::invalid_argument("\"" + std::string(raw) + "\" is not a value of " + std::string(enumeration.key));
    preferences.set(enumeration.key, raw);
}

StoredDocument readDocument(const Preferences& preferences, std::string_view key) {
    auto data = preferences.data(key);
    // A default StoredDocument has state absent, so a caller can tell "nothing saved" from "saved
    // but unreadable".
    if (!data) return {};
    try {
        // The documents' readers walk them recursively.
        Json object = parseJson(data->bytes, maxUserJsonDepth);
        // Valid JSON of another kind, such as [1], parses without an exception and has to be
        // turned away here.
        if (!object.is_object()) return {StoredDocument::State::undecodable, {}};
        return {StoredDocument::State::present, std::move(object)};
    } catch (const JsonError&) {
        return {StoredDocument::State::undecodable, {}};
    }
}

void writeDocument(Preferences& preferences, std::string_view key, const Json& object) {
    if (!object.is_object()) throw std::invalid_argument(std::string(key) + " must hold a JSON object");
    preferences.set(key, PreferenceData{dumpJson(object)});
}

namespace {

// A number of a key-mapping entry, as a signed 64-bit integer.
std::optional<std::int64_t> mappingNumber(const PreferenceValue& value) {
    // Each get() matches exactly one stored type, so a boolean is not taken as 0 or 1 and ends up
    // as no number.
    if (auto integer = value.get<std::int64_t>()) return *integer;
    if (auto real = value.get<double>()) {
        // Truncation goes towards zero: 2.9 gives 2 and -2.9 gives -2. It comes before the range
        // test, so the test sees the very value that is cast.
        double truncated = std::trunc(*real);
        // -2^63 is exact in a double; 2^63 is the first value out of range.
        if (std::isfinite(truncated) && truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)
            return static_cast<std::int64_t>(truncated);
    }
    return std::nullopt;
}

}  // namespace

void saveFnRemapState(Preferences& p, const std::optional<std::vector<KeyMappingFields>>& original) {
    p.set(keys::fnRemapApplied, true);
    // The flag separates an original that was unset from one that was an empty list, since both
    // store an empty array below.
    p.set(keys::fnRemapOriginalWasUnset, !original.has_value());
    PreferenceArray entries;
    if (original) {
        for (const auto& fields : *original) {
            PreferenceDictionary entry;
            for (const auto& [name, number] : fields) entry.emplace(name, number);
            entries.emplace_back(std::move(entry));
        }
    }
    p.set(keys::fnRemapOriginal, std::move(entries));
}

std::optional<std::vector<KeyMappingFields>> savedFnRemapOriginal(const Preferences& p) {
    if (fnRemapOriginalWasUnset(p)) return std::nullopt;
    std::vector<KeyMappingFields> entries;
    auto stored = p.array(keys::fnRemapOriginal);
    // An empty list, not nullopt: nullopt would tell the caller that the mapping had been unset.
    if (!stored) return entries;
    // One bad element discards the whole list, including entries already converted, so a caller
    // never gets part of a mapping.
    const auto unusable = [&] {
        p.warnWrongType(keys::fnRemapOriginal, *stored, "an array of dictionaries of numbers");
        return std::vector<KeyMappingFields>{};
    };
    for (const auto& element : *stored) {
        auto dictionary = element.get<PreferenceDictionary>();
        if (!dictionary) return unusable();
        KeyMappingFields fields;
        for (const auto& [name, value] : *dictionary) {
            auto number = mappingNumber(value);
            if (!number) return unusable();
            fields.emplace(name, *number);
        }
        entries.push_back(std::move(fields));
    }
    return entries;
}

void clearFnRemapState(Preferences& p) {
    p.remove(keys::fnRemapApplied);
    p.remove(keys::fnRemapOriginal);
    p.remove(keys::fnRemapOriginalWasUnset);
    p.remove(keys::fnRemapOwner);
}

std::string cleanupLevel(const Preferences& p) {
    // read() would not do here: it returns "basic" for a missing level, and the legacy switch
    // would never be consulted.
    if (auto stored = p.string(keys::cleanupLevel); stored && enumerations::cleanupLevel.contains(*stored))
        return *stored;
    const std::optional<bool> legacy = p.storedBool(keys::cleanupEnabled);
    if (!legacy) return std::string(enumerations::cleanupLevel.fallback);
    return *legacy ? "light" : "off";
}

std::vector<std::string> chunkedPasteApps(const Preferences& p) {
    std::vector<std::string> identifiers;
    auto stored = p.array(keys::chunkedPasteApps);
    if (!stored) return identifiers;
    for (const auto& element : *stored) {
        auto identifier = element.get<std::string>();
        if (!identifier) {
            p.warnWrongType(keys::chunkedPasteApps, *stored, "an array of text");
            // Returns a fresh empty list, dropping the identifiers gathered before the bad
            // element.
            return {};
        }
        identifiers.push_back(*identifier);
    }
    return identifiers;
}

void setChunkedPasteApps(Preferences& p, std::vector<std::string> identifiers) {
    // std::unique only drops equal neighbours, so the sort must come first: b, a, b becomes a, b,
    // b and then a, b.
    std::sort(identifiers.begin(), identifiers.end());
    identifiers.erase(std::unique(identifiers.begin(), identifiers.end()), identifiers.end());
    PreferenceArray array(identifiers.begin(), identifiers.end());
    p.set(keys::chunkedPasteApps, std::move(array));
}

std::string pillSize(Preferences& p) {
    // object() is asked for presence only, so a legacy value that integer() cannot read is still
    // migrated, as "automatic", and removed.
    if (p.object(keys::hiFiPillSize)) {
        if (!p.object(keys::pillSize)) {
            auto number = p.integer(keys::hiFiPillSize);
            std::string_view size = !number ? "automatic" : *number == 1 ? "standard" : *number == 2 ? "large"
                                                                                                     : "automatic";
            p.set(keys::pillSize, size);
        }
        // Outside the inner test, so the legacy key goes in both cases and later calls skip the
        // migration.
        p.remove(keys::hiFiPillSize);
    }
    return read(p, enumerations::pillSize);
}

void setPillSize(Preferences& p, std::string_view raw) {
    // Checked before the removal, so a rejected value leaves both keys as they were.
    if (!enumerations::pillSize.contains(raw))
        throw std::invalid_argument("\"" + std::string(raw) + "\" is not a value of pillSize");
    p.remove(keys::hiFiPillSize);
    p.set(keys::pillSize, raw);
}

std::string textFont(const Preferences& p) {
    std::string choice = read(p, enumerations::textFont);
    // Only the result changes; "custom" stays stored and takes effect again once a family that is
    // not blank is saved.
    if (choice == "custom" && trim(textFontFamily(p)).empty()) return "systema";
    return choice;
}

std::string textFontFamily(const Preferences& p) { return p.string(keys::textFontFamily).value_or(""); }

void setTextFont(Preferences& p, std::string_view choice, std::string_view family) {
    // Goes first because it throws for an unknown choice, which then leaves the stored family
    // alone.
    write(p, enumerations::textFont, choice);
    if (choice == "custom") p.set(keys::textFontFamily, family);
}

void resetTextFonts(Preferences& p) {
    p.remove(keys::textFontOverridesEnabled);
    p.remove(keys::textFontRoleFamilies);
    p.set(keys::textFont, "systema");
}

std::map<std::string, std::string, std::less<>> textFontRoleFamilies(const Preferences& p) {
    std::map<std::string, std::string, std::less<>> families;
    auto stored = p.dictionary(keys::textFontRoleFamilies);
    if (!stored) return families;
    // Walking the known roles rather than the stored entries leaves foreign keys out. A bad value
    // costs only its own role, unlike the array readers above, which give up the whole list.
    for (std::string_view role : textFontRoles) {
        auto found = stored->find(role);
        if (found == stored->end()) continue;
        auto family = found->second.get<std::string>();
        if (!family) {
            p.warnWrongType(keys::textFontRoleFamilies, *stored, "a dictionary of text");
            continue;
        }
        std::string trimmed = trim(*family);
        if (!trimmed.empty()) families.emplace(role, std::move(trimmed));
    }
    return families;
}

void setTextFontRoleFamily(Preferences& p, std::string_view role, std::optional<std::string_view> family) {
    if (std::find(std::begin(textFontRoles), std::end(textFontRoles), role) == std::end(textFontRoles))
        throw std::invalid_argument("\"" + std::string(role) + "\" is not a font role");
    // Starts from the stored dictionary, because set() below replaces the whole value and the
    // other roles would be lost.
    PreferenceDictionary families = p.dictionary(keys::textFontRoleFamilies).value_or(PreferenceDictionary{});
    std::string trimmed = family ? trim(*family) : std::string();
    if (trimmed.empty()) {
        // Removing the last role leaves an empty dictionary stored, not a missing key.
        if (auto found = families.find(role); found != families.end()) families.erase(found);
    } else {
        families.insert_or_assign(std::string(role), PreferenceValue(trimmed));
    }
    p.set(keys::textFontRoleFamilies, std::move(families));
}

}  // namespace quillbox::prefs
