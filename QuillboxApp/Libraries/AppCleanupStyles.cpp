/*
 * Keeps the writing style and cleanup level chosen per application and per website, and finds the
 * ones that apply to a given app and host. Changes go through setApp() and setWebsite(), which
 * check their input and keep the lists sorted and free of duplicates; load() passes stored records
 * through the same methods. For a lookup, layers() lists the matching settings from the most to
 * the least specific, and style() and level() each take the first layer that sets their part.
 * DictationStyles::current() adds a fallback to the last readable settings, shared between callers
 * under a mutex.
 */
#include "QuillboxApp/Libraries/AppCleanupStyles.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "Support/Json/Json.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/NameOrder.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace {

using Kind = AppCleanupStyles::ValidationError::Kind;

// Applications with equal names are ordered by identifier, so the list does not depend on the
// order in which they were added.
void sortEntries(std::vector<AppCleanupStyle>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const AppCleanupStyle& a, const AppCleanupStyle& b) {
        int byName = compareNamesAsListed(a.appName, b.appName);
        if (byName != 0) return byName < 0;
        return a.bundleID < b.bundleID;
    });
}

bool isBundleIDCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Accepts one or more non-empty parts separated by dots: "org.example.Editor" and "editor" pass,
// "org..Editor" and "org." fail on an empty part. After a trailing dot, start equals the length,
// which substr() allows and answers with an empty view.
bool isValidBundleID(std::string_view identifier) {
    if (identifier.empty()) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = identifier.find('.', start);
        std::string_view part =
            identifier.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || !std::all_of(part.begin(), part.end(), isBundleIDCharacter)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// Upper case is left out because normalizedDomain() lowers the text first. Letters outside ASCII
// are refused, so an internationalised name has to be given in its "xn--" form.
bool isDomainLabelCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// For "docs.example.com" and "example.com" the sizes are 16 and 11, and the character at 16 - 11 -
// 1 = 4 is the dot, so it matches. "notexample.com" has a "t" in that place and does not. The size
// check keeps the index from wrapping below zero; equal names give false and are compared by the
// caller.
bool isSubdomainOf(std::string_view host, std::string_view domain) {
    return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// A stored value that cannot be read, and why.
struct Unreadable {
    // Used where no more telling reason is given. load() catches the exception and passes the
    // reason on as the detail of a ValidationError.
    std::string_view reason = "an entry holds a value that cannot be read";
};

// A missing member and a null one both mean unset. A value of another type throws, so that a
// damaged record is not mistaken for one without the setting.
std::optional<std::string> optionalString(const Json& record, std::string_view key) {
    auto found = record.find(key);
    if (found == record.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw Unreadable{};
    return found->get<std::string>();
}

// An empty string counts as present here; setApp() and setWebsite() refuse it later.
std::string requiredString(const Json& record, std::string_view key) {
    std::optional<std::string> value = optionalString(record, key);
    if (!value) throw Unreadable{};
    return *value;
}

struct StyleAndLevel {
    std::optional<StyleOptions> style;
    std::optional<CleanupLevel> level;
};

// A record sets a style (both of its members), a level, or both.
StyleAndLevel readStyleAndLevel(const Json& record) {
    StyleAndLevel result;
    std::optional<std::string> capitalisation = optionalString(record, "capitalisation");
    std::optional<std::string> ending = optionalString(record, "endingPunctuation");
    // Half a style is refused, because StyleOptions needs both values and neither could be made
    // up.
    if (capitalisation.has_value() != ending.has_value()) throw Unreadable{};
    if (capitalisation) {
        std::optional<Capitalisation> first = fromRawValue<Capitalisation>(*capitalisation);
        std::optional<EndingPunctuation> second = fromRawValue<EndingPunctuation>(*ending);
        if (!first || !second) throw Unreadable{};
        result.style = StyleOptions(*first, *second);
    }
    if (std::optional<std::string> level = optionalString(record, "cleanupLevel")) {
        result.level = fromRawValue<CleanupLevel>(*level);
        // An unknown name fails the whole load; read as unset, it would leave the rule without its
        // level unnoticed.
        if (!result.level) throw Unreadable{};
    }
    // setApp() and setWebsite() take a rule with neither part as a removal, so a stored record
    // like that has to be caught here.
    if (!result.style && !result.level) throw Unreadable{};
    return result;
}

// The pointer leads into the document and is valid only as long as that is alive and unchanged.
// Null stands for a missing or null member; an empty array gives a pointer to it.
const Json* optionalArray(const Json& document, std::string_view key) {
    auto found = document.find(key);
    if (found == document.end() || found->is_null()) return nullptr;
    if (!found->is_array()) throw Unreadable{};
    return &*found;
}

// Both 1 and 1.0 count as version one. Another number gives false, which load() reports as a wrong
// version, while a value that is no number throws with the general reason.
bool isVersionOne(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>() == 1;
    if (value.is_number_float()) return value.get<double>() == 1.0;
    throw Unreadable{};
}

// A rule's style and level as record members; absent parts are left out.
void encodeStyleAndLevel(Json& record, const std::optional<StyleOptions>& style,
                         const std::optional<CleanupLevel>& level) {
    if (style) {
        record["capitalisation"] = std::string(rawValue(style->capitalisation));
        record["endingPunctuation"] = std::string(rawValue(style->endingPunctuation));
    }
    if (level) record["cleanupLevel"] = std::string(rawValue(*level));
}

}  // namespace

std::string_view AppCleanupStyles::ValidationError::description(Kind kind) {
    switch (kind) {
        case Kind::invalidBundleID: return "Choose an application with a valid desktop entry id.";
        case Kind::missingAppName: return "The application needs a name.";
        case Kind::invalidPreferences: return "Saved app styles couldn't be read. Existing preferences have been kept.";
        case Kind::invalidDomain: return "Enter a domain such as example.com, without a scheme, path or wildcard.";
    }
    return "";
}

// what() carries the sentence chosen by the kind; the detail is kept apart and holds the
// particular cause, which DictationStyles::current() writes to the log.
AppCleanupStyles::ValidationError::ValidationError(Kind kind, std::string detail)
    : QuillboxError(std::string(description(kind))), kind_(kind), detail_(std::move(detail)) {}

// Gives the one spelling under which rules are stored and compared: " Example.COM. " becomes
// "example.com". Only one trailing dot is dropped, so "example.com.." still ends in an empty label
// and gives none, as does empty text. The limits of 253 for the name and 63 for a label are those
// of DNS.
std::optional<std::string> AppCleanupStyles::normalizedDomain(std::string_view text) {
    std::string domain = text::lowercased(text::trimWhiteSpace(text));
    if (domain.ends_with('.')) domain.pop_back();
    if (domain.size() > 253) return std::nullopt;
    std::size_t labels = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = domain.find('.', start);
        std::string_view label =
            std::string_view(domain).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return std::nullopt;
        if (!std::all_of(label.begin(), label.end(), isDomainLabelCharacter)) return std::nullopt;
        ++labels;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // A single label such as "localhost" is no domain here.
    if (labels < 2) return std::nullopt;
    return domain;
}

// Adds a rule or replaces the one with the same identifier. The checks come before any change, so
// the entries are untouched when it throws.
void AppCleanupStyles::setApp(std::string_view bundleID, std::string_view appName, std::optional<StyleOptions> style,
                              std::optional<CleanupLevel> level) {
    std::string identifier(text::trimWhiteSpace(bundleID));
    if (!isValidBundleID(identifier)) throw ValidationError(Kind::invalidBundleID);
    std::string name(text::trimWhiteSpace(appName));
    if (name.empty()) throw ValidationError(Kind::missingAppName);
    // With nothing left to set, the rule goes. This comes after the checks, so even a removal made
    // this way needs a valid identifier and a name.
    if (!style && !level) {
        removeApp(identifier);
        return;
    }
    // The identifier is copied, not moved, because the search below still compares against it.
    AppCleanupStyle rule{identifier, std::move(name), style, level};
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const AppCleanupStyle& entry) { return entry.bundleID == identifier; });
    if (found != entries.end()) {
        *found = std::move(rule);
    } else {
        entries.push_back(std::move(rule));
    }
    sortEntries(entries);
}

