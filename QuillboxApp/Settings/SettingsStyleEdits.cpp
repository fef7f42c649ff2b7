/*
 * Edits the style contexts and moves apps and websites in and out of them. Changes to the stored
 * rules go through editRules(), so a context's list and the separate app or website rules are
 * saved in one step, and a thrown error saves nothing. The path for a chosen application runs from
 * chooseApplication() through its callback to addApplication() and then addApp(). The `other`
 * context differs in tone: it reads and writes the general cleanup style.
 */
#include <algorithm>

#include "Platform/Workspace/ApplicationEntries.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsTexts.hpp"

namespace quillbox {

// The message is the same for any kind; code that must tell kinds apart has to use the stored
// kind.
StyleEditError::StyleEditError(Kind kind) : QuillboxError(std::string(SettingsTexts::noBundleID)), kind_(kind) {}

std::string_view contextName(StyleContextID id) {
    switch (id) {
        case StyleContextID::personal: return "Personal messages";
        case StyleContextID::work: return "Work messages";
        case StyleContextID::email: return "Email";
        case StyleContextID::other: break;
    }
    return "Other";
}

std::optional<StylePreset> SettingsModel::effectiveContextTone(StyleContextID context) const {
    if (context == StyleContextID::other) return cleanup.get().style.preset();
    return appStyles.get().contexts.tone(context);
}

void SettingsModel::setContextTone(StyleContextID context, StylePreset preset) {
    if (context == StyleContextID::other) {
        applyStylePreset(preset);
        return;
    }
    editRules([&](AppCleanupStyles& rules) { rules.contexts.setTone(preset, context); });
}

void SettingsModel::setContextLevel(StyleContextID context, std::optional<CleanupLevel> level) {
    // Unlike the tone, a level for `other` is stored with the contexts too.
    editRules([&](AppCleanupStyles& rules) { rules.contexts.setLevel(level, context); });
}

void SettingsModel::addApp(StyleContextID context, const std::string& bundleID, const std::string& appName) {
    editRules([&](AppCleanupStyles& rules) {
        const auto rule = std::find_if(rules.entries.begin(), rules.entries.end(),
                                       [&](const AppCleanupStyle& entry) { return entry.bundleID == bundleID; });
        // A rule without a level is dropped before the app joins the context. One with a level
        // stays whole, its own style included.
        if (rule != rules.entries.end() && !rule->level) rules.removeApp(bundleID);
        rules.contexts.addApp(bundleID, appName, context);
    });
}

void SettingsModel::addWebsite(StyleContextID context, const std::string& domain) {
    editRules([&](AppCleanupStyles& rules) {
        const std::optional<std::string> normalized = AppCleanupStyles::normalizedDomain(domain);
        // The throw ends the edit before saving, and editRules() turns it into the text in
        // appStylesError. Past this point only the normalized domain is used, so lookup, removal
        // and adding agree on the key.
        if (!normalized) throw AppCleanupStyles::ValidationError(AppCleanupStyles::ValidationError::Kind::invalidDomain);
        const auto rule = AppCleanupStyles::websiteRule(*normalized, rules.websites);
        if (rule && !rule->level) rules.removeWebsite(*normalized);
        rules.contexts.addSite(*normalized, context);
    });
}

void SettingsModel::chooseApplication(StyleContextID context) {
    if (!parts_.chooseApplicationFile) return;
    ApplicationChooserRequest request{
        std::string(SettingsTexts::chooseApplicationTitle),
        std::string(SettingsTexts::addToPrefix) + std::string(contextName(context)),
        parts_.applications ? parts_.applications->systemApplicationsFolder()
                            : std::filesystem::path("/usr/share/applications")};
    // The answer may come after the model is gone, so the callback holds only a weak reference to
    // alive_ and tests it before using `this`. No file means no change.
    parts_.chooseApplicationFile(
        request, [this, alive = std::weak_ptr<int>(alive_), context](std::optional<std::filesystem::path> file) {
            if (!file || !alive.lock()) return;
            addApplication(*file, context);
        });
}

void SettingsModel::addApplication(const std::filesystem::path& file, StyleContextID context) {
    std::optional<PickedApplication> picked;
    if (parts_.applications) picked = parts_.applications->readPicked(file);
    if (picked) {
        addApp(context, picked->bundleID, picked->name);
        return;
    }
    // Throwing inside an edit reuses the usual error path: nothing is saved and the text appears
    // in appStylesError. If loading the rules fails first, that failure's text appears instead.
    editRules([](AppCleanupStyles&) { throw StyleEditError(StyleEditError::Kind::noBundleID); });
}

void SettingsModel::removeMember(const StyleMember& member, const std::optional<std::vector<std::string>>& targets,
                                 StyleContextID context) {
    // The targets replace the member's own keys only for an app. A list that is present but empty
    // still counts, and then no separate rule is removed.
    const std::vector<std::string>& keys =
        targets && member.kind == StyleMember::Kind::app ? *targets : member.keys;
    editRules([&](AppCleanupStyles& rules) {
        rules.contexts.removeMember(member, keys, context);
        for (const std::string& key : keys) {
            if (member.kind == StyleMember::Kind::site) rules.removeWebsite(key);
            else rules.removeApp(key);
        }
    });
}

}  // namespace quillbox
