#pragma once

// Style contexts: named groups of applications and websites that share a tone
// and, optionally, a cleanup level. Personal, Work and Email come with
// built-in members that the user can take out again and add to; Other has no
// members and stands for every dictation that falls into none of the three.
//
// Stored in the preferences under "styleContexts" as a compact JSON document:
//   {"version": 1, "contexts": {"<context>": {"tone": ..., "level": ...,
//    "removed": [...], "apps": [{"bundleID": ..., "appName": ...}],
//    "sites": [...]}}}
// "tone" and "level" are optional; the three lists are required. A built-in
// member is taken out by the marker "app:<first key>" / "site:<domain>" in
// "removed"; one identifier of a built-in app by "key:<identifier>".

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuillboxCore/Cleanup/AllCases.hpp"
#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "Support/Error.hpp"
#include "Support/RawValue.hpp"
#include "QuillboxCore/TextPipeline/StyleStage.hpp"

namespace quillbox {

class Preferences;

enum class StyleContextID { personal, work, email, other };

// "personal", "work", "email", "other".
std::string_view rawValue(StyleContextID id);
template <>
std::optional<StyleContextID> fromRawValue<StyleContextID>(std::string_view raw);
template <>
std::span<const StyleContextID> allCases<StyleContextID>();
// Casual for Personal and Work, formal for Email, none for Other (the global
// style applies there).
std::optional<StylePreset> defaultTone(StyleContextID id);

// What the user changed about one context.
struct StyleContextConfig {
    struct AddedApp {
        std::string bundleID;
        std::string appName;
        bool operator==(const AddedApp&) const = default;
    };

    std::optional<std::string> tone;   // a StylePreset raw value; another text reads as absent
    std::optional<std::string> level;  // a CleanupLevel raw value; another text reads as absent
    std::vector<std::string> removed;  // removal markers of built-in members, in the order added
    std::vector<AddedApp> apps;        // apps the user added, in the order added
    std::vector<std::string> sites;    // normalised domains the user added, in the order added

    bool isEmpty() const { return !tone && !level && removed.empty() && apps.empty() && sites.empty(); }
    bool operator==(const StyleContextConfig&) const = default;
};

// One member of a context as shown and matched.
struct StyleMember {
    enum class Kind { app, site };

    Kind kind = Kind::app;
    std::string name;               // the app's display name, or the site's domain
    std::vector<std::string> keys;  // bundle identifiers of an app (a built-in app may have two), the site's domain
    bool isBuiltIn = false;

    // "app:" or "site:" followed by the first key (the name when there is no key).
    std::string id() const;

    bool operator==(const StyleMember&) const = default;
};

struct StyleContexts {
    // No entry for a context means an empty configuration; no entry is empty.
    std::map<StyleContextID, StyleContextConfig> configs;

    // The document under "styleContexts"; the built-in defaults (no entries)
    // when it is absent, unreadable, misses a required member or has a
    // version other than 1. Contexts under an unknown name and empty
    // configurations are skipped. Never fails.
    static StyleContexts load(const Preferences& preferences);
    // Why a stored document cannot be read; what() is the reason, for the log.
    class Unreadable : public QuillboxError {
    public:
        using QuillboxError::QuillboxError;
    };
    // The same reading, strictly: the defaults when nothing is stored (or a
    // value of the wrong type, which counts as unset); throws Unreadable for
    // a document that load() reads as the defaults.
    static StyleContexts read(const Preferences& preferences);

    // The built-in members of a context, in table order, with all their keys.
    static const std::vector<StyleMember>& builtInMembers(StyleContextID id);

    // The built-in members less those taken out, then the added apps, then
    // the added sites; none for Other.
    std::vector<StyleMember> members(StyleContextID id) const;
    // The context an application belongs to: added apps of Personal, Work and
    // Email first, then their built-in members; never Other.
    std::optional<StyleContextID> contextForBundleID(std::optional<std::string_view> bundleID) const;
    // The context whose site member the host equals or is a sub-domain of; the
    // longest matching domain wins, a user-added site over a built-in one of
    // the same length; never Other. None for a host that is no valid domain.
    std::optional<StyleContextID> contextForDomain(std::optional<std::string_view> host) const;
    // The stored level when it names a CleanupLevel; any context.
    std::optional<CleanupLevel> level(StyleContextID id) const;
    // Each context, Personal to Other, whose stored level names a CleanupLevel.
    std::vector<std::pair<StyleContextID, CleanupLevel>> contextsSettingLevel() const;
    // The stored tone when it names a preset, else the default tone.
    std::optional<StylePreset> tone(StyleContextID id) const;

    // Writes the document under "styleContexts" (compact, version 1), or
    // removes the value when every context is at its defaults. Throws when
    // the document cannot be encoded (as AppCleanupStyles::save()); nothing
    // is written then.
    void save(Preferences& preferences) const;

    // The edits below change one context and drop its entry when it is back
    // at the defaults.

    // Stores the tone unless it is none or the context's default tone;
    // nothing for Other, whose tone is the global style.
    void setTone(std::optional<StylePreset> tone, StyleContextID id);
    // Stores the level, or none to inherit; any context, Other included.
    void setLevel(std::optional<CleanupLevel> level, StyleContextID id);
    // Moves an application into the context: it is taken out of Personal,
    // Work and Email (a built-in member that has the identifier is marked
    // removed), then restored as the context's own built-in member or added.
    // Nothing for Other. The texts are taken as given.
    void addApp(std::string_view bundleID, std::string_view appName, StyleContextID id);
    // Moves a site into the context in the same way; false (nothing changed)
    // for Other or a text that is no valid domain.
    bool addSite(std::string_view domain, StyleContextID id);
    // Takes keys out of a member of the context: of a built-in member only
    // the given identifiers ("key:" markers) unless none would be left (the
    // whole member's marker then); of an added member, every added app and
    // site among the keys.
    void removeMember(const StyleMember& member, const std::vector<std::string>& keys, StyleContextID id);

    bool operator==(const StyleContexts&) const = default;

private:
    // The context's configuration, empty when it has no entry.
    StyleContextConfig config(StyleContextID id) const;
    // Stores the configuration, or drops the entry when it is empty.
    void writeBack(StyleContextID id, StyleContextConfig config);
};

}  // namespace quillbox