void AppCleanupStyles::setWebsite(std::string_view domain, std::optional<StyleOptions> style,
                                  std::optional<CleanupLevel> level) {
    std::optional<std::string> normalized = normalizedDomain(domain);
    if (!normalized) throw ValidationError(Kind::invalidDomain);
    // Removing the old rule first serves both cases: a replacement is added again below, and a
    // call without style and level ends here as a removal. An invalid domain has thrown before
    // this point.
    std::erase_if(websites, [&](const WebsiteCleanupStyle& rule) { return rule.domain == *normalized; });
    if (!style && !level) return;
    websites.push_back({*normalized, style, level});
    std::stable_sort(websites.begin(), websites.end(),
                     [](const WebsiteCleanupStyle& a, const WebsiteCleanupStyle& b) { return a.domain < b.domain; });
}

// Compares the identifier exactly as given, so it has to be passed without surrounding spaces and
// in the stored case. An unknown one changes nothing.
void AppCleanupStyles::removeApp(std::string_view bundleID) {
    std::erase_if(entries, [&](const AppCleanupStyle& entry) { return entry.bundleID == bundleID; });
}

// Any spelling that normalises to the stored domain removes its rule. Text that is no domain can
// match none and is ignored.
void AppCleanupStyles::removeWebsite(std::string_view domain) {
    std::optional<std::string> normalized = normalizedDomain(domain);
    if (!normalized) return;
    std::erase_if(websites, [&](const WebsiteCleanupStyle& rule) { return rule.domain == *normalized; });
}

