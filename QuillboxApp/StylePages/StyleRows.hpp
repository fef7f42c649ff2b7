#pragma once

// The rows of the Style page: a context's members card (its members, split
// into one row per bundle identifier where they differ, then the own rules
// of other apps and websites whose tone equals the context's), and the
// "Your own rules" list of every other rule.
//
// Pure functions over the stored values; nothing is cached. Rules are found
// by exact bundle identifier, the first stored rule of one counting. Only
// Personal, Work and Email take part, in that order; Other has no rows.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Libraries/AppCleanupStyles.hpp"

namespace quillbox {

class ApplicationEntries;

namespace StyleRows {

// One row of a context's members card.
struct Row {
    StyleMember member;
    // An own rule of an app or website that belongs to no context and
    // joined this one by its tone; false for a member's row.
    bool ownRule = false;
    // Of the own rule that applies to the row.
    std::optional<StyleOptions> ruleStyle;
    std::optional<CleanupLevel> ruleLevel;
    // The bundle identifiers whose rules the row's controls write; empty for a site.
    std::vector<std::string> targets;
    // The bundle identifier a split row stands for.
    std::optional<std::string> splitKey;

    // The member's id, then "#" and the split key when there is one.
    std::string id() const;
    bool operator==(const Row&) const = default;
};

// One row of "Your own rules".
struct OwnRule {
    StyleMember member;
    std::optional<StyleOptions> style;
    std::optional<CleanupLevel> level;

    std::string id() const { return member.id(); }
    bool operator==(const OwnRule&) const = default;
};

using IsInstalled = std::function<bool(const std::string& bundleID)>;

// The members card of a context.
std::vector<Row> rows(StyleContextID context, const std::vector<AppCleanupStyle>& entries,
                      const std::vector<WebsiteCleanupStyle>& websites, const StyleContexts& contexts,
                      const IsInstalled& isInstalled);
// "Your own rules": the app rules, then the website rules, in stored order.
std::vector<OwnRule> ownRules(const std::vector<AppCleanupStyle>& entries,
                              const std::vector<WebsiteCleanupStyle>& websites, const StyleContexts& contexts);

// The rows of one member.
std::vector<Row> memberRows(const StyleMember& member, const std::vector<AppCleanupStyle>& entries,
                            const std::vector<WebsiteCleanupStyle>& websites, const IsInstalled& isInstalled);
// A member's row for the targets, with the rule of the first target that has one.
Row appRow(const StyleMember& member, std::vector<std::string> targets, std::optional<std::string> splitKey,
           const std::vector<AppCleanupStyle>& entries);
// The context a rule's tone joins: the key's own context when its tone
// matches, else the first of Personal, Work, Email whose tone does.
std::optional<StyleContextID> matchingContext(StyleMember::Kind kind, const std::vector<std::string>& keys,
                                              const StyleOptions& style, const StyleContexts& contexts);

}  // namespace StyleRows

// Whether an application with the identifier has a desktop entry: one of
// the Linux ids that the identity table maps to it, or the id itself.
bool isAppInstalled(const std::string& bundleID, ApplicationEntries& applications);

}  // namespace quillbox
