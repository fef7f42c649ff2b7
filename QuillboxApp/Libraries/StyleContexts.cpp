/*
 * Decides which style context an app or web site belongs to, and which tone and cleanup level that
 * context uses. Built-in member tables are fixed in code; configs holds just the user's
 * differences from them: entries removed, apps and sites added, and a tone or level chosen.
 * Lookups combine the two through members(), while each edit copies a config, changes it and hands
 * it to writeBack. Edits stay in memory until save writes them to the preferences, from which read
 * and load rebuild the object.
 */
#include "QuillboxApp/Libraries/StyleContexts.hpp"

#include <algorithm>
#include <array>

#include "Support/Json/Json.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "QuillboxApp/Libraries/AppCleanupStyles.hpp"

namespace quillbox {

namespace {

// Must list each enumerator: fromRawValue, allCases and contextsSettingLevel walk this array, so a
// context left out could not be read back from the preferences.
constexpr std::array<StyleContextID, 4> allContextIDs = {StyleContextID::personal, StyleContextID::work,
                                                         StyleContextID::email, StyleContextID::other};
// The contexts that have members, in lookup order.
constexpr std::array<StyleContextID, 3> memberContexts = {StyleContextID::personal, StyleContextID::work,
                                                          StyleContextID::email};

StyleMember builtInApp(std::string name, std::vector<std::string> keys) {
    return {StyleMember::Kind::app, std::move(name), std::move(keys), true};
}
StyleMember builtInSite(std::string domain) { return {StyleMember::Kind::site, domain, {domain}, true}; }

bool contains(const std::vector<std::string>& list, std::string_view value) {
    for (const std::string& item : list) {
        if (item == value) return true;
    }
    return false;
}

bool endsWithSubdomainOf(std::string_view host, std::string_view domain) {
    return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// A decoding failure of the stored document, and why.
struct Undecodable {
    // The default serves the throws of Undecodable{} for values of the wrong type. The view points
    // at string literals, so it stays valid while the exception travels to read, which turns it
    // into Unreadable.
    std::string_view reason = "a context holds a value that cannot be read";
};

const Json& required(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end()) throw Undecodable{"a required member is missing"};
    return *found;
}

std::string stringValue(const Json& value) {
    if (!value.is_string()) throw Undecodable{};
    return value.get<std::string>();
}

// A missing member and a null both mean "not set"; any other value that is not a string spoils the
// document.
std::optional<std::string> optionalText(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return stringValue(*found);
}

std::vector<std::string> stringList(const Json& value) {
    if (!value.is_array()) throw Undecodable{};
    std::vector<std::string> list;
    for (const Json& item : value) list.push_back(stringValue(item));
    return list;
}

// Accepts 1 and 1.0. Another number returns false, so read can name the version as the reason,
// while a value that is no number throws the general reason.
bool isFormatOne(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>() == 1;
    if (value.is_number_float()) return value.get<double>() == 1.0;
    throw Undecodable{};
}

// Tone and level stay as the stored strings, without a check that the name is known; tone() and
// level() interpret them later. An unknown name therefore survives being read and saved again.
StyleContextConfig decodeConfig(const Json& object) {
    if (!object.is_object()) throw Undecodable{};
    StyleContextConfig config;
    config.tone = optionalText(object, "tone");
    config.level = optionalText(object, "level");
    config.removed = stringList(required(object, "removed"));
    const Json& apps = required(object, "apps");
    if (!apps.is_array()) throw Undecodable{};
    for (const Json& app : apps) {
        if (!app.is_object()) throw Undecodable{};
        config.apps.push_back({stringValue(required(app, "bundleID")), stringValue(required(app, "appName"))});
    }
    config.sites = stringList(required(object, "sites"));
    return config;
}

// Writes removed, apps and sites even when they are empty, because decodeConfig requires them;
// tone and level are left out when unset.
Json encodeConfig(const StyleContextConfig& config) {
    Json object = Json::object();
    if (config.tone) object["tone"] = *config.tone;
    if (config.level) object["level"] = *config.level;
    object["removed"] = config.removed;
    Json apps = Json::array();
    for (const StyleContextConfig::AddedApp& app : config.apps) {
        Json entry = Json::object();
        entry["bundleID"] = app.bundleID;
        entry["appName"] = app.appName;
        apps.push_back(std::move(entry));
    }
    object["apps"] = std::move(apps);
    object["sites"] = config.sites;
    return object;
}

void appendOnce(std::vector<std::string>& list, const std::string& value) {
    if (!contains(list, value)) list.push_back(value);
}

}  // namespace

// These strings are the member names under "contexts" in the stored document, so changing one
// makes read skip what was saved under the old name.
std::string_view rawValue(StyleContextID id) {
    switch (id) {
        case StyleContextID::personal: return "personal";
        case StyleContextID::work: return "work";
        case StyleContextID::email: return "email";
        case StyleContextID::other: return "other";
    }
    return "other";
}

template <>
std::optional<StyleContextID> fromRawValue<StyleContextID>(std::string_view raw) {
    for (StyleContextID id : allContextIDs) {
        if (rawValue(id) == raw) return id;
    }
    return std::nullopt;
}

template <>
std::span<const StyleContextID> allCases<StyleContextID>() {
    return allContextIDs;
}

std::optional<StylePreset> defaultTone(StyleContextID id) {
    switch (id) {
        case StyleContextID::personal:
        case StyleContextID::work: return StylePreset::casual;
        case StyleContextID::email: return StylePreset::formal;
        case StyleContextID::other: return std::nullopt;
    }
    return std::nullopt;
}

// The first key identifies the member, so Telegram is "app:ru.keepcoder.Telegram". For a table
// entry this string is what the removed list stores.
std::string StyleMember::id() const {
    std::string id = kind == Kind::app ? "app:" : "site:";
    id += keys.empty() ? name : keys.front();
    return id;
}

// The order of keys matters: an entry's id comes from its first key, and saved removals refer to
// that id. Putting another key first would bring back entries that users had removed. The tables
// are static, so the returned reference stays valid.
const std::vector<StyleMember>& StyleContexts::builtInMembers(StyleContextID id) {
    static const std::vector<StyleMember> personal = {
        builtInApp("Element", {"im.riot.Riot"}),
        builtInApp("WhatsApp", {"net.whatsapp.WhatsApp"}),
        builtInApp("Telegram", {"ru.keepcoder.Telegram", "com.tdesktop.Telegram"}),
        builtInApp("Discord", {"com.hnc.Discord"}),
        builtInApp("Signal", {"org.whispersystems.signal-desktop"}),
    };
    static const std::vector<StyleMember> work = {
        builtInApp("Slack", {"com.tinyspeck.slackmacgap"}),
        builtInApp("Microsoft Teams", {"com.microsoft.teams2", "com.microsoft.teams"}),
        builtInSite("linkedin.com"),
        builtInSite("teams.microsoft.com"),
    };
    static const std::vector<StyleMember> email = {
        builtInApp("Thunderbird", {"org.mozilla.thunderbird"}),
        builtInApp("Outlook", {"com.microsoft.Outlook"}),
        builtInSite("mail.google.com"),
        builtInSite("outlook.live.com"),
    };
    static const std::vector<StyleMember> none;
    switch (id) {
        case StyleContextID::personal: return personal;
        case StyleContextID::work: return work;
        case StyleContextID::email: return email;
        case StyleContextID::other: return none;
    }
    return none;
}

// Nothing stored gives an empty object, which means the built-in tables and default tones apply.
// Throws Unreadable when a stored document cannot be used.
StyleContexts StyleContexts::read(const Preferences& preferences) {
    prefs::StoredDocument stored = prefs::readDocument(preferences, prefs::keys::styleContexts);
    if (stored.state == prefs::StoredDocument::State::absent) return {};
    if (stored.state == prefs::StoredDocument::State::undecodable) throw Unreadable("it is not the JSON of an object");
    StyleContexts contexts;
    try {
        const Json& document = stored.object;
        if (!isFormatOne(required(document, "version"))) throw Undecodable{"its version is not 1"};
        const Json& members = required(document, "contexts");
        if (!members.is_object()) throw Undecodable{"its contexts are not an object"};
        // Decode every configuration first: one that does not decode spoils the document.
        std::vector<std::pair<std::string, StyleContextConfig>> decoded;
        // Names are not looked at yet, so a malformed configuration fails the document even under
        // an unknown context name.
        for (const auto& [name, value] : members.items()) decoded.emplace_back(name, decodeConfig(value));
        for (auto& [name, config] : decoded) {
            std::optional<StyleContextID> id = fromRawValue<StyleContextID>(name);
            // Skipping empty configurations keeps the rule that writeBack also follows: configs
            // holds no empty entry.
            if (!id || config.isEmpty()) continue;
            contexts.configs[*id] = std::move(config);
        }
    } catch (const Undecodable& undecodable) {
        throw Unreadable(std::string(undecodable.reason));
    }
    return contexts;
}

// Falls back to the defaults when the document is unreadable, which looks the same to the caller
// as nothing stored. Use read where the difference matters.
StyleContexts StyleContexts::load(const Preferences& preferences) {
    try {
        return read(preferences);
    } catch (const Unreadable&) {
        return {};
    }
}

// Built-in members come first, less what was removed, then the user's apps and sites. The removed
// list holds two forms: a member id drops the entry whole, and "key:" plus a key drops that key
// alone.
std::vector<StyleMember> StyleContexts::members(StyleContextID id) const {
    if (id == StyleContextID::other) return {};
    // Static so that the reference below has something lasting to bind to when the context has no
    // configuration.
    static const StyleContextConfig emptyConfig;
    auto found = configs.find(id);
    const StyleContextConfig& config = found == configs.end() ? emptyConfig : found->second;
    std::vector<StyleMember> members;
    for (const StyleMember& builtIn : builtInMembers(id)) {
        if (contains(config.removed, builtIn.id())) continue;
        StyleMember member = builtIn;
        member.keys.clear();
        for (const std::string& key : builtIn.keys) {
            if (!contains(config.removed, "key:" + key)) member.keys.push_back(key);
        }
        // An entry whose keys were all removed one by one must not show up as a member that
        // matches nothing.
        if (member.keys.empty()) continue;
        members.push_back(std::move(member));
    }
    for (const StyleContextConfig::AddedApp& app : config.apps) {
        members.push_back({StyleMember::Kind::app, app.appName, {app.bundleID}, false});
    }
    for (const std::string& site : config.sites) members.push_back({StyleMember::Kind::site, site, {site}, false});
    return members;
}

// The user's apps are searched in all contexts before any built-in table, so an added app wins
// even over a built-in entry in an earlier context. No match gives nullopt, not
// StyleContextID::other.
std::optional<StyleContextID> StyleContexts::contextForBundleID(std::optional<std::string_view> bundleID) const {
    if (!bundleID) return std::nullopt;
    for (StyleContextID id : memberContexts) {
        auto found = configs.find(id);
        if (found == configs.end()) continue;
        for (const StyleContextConfig::AddedApp& app : found->second.apps) {
            if (app.bundleID == *bundleID) return id;
        }
    }
    for (StyleContextID id : memberContexts) {
        for (const StyleMember& member : members(id)) {
            if (member.kind != StyleMember::Kind::app || !member.isBuiltIn) continue;
            if (contains(member.keys, *bundleID)) return id;
        }
    }
    return std::nullopt;
}

// The longest matching domain wins. For the host mail.google.com, the built-in entry of 15
// characters beats an added google.com of 10, whichever context holds it.
std::optional<StyleContextID> StyleContexts::contextForDomain(std::optional<std::string_view> host) const {
    if (!host) return std::nullopt;
    std::optional<std::string> normalized = AppCleanupStyles::normalizedDomain(*host);
    if (!normalized) return std::nullopt;
    struct Match {
        StyleContextID context;
        std::size_t length;
        bool isBuiltIn;
    };
    std::optional<Match> kept;
    for (StyleContextID id : memberContexts) {
        for (const StyleMember& member : members(id)) {
            if (member.kind != StyleMember::Kind::site || member.keys.empty()) continue;
            const std::string& domain = member.keys.front();
            if (*normalized != domain && !endsWithSubdomainOf(*normalized, domain)) continue;
            std::size_t length = text::characterCount(domain);
            // Two matches of equal length are the same domain, since both end the same host. An
            // added site then replaces a built-in one, and between added sites the earlier context
            // keeps its place.
            if (!kept || length > kept->length || (length == kept->length && kept->isBuiltIn)) {
                kept = Match{id, length, member.isBuiltIn};
            }
        }
    }
    if (!kept) return std::nullopt;
    return kept->context;
}

// A stored name that is no known CleanupLevel counts as not set.
std::optional<CleanupLevel> StyleContexts::level(StyleContextID id) const {
    auto found = configs.find(id);
    if (found == configs.end() || !found->second.level) return std::nullopt;
    return fromRawValue<CleanupLevel>(*found->second.level);
}

std::vector<std::pair<StyleContextID, CleanupLevel>> StyleContexts::contextsSettingLevel() const {
    std::vector<std::pair<StyleContextID, CleanupLevel>> result;
    for (StyleContextID id : allContextIDs) {
        if (std::optional<CleanupLevel> stored = level(id)) result.emplace_back(id, *stored);
    }
    return result;
}

// An unknown stored name falls through to the default tone, as if none had been chosen.
std::optional<StylePreset> StyleContexts::tone(StyleContextID id) const {
    auto found = configs.find(id);
    if (found != configs.end() && found->second.tone) {
        if (std::optional<StylePreset> stored = fromRawValue<StylePreset>(*found->second.tone)) return stored;
    }
    return defaultTone(id);
}

// --- Saving and editing ---------------------------------------------------------

void StyleContexts::save(Preferences& preferences) const {
    Json contexts = Json::object();
    for (const auto& [id, config] : configs) {
        if (!config.isEmpty()) contexts[std::string(rawValue(id))] = encodeConfig(config);
    }
    // With nothing left to store the key is removed, so the next read finds it absent and returns
    // the defaults.
    if (contexts.empty()) {
        preferences.remove(prefs::keys::styleContexts);
        return;
    }
    Json document = Json::object();
    document["version"] = 1;
    document["contexts"] = std::move(contexts);
    prefs::writeDocument(preferences, prefs::keys::styleContexts, document);
}

StyleContextConfig StyleContexts::config(StyleContextID id) const {
    auto found = configs.find(id);
    return found == configs.end() ? StyleContextConfig{} : found->second;
}

// Every edit ends here, so a configuration that becomes empty leaves the map instead of staying as
// an empty entry.
void StyleContexts::writeBack(StyleContextID id, StyleContextConfig config) {
    if (config.isEmpty()) {
        configs.erase(id);
    } else {
        configs[id] = std::move(config);
    }
}

// Choosing the default tone is stored as no choice: casual for personal clears the value, while
// formal is written. Such a context follows defaultTone if that changes. StyleContextID::other
// takes no tone, though setLevel does accept it.
void StyleContexts::setTone(std::optional<StylePreset> tone, StyleContextID id) {
    if (id == StyleContextID::other) return;
    StyleContextConfig changed = config(id);
    if (!tone || tone == defaultTone(id)) {
        changed.tone.reset();
    } else {
        changed.tone = std::string(rawValue(*tone));
    }
    writeBack(id, std::move(changed));
}

void StyleContexts::setLevel(std::optional<CleanupLevel> level, StyleContextID id) {
    StyleContextConfig changed = config(id);
    if (level) {
        changed.level = std::string(rawValue(*level));
    } else {
        changed.level.reset();
    }
    writeBack(id, std::move(changed));
}

// Moves the app, so that it ends up in one context. Adding com.hnc.Discord to work puts
// "app:com.hnc.Discord" in personal's removed list and the app in work's apps. Adding it to
// personal again drops it from work and clears the removal.
void StyleContexts::addApp(std::string_view bundleID, std::string_view appName, StyleContextID id) {
    if (id == StyleContextID::other) return;
    for (StyleContextID context : memberContexts) {
        StyleContextConfig changed = config(context);
        std::erase_if(changed.apps, [&](const StyleContextConfig::AddedApp& app) { return app.bundleID == bundleID; });
        for (const StyleMember& member : builtInMembers(context)) {
            if (member.kind == StyleMember::Kind::app && contains(member.keys, bundleID)) {
                appendOnce(changed.removed, member.id());
            }
        }
        writeBack(context, std::move(changed));
    }
    // Read only after the loop, which has rewritten this context as well; an earlier copy would
    // bring back the entries just erased.
    StyleContextConfig target = config(id);
    const std::vector<StyleMember>& table = builtInMembers(id);
    auto builtIn = std::find_if(table.begin(), table.end(), [&](const StyleMember& member) {
        return member.kind == StyleMember::Kind::app && contains(member.keys, bundleID);
    });
    // A built-in app returns to its home context by lifting its removal, including the one the
    // loop has just added. An apps entry as well would list it twice.
    if (builtIn != table.end()) {
        std::string marker = "key:" + std::string(bundleID);
        std::string whole = builtIn->id();
        std::erase_if(target.removed, [&](const std::string& entry) { return entry == whole || entry == marker; });
    } else {
        target.apps.push_back({std::string(bundleID), std::string(appName)});
    }
    writeBack(id, std::move(target));
}

// Works like addApp on the normalized domain, and returns false with nothing changed when the text
// gives no domain or the context is StyleContextID::other. Only the exact domain moves: adding
// m.linkedin.com to personal leaves the built-in linkedin.com in work, and contextForDomain then
// prefers the longer one.
bool StyleContexts::addSite(std::string_view text, StyleContextID id) {
    if (id == StyleContextID::other) return false;
    std::optional<std::string> domain = AppCleanupStyles::normalizedDomain(text);
    if (!domain) return false;
    auto isBuiltInSite = [&](const StyleMember& member) {
        return member.kind == StyleMember::Kind::site && !member.keys.empty() && member.keys.front() == *domain;
    };
    for (StyleContextID context : memberContexts) {
        StyleContextConfig changed = config(context);
        std::erase(changed.sites, *domain);
        for (const StyleMember& member : builtInMembers(context)) {
            if (isBuiltInSite(member)) appendOnce(changed.removed, member.id());
        }
        writeBack(context, std::move(changed));
    }
    StyleContextConfig target = config(id);
    const std::vector<StyleMember>& table = builtInMembers(id);
    auto builtIn = std::find_if(table.begin(), table.end(), isBuiltInSite);
    if (builtIn != table.end()) {
        std::erase(target.removed, builtIn->id());
    } else {
        target.sites.push_back(*domain);
    }
    writeBack(id, std::move(target));
    return true;
}

// Removes the given keys of one member. For a built-in member the table cannot change, so the
// removal is recorded in the removed list; an added app or site is simply erased.
void StyleContexts::removeMember(const StyleMember& member, const std::vector<std::string>& keys, StyleContextID id) {
    StyleContextConfig changed = config(id);
    if (member.isBuiltIn) {
        const std::vector<StyleMember>& table = builtInMembers(id);
        // Matched by a shared key rather than by id, because members() may have dropped the first
        // key, and with it the id the table entry has.
        auto entry = std::find_if(table.begin(), table.end(), [&](const StyleMember& candidate) {
            if (candidate.kind != member.kind) return false;
            return std::any_of(member.keys.begin(), member.keys.end(),
                               [&](const std::string& key) { return contains(candidate.keys, key); });
        });
        if (entry == table.end()) return;
        const std::vector<std::string>& all = entry->keys;
        // Counts the keys that will be gone afterwards, whether removed now or earlier. For
        // Telegram's two keys, removing the first gives 1 of 2 and stores a "key:" marker;
        // removing the second gives 2 of 2, so the entry's id is stored and the marker is erased
        // as redundant.
        std::size_t leaving = 0;
        for (const std::string& key : all) {
            if (contains(keys, key) || contains(changed.removed, "key:" + key)) ++leaving;
        }
        if (leaving == all.size()) {
            appendOnce(changed.removed, entry->id());
            for (const std::string& key : all) std::erase(changed.removed, "key:" + key);
        } else {
            for (const std::string& key : keys) {
                // Keys that do not belong to this entry are ignored, so no marker is stored for
                // them.
                if (contains(all, key)) appendOnce(changed.removed, "key:" + key);
            }
        }
    } else {
        std::erase_if(changed.apps, [&](const StyleContextConfig::AddedApp& app) { return contains(keys, app.bundleID); });
        std::erase_if(changed.sites, [&](const std::string& site) { return contains(keys, site); });
    }
    writeBack(id, std::move(changed));
}

}  // namespace quillbox