// Builds the result in a local object and throws invalidPreferences at the first bad record, so a
// caller never gets half a list. An absent document is no error and leaves both lists empty.
AppCleanupStyles AppCleanupStyles::load(const Preferences& preferences) {
    AppCleanupStyles styles;
    prefs::StoredDocument stored = prefs::readDocument(preferences, prefs::keys::cleanupAppStyles);
    switch (stored.state) {
        case prefs::StoredDocument::State::absent: break;
        case prefs::StoredDocument::State::undecodable:
            throw ValidationError(Kind::invalidPreferences, "it is not the JSON of an object");
        case prefs::StoredDocument::State::present:
            try {
                const Json& document = stored.object;
                auto version = document.find("version");
                if (version == document.end() || !isVersionOne(*version)) throw Unreadable{"its version is not 1"};
                const Json* records = optionalArray(document, "entries");
                if (!records) throw Unreadable{"it has no list of entries"};
                for (const Json& record : *records) {
                    if (!record.is_object()) throw Unreadable{};
                    StyleAndLevel values = readStyleAndLevel(record);
                    std::string identifier(text::trimWhiteSpace(requiredString(record, "bundleID")));
                    std::string name = requiredString(record, "appName");
                    bool duplicate =
                        std::any_of(styles.entries.begin(), styles.entries.end(),
                                    [&](const AppCleanupStyle& entry) { return entry.bundleID == identifier; });
                    // setApp() would let the later record silently replace the earlier one, so
                    // duplicates are looked for before it is called.
                    if (duplicate) throw Unreadable{"two entries name the same application"};
                    styles.setApp(identifier, name, values.style, values.level);
                }
                if (const Json* websiteRecords = optionalArray(document, "websites")) {
                    for (const Json& record : *websiteRecords) {
                        if (!record.is_object()) throw Unreadable{};
                        StyleAndLevel values = readStyleAndLevel(record);
                        std::string domain = requiredString(record, "domain");
                        // A domain that cannot be normalised is not reported here: setWebsite()
                        // below throws for it.
                        if (std::optional<std::string> normalized = normalizedDomain(domain)) {
                            bool duplicate = std::any_of(
                                styles.websites.begin(), styles.websites.end(),
                                [&](const WebsiteCleanupStyle& rule) { return rule.domain == *normalized; });
                            if (duplicate) throw Unreadable{"two entries name the same website"};
                        }
                        styles.setWebsite(domain, values.style, values.level);
                    }
                }
            } catch (const Unreadable& unreadable) {
                throw ValidationError(Kind::invalidPreferences, std::string(unreadable.reason));
            } catch (const ValidationError& error) {
                // The setters' complaints are worded for someone entering a rule. Here the cause
                // is the stored document, so the kind changes and the original text becomes the
                // detail.
                throw ValidationError(Kind::invalidPreferences, error.what());
            } catch (const Json::exception&) {
                throw ValidationError(Kind::invalidPreferences, "an entry cannot be read");
            }
            break;
    }
    styles.contexts = StyleContexts::load(preferences);
    return styles;
}

