/*
 * Changes the stored per-app and per-website cleanup rules, with each change going through
 * editRules(): load the rules, alter the loaded copy, save it, then publish it to appStyles. A
 * rule holds a style and a level, and the setters write both together, so a method that changes
 * one first reads the other from the rules just loaded. Failures don't reach the caller as
 * exceptions derived from std::exception; their text lands in appStylesError instead.
 */
#include <algorithm>

#include "QuillboxApp/Settings/SettingsModel.hpp"

namespace quillbox {

namespace {

// The rule stored for exactly this identifier; none without one.
const AppCleanupStyle* appRule(const AppCleanupStyles& rules, const std::string& bundleID) {
    // The pointer leads into rules.entries, so it holds only until the entries change. levelOf()
    // and styleOfRule() copy the value out before any setter runs.
    const auto found = std::find_if(rules.entries.begin(), rules.entries.end(),
                                    [&](const AppCleanupStyle& rule) { return rule.bundleID == bundleID; });
    return found == rules.entries.end() ? nullptr : &*found;
}

std::optional<CleanupLevel> levelOf(const AppCleanupStyles& rules, const std::string& bundleID) {
    const AppCleanupStyle* rule = appRule(rules, bundleID);
    // No value has two meanings here: there is no rule, or the rule sets no level.
    return rule ? rule->level : std::nullopt;
}

std::optional<StyleOptions> styleOfRule(const AppCleanupStyles& rules, const std::string& bundleID) {
    const AppCleanupStyle* rule = appRule(rules, bundleID);
    return rule ? rule->style : std::nullopt;
}

}  // namespace

std::optional<StyleOptions> SettingsModel::styleOf(std::optional<StylePreset> preset) {
    if (!preset) return std::nullopt;
    return options(*preset);
}

std::optional<StylePreset> SettingsModel::presetAt(int position) {
    // The negative test must come before the cast below, which would turn -1 into a huge index.
    // With three presets, 2 gives the last one, while 3 and -1 give none.
    if (position < 0 || position >= static_cast<int>(allStylePresets.size())) return std::nullopt;
    return allStylePresets[static_cast<std::size_t>(position)];
}

// Runs `edit` before returning, so the callers' lambdas can capture their arguments by reference.
void SettingsModel::editRules(const std::function<void(AppCleanupStyles&)>& edit) {
    try {
        AppCleanupStyles rules = AppCleanupStyles::load(*parts_.defaults);
        edit(rules);
        // Saving comes before publishing: if load, edit or save throws, appStyles keeps its
        // earlier value and only the error text changes. A later success clears that text.
        rules.save(*parts_.defaults);
        appStyles.set(std::move(rules));
        appStylesError.set(std::nullopt);
    } catch (const std::exception& failure) {
        appStylesError.set(std::string(failure.what()));
    }
}

void SettingsModel::setAppStyle(const std::string& bundleID, const std::string& appName,
                                std::optional<StylePreset> style) {
    editRules([&](AppCleanupStyles& rules) {
        rules.setApp(bundleID, appName, styleOf(style), levelOf(rules, bundleID));
    });
}

void SettingsModel::setAppLevel(const std::string& bundleID, const std::string& appName,
                                std::optional<CleanupLevel> level) {
    editRules([&](AppCleanupStyles& rules) { rules.setApp(bundleID, appName, styleOfRule(rules, bundleID), level); });
}

void SettingsModel::setMemberStyle(const std::vector<std::string>& keys, const std::string& name,
                                   std::optional<StylePreset> style) {
    editRules([&](AppCleanupStyles& rules) {
        // The keys share one load and one save, so a throw on any key leaves the whole group
        // unsaved. The level is looked up per key, because members may differ in it.
        for (const std::string& bundleID : keys) rules.setApp(bundleID, name, styleOf(style), levelOf(rules, bundleID));
    });
}

void SettingsModel::setMemberLevel(const std::vector<std::string>& keys, const std::string& name,
                                   std::optional<CleanupLevel> level) {
    editRules([&](AppCleanupStyles& rules) {
        for (const std::string& bundleID : keys) rules.setApp(bundleID, name, styleOfRule(rules, bundleID), level);
    });
}

void SettingsModel::removeMemberRules(const std::vector<std::string>& keys) {
    editRules([&](AppCleanupStyles& rules) {
        for (const std::string& bundleID : keys) rules.removeApp(bundleID);
    });
}

void SettingsModel::setWebsiteStyle(const std::string& domain, std::optional<StylePreset> style) {
    editRules([&](AppCleanupStyles& rules) {
        // The lookup uses the freshly loaded rules, not appStyles, so the level carried over is
        // the stored one.
        const auto rule = AppCleanupStyles::websiteRule(domain, rules.websites);
        rules.setWebsite(domain, styleOf(style), rule ? rule->level : std::nullopt);
    });
}

void SettingsModel::setWebsiteLevel(const std::string& domain, std::optional<CleanupLevel> level) {
    editRules([&](AppCleanupStyles& rules) {
        const auto rule = AppCleanupStyles::websiteRule(domain, rules.websites);
        rules.setWebsite(domain, rule ? rule->style : std::nullopt, level);
    });
}

void SettingsModel::removeWebsiteRule(const std::string& domain) {
    editRules([&](AppCleanupStyles& rules) { rules.removeWebsite(domain); });
}

void SettingsModel::removeAppRule(const std::string& bundleID) {
    editRules([&](AppCleanupStyles& rules) { rules.removeApp(bundleID); });
}

}  // namespace quillbox
