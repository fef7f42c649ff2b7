#include "QuillboxApp/StylePages/StyleRows.hpp"

#include <algorithm>
#include <array>

#include "Platform/Workspace/ApplicationEntries.hpp"

namespace quillbox {

namespace StyleRows {

namespace {

constexpr std::array<StyleContextID, 3> memberContexts{StyleContextID::personal, StyleContextID::work,
                                                       StyleContextID::email};

const AppCleanupStyle* appRule(const std::vector<AppCleanupStyle>& entries, const std::string& bundleID) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const AppCleanupStyle& rule) { return rule.bundleID == bundleID; });
    return found == entries.end() ? nullptr : &*found;
}

// Whether the key is exactly one of the keys of a member of that kind in
// Personal, Work or Email.
bool isMemberKey(StyleMember::Kind kind, const std::string& key, const StyleContexts& contexts) {
    for (StyleContextID context : memberContexts) {
        for (const StyleMember& member : contexts.members(context)) {
            if (member.kind == kind && std::find(member.keys.begin(), member.keys.end(), key) != member.keys.end()) {
                return true;
            }
        }
    }
    return false;
}

bool toneMatches(StyleContextID context, const StyleOptions& style, const StyleContexts& contexts) {
    const std::optional<StylePreset> tone = contexts.tone(context);
    return tone && options(*tone) == style;
}

StyleMember ownRuleMember(StyleMember::Kind kind, const std::string& name, const std::string& key) {
    return StyleMember{kind, name, {key}, false};
}

}  // namespace

std::string Row::id() const { return splitKey ? member.id() + "#" + *splitKey : member.id(); }

std::optional<StyleContextID> matchingContext(StyleMember::Kind kind, const std::vector<std::string>& keys,
                                              const StyleOptions& style, const StyleContexts& contexts) {
    if (!keys.empty()) {
        const std::optional<StyleContextID> own = kind == StyleMember::Kind::site
                                                      ? contexts.contextForDomain(keys.front())
                                                      : contexts.contextForBundleID(keys.front());
        if (own && toneMatches(*own, style, contexts)) return own;
    }
    for (StyleContextID context : memberContexts) {
        if (toneMatches(context, style, contexts)) return context;
    }
    return std::nullopt;
}

Row appRow(const StyleMember& member, std::vector<std::string> targets, std::optional<std::string> splitKey,
           const std::vector<AppCleanupStyle>& entries) {
    Row row{member, false, std::nullopt, std::nullopt, std::move(targets), std::move(splitKey)};
    for (const std::string& target : row.targets) {
        if (const AppCleanupStyle* rule = appRule(entries, target)) {
            row.ruleStyle = rule->style;
            row.ruleLevel = rule->level;
            break;
        }
    }
    return row;
}

std::vector<Row> memberRows(const StyleMember& member, const std::vector<AppCleanupStyle>& entries,
                            const std::vector<WebsiteCleanupStyle>& websites, const IsInstalled& isInstalled) {
    if (member.kind == StyleMember::Kind::site) {
        Row row{member, false, std::nullopt, std::nullopt, {}, std::nullopt};
        if (!member.keys.empty()) {
            if (const auto rule = AppCleanupStyles::websiteRule(member.keys.front(), websites)) {
                row.ruleStyle = rule->style;
                row.ruleLevel = rule->level;
            }
        }
        return {row};
    }

    const std::vector<std::string>& keys = member.keys;
    std::vector<bool> installed;
    for (const std::string& key : keys) installed.push_back(isInstalled && isInstalled(key));
    std::vector<Row> rows;
    if (std::find(installed.begin(), installed.end(), true) != installed.end()) {
        std::vector<std::string> taken;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (installed[i] || appRule(entries, keys[i])) taken.push_back(keys[i]);
        }
        for (const std::string& key : taken) {
            rows.push_back(appRow(member, {key}, taken.size() > 1 ? std::optional(key) : std::nullopt, entries));
        }
        return rows;
    }

    rows.push_back(appRow(member, keys, keys.size() >= 2 ? std::optional(keys.front()) : std::nullopt, entries));
    const Row& first = rows.front();
    const auto firstStyle = first.ruleStyle;
    const auto firstLevel = first.ruleLevel;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const AppCleanupStyle* rule = appRule(entries, keys[i]);
        if (rule && (rule->style != firstStyle || rule->level != firstLevel)) {
            rows.push_back(appRow(member, {keys[i]}, keys[i], entries));
        }
    }
    return rows;
}

std::vector<Row> rows(StyleContextID context, const std::vector<AppCleanupStyle>& entries,
                      const std::vector<WebsiteCleanupStyle>& websites, const StyleContexts& contexts,
                      const IsInstalled& isInstalled) {
    std::vector<Row> result;
    if (context == StyleContextID::other) return result;
    for (const StyleMember& member : contexts.members(context)) {
        for (Row& row : memberRows(member, entries, websites, isInstalled)) result.push_back(std::move(row));
    }
    for (const AppCleanupStyle& rule : entries) {
        if (!rule.style || isMemberKey(StyleMember::Kind::app, rule.bundleID, contexts)) continue;
        if (matchingContext(StyleMember::Kind::app, {rule.bundleID}, *rule.style, contexts) != context) continue;
        result.push_back(Row{ownRuleMember(StyleMember::Kind::app, rule.appName, rule.bundleID), true, rule.style,
                             rule.level, {rule.bundleID}, std::nullopt});
    }
    for (const WebsiteCleanupStyle& rule : websites) {
        if (!rule.style || isMemberKey(StyleMember::Kind::site, rule.domain, contexts)) continue;
        if (matchingContext(StyleMember::Kind::site, {rule.domain}, *rule.style, contexts) != context) continue;
        result.push_back(Row{ownRuleMember(StyleMember::Kind::site, rule.domain, rule.domain), true, rule.style,
                             rule.level, {}, std::nullopt});
    }
    return result;
}

std::vector<OwnRule> ownRules(const std::vector<AppCleanupStyle>& entries,
                              const std::vector<WebsiteCleanupStyle>& websites, const StyleContexts& contexts) {
    std::vector<OwnRule> result;
    // A rule of no member that sets no tone, or a tone no context has.
    const auto ownRuleHere = [&](StyleMember::Kind kind, const std::string& key,
                                 const std::optional<StyleOptions>& style) {
        if (isMemberKey(kind, key, contexts)) return false;
        return !style || !matchingContext(kind, {key}, *style, contexts);
    };
    for (const AppCleanupStyle& rule : entries) {
        if (!ownRuleHere(StyleMember::Kind::app, rule.bundleID, rule.style)) continue;
        result.push_back({ownRuleMember(StyleMember::Kind::app, rule.appName, rule.bundleID), rule.style, rule.level});
    }
    for (const WebsiteCleanupStyle& rule : websites) {
        if (!ownRuleHere(StyleMember::Kind::site, rule.domain, rule.style)) continue;
        result.push_back({ownRuleMember(StyleMember::Kind::site, rule.domain, rule.domain), rule.style, rule.level});
    }
    return result;
}

}  // namespace StyleRows

bool isAppInstalled(const std::string& bundleID, ApplicationEntries& applications) {
    return applications.hasApplication(bundleID);
}

}  // namespace quillbox