// The rule lists and the contexts fall back separately: if only the app styles are unreadable, the
// last good lists are combined with freshly read contexts, and the other way round. Either failure
// is logged, not thrown.
AppCleanupStyles DictationStyles::current(const Preferences& preferences) {
    const std::string where = preferences.storeName();
    auto tell = [&](std::string_view key, std::string_view what, std::string_view reason) {
        std::optional<PreferenceData> stored = preferences.data(key);
        // The stored bytes go along with the key, so that a changed document can be told from one
        // already reported. A successful read clears the record through forget().
        if (!warnings_.first(key, stored ? stored->bytes : std::string())) return;
        Log::category("cleanup")->warn("{} (\"{}\" in {}) cannot be used, keeping the last good ones: {}", what, key,
                                       where, reason);
    };
    // Guards lastGood_ and warnings_. It is held across the whole read, so that a slower caller
    // cannot put older settings back over newer ones.
    std::lock_guard lock(mutex_);
    AppCleanupStyles styles;
    try {
        styles = AppCleanupStyles::load(preferences);
        warnings_.forget(prefs::keys::cleanupAppStyles);
    } catch (const AppCleanupStyles::ValidationError& error) {
        // load() threw before the assignment, so styles is still in its default state. Only the
        // two lists are restored; the contexts are filled by the next step.
        styles.entries = lastGood_.entries;
        styles.websites = lastGood_.websites;
        tell(prefs::keys::cleanupAppStyles, "app styles", error.detail());
    }
    try {
        // Replaces the contexts that load() filled in with a read that reports failure as
        // Unreadable, which lets them fall back without giving up the lists.
        styles.contexts = StyleContexts::read(preferences);
        warnings_.forget(prefs::keys::styleContexts);
    } catch (const StyleContexts::Unreadable& error) {
        styles.contexts = lastGood_.contexts;
        tell(prefs::keys::styleContexts, "style contexts", error.what());
    }
    // A part that failed was itself copied from lastGood_, so storing the mixture keeps the last
    // readable version of each part.
    lastGood_ = styles;
    return styles;
}

// Both arrays are written even when empty: load() rejects a document without a list of entries.
// The contexts are stored by their own save() after this document.
void AppCleanupStyles::save(Preferences& preferences) const {
    Json records = Json::array();
    for (const AppCleanupStyle& entry : entries) {
        Json record = Json::object();
        record["bundleID"] = entry.bundleID;
        record["appName"] = entry.appName;
        encodeStyleAndLevel(record, entry.style, entry.level);
        records.push_back(std::move(record));
    }
    Json websiteRecords = Json::array();
    for (const WebsiteCleanupStyle& rule : websites) {
        Json record = Json::object();
        record["domain"] = rule.domain;
        encodeStyleAndLevel(record, rule.style, rule.level);
        websiteRecords.push_back(std::move(record));
    }
    Json document = Json::object();
    // load() accepts no other version.
    document["version"] = 1;
    document["entries"] = std::move(records);
    document["websites"] = std::move(websiteRecords);
    prefs::writeDocument(preferences, prefs::keys::cleanupAppStyles, document);
    contexts.save(preferences);
}

// Finds a rule for exactly this domain. Unlike layers(), it does not let a rule for "example.com"
// answer for "docs.example.com".
std::optional<WebsiteCleanupStyle> AppCleanupStyles::websiteRule(std::string_view domain,
                                                                 const std::vector<WebsiteCleanupStyle>& rules) {
    std::optional<std::string> normalized = normalizedDomain(domain);
    if (!normalized) return std::nullopt;
    for (const WebsiteCleanupStyle& rule : rules) {
        if (rule.domain == *normalized) return rule;
    }
    return std::nullopt;
}

