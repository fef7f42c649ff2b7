#pragma once

// Per-application and per-website cleanup styles and levels, with the style
// contexts, and the resolution of the style and level of one dictation.
//
// The rules are stored in the preferences under "cleanupAppStyles" as a
// compact JSON document:
//   {"version": 1,
//    "entries": [{"bundleID": ..., "appName": ..., "capitalisation": ...,
//                 "endingPunctuation": ..., "cleanupLevel": ...}],
//    "websites": [{"domain": ..., "capitalisation": ..., ...}]}
// A record has a style (both "capitalisation" and "endingPunctuation"), a
// level ("cleanupLevel"), or both; "websites" may be absent. The contexts
// travel beside them under "styleContexts" (StyleContexts.hpp).

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "Support/Error.hpp"
#include "Support/Log/WarnOnce.hpp"
#include "QuillboxCore/TextPipeline/StyleStage.hpp"
#include "QuillboxApp/Libraries/StyleContexts.hpp"

namespace quillbox {

class Preferences;

// The rule of one application; none in a field means inherit.
struct AppCleanupStyle {
    std::string bundleID;  // trimmed
    std::string appName;   // trimmed
    std::optional<StyleOptions> style;
    std::optional<CleanupLevel> level;

    bool operator==(const AppCleanupStyle&) const = default;
};

// The rule of one website (a normalised domain and its sub-domains).
struct WebsiteCleanupStyle {
    std::string domain;
    std::optional<StyleOptions> style;
    std::optional<CleanupLevel> level;

    bool operator==(const WebsiteCleanupStyle&) const = default;
};

// The applications whose website counts: "com.apple.Safari",
// "com.google.Chrome", "com.microsoft.edgemac", "com.brave.Browser".
inline constexpr std::array<std::string_view, 4> browserBundleIDs = {
    "com.apple.Safari", "com.google.Chrome", "com.microsoft.edgemac", "com.brave.Browser"};

struct AppCleanupStyles {
    // One source of style and level in the lookup; none says nothing.
    struct Layer {
        std::optional<StyleOptions> style;
        std::optional<CleanupLevel> level;

        bool operator==(const Layer&) const = default;
    };

    class ValidationError : public QuillboxError {
    public:
        enum class Kind { invalidBundleID, missingAppName, invalidPreferences, invalidDomain };

        explicit ValidationError(Kind kind, std::string detail = {});
        Kind kind() const { return kind_; }
        // What is wrong with the stored document, for the log, when the kind
        // is invalidPreferences; empty otherwise.
        const std::string& detail() const { return detail_; }

        // "Choose an application with a valid desktop entry id.", "The
        // application needs a name.", "Saved app styles couldn't be read.
        // Existing preferences have been kept.", "Enter a domain such as
        // example.com, without a scheme, path or wildcard."
        static std::string_view description(Kind kind);

    private:
        Kind kind_;
        std::string detail_;
    };

    // At most one rule per bundle identifier, sorted by name as a file
    // browser lists names (case-insensitive, digits by value), then by
    // bundle identifier.
    std::vector<AppCleanupStyle> entries;
    // At most one rule per domain, sorted by domain.
    std::vector<WebsiteCleanupStyle> websites;
    StyleContexts contexts;

    // The rules under "cleanupAppStyles" (none when absent) and the contexts
    // under "styleContexts". Throws ValidationError invalidPreferences when
    // the stored value is not data, not a readable version-1 document, or
    // holds an unreadable or duplicate record.
    static AppCleanupStyles load(const Preferences& preferences);

    // Writes the rules under "cleanupAppStyles" (compact, version 1, empty
    // lists included), then the contexts (StyleContexts::save). Throws
    // when a document cannot be encoded (JsonError, or the JSON library's
    // error for text that is not UTF-8); when the rules fail, the contexts
    // are not written either.
    void save(Preferences& preferences) const;

    // Sets the rule of an application; style and level both none remove it.
    // Throws invalidBundleID (empty after trimming, an empty part between
    // dots, a character other than an ASCII letter, digit or "-") or
    // missingAppName (blank name); the value is then unchanged.
    void setApp(std::string_view bundleID, std::string_view appName, std::optional<StyleOptions> style,
                std::optional<CleanupLevel> level);
    // Sets the rule of a website; style and level both none remove it.
    // Throws invalidDomain for a text that normalizedDomain() refuses.
    void setWebsite(std::string_view domain, std::optional<StyleOptions> style, std::optional<CleanupLevel> level);
    // Removes the rules with exactly this identifier.
    void removeApp(std::string_view bundleID);
    // Removes the rule of the normalised domain; nothing for an invalid text.
    void removeWebsite(std::string_view domain);

    // The canonical form of a domain: trimmed, lower-cased, one trailing dot
    // dropped; none unless it is at most 253 bytes of at least two labels,
    // each 1 to 63 bytes of a-z, 0-9 and "-", not starting or ending with "-".
    // Pure; any thread.
    static std::optional<std::string> normalizedDomain(std::string_view text);
    // The rule of the list whose domain is exactly the normalised text (no
    // sub-domain matching), for editing; none for an invalid text.
    static std::optional<WebsiteCleanupStyle> websiteRule(std::string_view domain,
                                                          const std::vector<WebsiteCleanupStyle>& rules);

    // The sources of style and level for an application and, when it is a
    // browser, the host it shows, most specific first: the website rule, the
    // application rule, then the site's context followed by the
    // application's, or the application's context alone, or Other alone.
    std::vector<Layer> layers(std::optional<std::string_view> bundleID, std::optional<std::string_view> domain) const;
    // The style of the first layer that has one, else the fallback.
    StyleOptions style(std::optional<std::string_view> bundleID, std::optional<std::string_view> domain,
                       StyleOptions fallback) const;
    // The level of the first layer that has one; none when no layer has one
    // (the caller applies its global level).
    std::optional<CleanupLevel> level(std::optional<std::string_view> bundleID,
                                      std::optional<std::string_view> domain) const;
    // Whether reading the browser's address can matter: some website rule
    // exists, or some context has a site member.
    bool needsWebsiteLookup() const;
    // Whether some app or website rule, or some context (Other included),
    // asks for a level other than Off.
    bool hasLevelsAboveOff() const;

    bool operator==(const AppCleanupStyles&) const = default;
};

// The rules as each dictation's start reads them, which a broken stored
// document must not stop: the app and website rules and the contexts each
// come from their document when it reads well (AppCleanupStyles::load(),
// StyleContexts::read()), else stay as they last read well (none before the
// first good reading). A document that cannot be used is told in one warning
// line naming the key, the store and the reason, once for each stored value.
// Never fails; any thread.
class DictationStyles {
public:
    AppCleanupStyles current(const Preferences& preferences);

private:
    std::mutex mutex_;
    AppCleanupStyles lastGood_;
    WarnOnce warnings_;
};

}  // namespace quillbox