// The order is website rule, app rule, site context, app context, and each layer may set a style,
// a level, both or neither. The callers stop at the first layer that has what they look for, so
// changing the order changes which setting wins.
std::vector<AppCleanupStyles::Layer> AppCleanupStyles::layers(std::optional<std::string_view> bundleID,
                                                              std::optional<std::string_view> domain) const {
    std::vector<Layer> result;
    std::optional<std::string> host;
    // The domain counts only when the application is one of the listed browsers. Otherwise host
    // stays empty, and website rules and site contexts are passed over.
    if (domain && bundleID &&
        std::find(browserBundleIDs.begin(), browserBundleIDs.end(), *bundleID) != browserBundleIDs.end()) {
        host = normalizedDomain(*domain);
    }
    if (host) {
        const WebsiteCleanupStyle* best = nullptr;
        std::size_t bestLength = 0;
        for (const WebsiteCleanupStyle& rule : websites) {
            if (rule.domain != *host && !isSubdomainOf(*host, rule.domain)) continue;
            // The longest matching domain is the most specific. For the host "a.docs.example.com",
            // the rules "example.com" (11) and "docs.example.com" (16) both match and the second
            // wins. Two different rules of equal length cannot both match, as each is the host
            // itself or an ending of it.
            std::size_t length = text::characterCount(rule.domain);
            if (!best || length > bestLength) {
                best = &rule;
                bestLength = length;
            }
        }
        // Only the best website rule becomes a layer. What it leaves unset comes from the layers
        // below, not from a rule for a shorter domain.
        if (best) result.push_back({best->style, best->level});
    }
    if (bundleID) {
        auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const AppCleanupStyle& entry) { return entry.bundleID == *bundleID; });
        if (found != entries.end()) result.push_back({found->style, found->level});
    }
    auto contextLayer = [&](StyleContextID id) {
        // A context without a tone gives a layer without a style, so the search for one goes on.
        std::optional<StyleOptions> style;
        if (std::optional<StylePreset> tone = contexts.tone(id)) style = options(*tone);
        return Layer{style, contexts.level(id)};
    };
    if (host) {
        if (std::optional<StyleContextID> site = contexts.contextForDomain(*host)) {
            result.push_back(contextLayer(*site));
            if (std::optional<StyleContextID> app = contexts.contextForBundleID(bundleID)) {
                result.push_back(contextLayer(*app));
            }
            // Returning here leaves out the level of the "other" context: a host that belongs to a
            // context does not fall back on it.
            return result;
        }
    }
    if (std::optional<StyleContextID> app = contexts.contextForBundleID(bundleID)) {
        result.push_back(contextLayer(*app));
    } else {
        // The "other" context gives only its level. For the style the search then ends without a
        // result, and style() returns the caller's fallback.
        result.push_back({std::nullopt, contexts.level(StyleContextID::other)});
    }
    return result;
}

// Style and level are looked up independently. If the website rule sets only a level and the
// browser's own rule sets a style, level() answers from the first and this method from the second.
StyleOptions AppCleanupStyles::style(std::optional<std::string_view> bundleID, std::optional<std::string_view> domain,
                                     StyleOptions fallback) const {
    for (const Layer& layer : layers(bundleID, domain)) {
        if (layer.style) return *layer.style;
    }
    return fallback;
}

// None means that no layer sets a level, which differs from a layer that sets it to off: off is a
// value and ends the search.
std::optional<CleanupLevel> AppCleanupStyles::level(std::optional<std::string_view> bundleID,
                                                    std::optional<std::string_view> domain) const {
    for (const Layer& layer : layers(bundleID, domain)) {
        if (layer.level) return layer.level;
    }
    return std::nullopt;
}

// One website rule, or one site among the members of any context, is enough for true.
bool AppCleanupStyles::needsWebsiteLookup() const {
    if (!websites.empty()) return true;
    for (StyleContextID id : allCases<StyleContextID>()) {
        for (const StyleMember& member : contexts.members(id)) {
            if (member.kind == StyleMember::Kind::site) return true;
        }
    }
    return false;
}

// Looks through all rules and contexts without regard to the app in use, so a single rule makes it
// true. Neither an unset level nor one set to off counts.
bool AppCleanupStyles::hasLevelsAboveOff() const {
    auto aboveOff = [](const std::optional<CleanupLevel>& level) { return level && *level != CleanupLevel::off; };
    if (std::any_of(entries.begin(), entries.end(), [&](const AppCleanupStyle& entry) { return aboveOff(entry.level); })) {
        return true;
    }
    if (std::any_of(websites.begin(), websites.end(),
                    [&](const WebsiteCleanupStyle& rule) { return aboveOff(rule.level); })) {
        return true;
    }
    for (const auto& [id, level] : contexts.contextsSettingLevel()) {
        if (level != CleanupLevel::off) return true;
    }
    return false;
}

}  // namespace quillbox
