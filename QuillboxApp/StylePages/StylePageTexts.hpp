/*
 * Holds the fixed wording of the Style page as compile-time string views, grouped by the part of
 * the page that shows it. Some constants are whole texts, some are prefixes that expect a name or
 * value after them, and a few are widget identifiers in the style-... form. As inline constexpr
 * views over string literals they share one definition across translation units, need no start-up
 * code and stay valid for the whole run. StylePageView.cpp uses several of them directly,
 * converting to QString with q() where a widget needs one.
 */
#pragma once

// The user-facing texts of the Style page.

#include <string_view>

namespace quillbox::StylePageTexts {

// The tab bar.
inline constexpr std::string_view tabBarLabel = "Style tabs";
// The tab's title is kept apart from the "Cleanup" prefixes below, which carry a colon or a
// trailing space.
inline constexpr std::string_view cleanupTabTitle = "Cleanup";

// A context's tab.
inline constexpr std::string_view customToneNote = "A custom tone is active. Choose a preset to replace it.";
inline constexpr std::string_view countsAsOtherEyebrow = "Counts as other";
inline constexpr std::string_view countsAsOtherTitle = "Everything not listed under Personal, Work or Email";
// The last sentence relies on the layout: the tone cards must stay above this row for "the tone
// above" to be true.
inline constexpr std::string_view countsAsOtherDetail =
    "Terminals, editors and any app or website with no list of its own. It uses the tone above.";
inline constexpr std::string_view cleanupHereTitle = "Cleanup here";
// Ends in a space, so a name can be appended directly: "Cleanup for " and "Work" give "Cleanup for
// Work".
inline constexpr std::string_view cleanupForPrefix = "Cleanup for ";
// An identifier in the style of the page's object names, not wording to show. Changing it breaks
// lookups by that name.
inline constexpr std::string_view cleanupHereIdentifier = "style-cleanup-here";
// Ends in a separator and a space because a value is meant to follow. The middle dot is outside
// ASCII and takes two bytes in UTF-8, so size() is larger than the number of characters.
inline constexpr std::string_view sameAsEverywhere = "Same as everywhere · ";
inline constexpr std::string_view listsHint =
    "Anything not listed under Personal, Work or Email counts as Other. A website wins over the browser it's in.";
inline constexpr std::string_view emailHint =
    "Say \"new paragraph\" to break lines. That's a spoken command, so it works at every tone.";

// The tone cards.
inline constexpr std::string_view formalDescription = "Sentence case. Keeps your punctuation. Softens swearing.";
inline constexpr std::string_view casualDescription = "Sentence case. No full stop at the end.";
inline constexpr std::string_view veryCasualDescription = "Lowercase starts. No full stop at the end.";

// The members card.
inline constexpr std::string_view countsAsPrefix = "Counts as ";
// The capitals are part of the text. The page hands a member's badge on as it gets it and changes
// no case.
inline constexpr std::string_view addedByYou = "ADDED BY YOU";
inline constexpr std::string_view builtIn = "BUILT IN";
inline constexpr std::string_view toneForPrefix = "Tone for ";
inline constexpr std::string_view memberToneIdentifier = "style-member-tone";
inline constexpr std::string_view memberCleanupIdentifier = "style-member-cleanup";
// Also a prefix with its space included, so joining code must not add another one.
inline constexpr std::string_view sameAsPrefix = "Same as ";
inline constexpr std::string_view custom = "Custom";
inline constexpr std::string_view addMember = "Add an app or website";
inline constexpr std::string_view addMemberTo = "Add an app or website to ";
inline constexpr std::string_view addMemberIdentifier = "style-add-member";
// The ellipsis is a single character, three bytes in UTF-8, and not three full stops. A comparison
// with a typed "..." fails.
inline constexpr std::string_view chooseApplicationItem = "Choose an application…";
inline constexpr std::string_view addWebsiteItem = "Add a website…";
// The placeholder disappears once something is typed, so the field gets domainLabel as its
// accessible name besides.
inline constexpr std::string_view domainPlaceholder = "Domain, e.g. example.com";
inline constexpr std::string_view domainLabel = "Website domain";
inline constexpr std::string_view domainIdentifier = "style-website-domain";
inline constexpr std::string_view add = "Add";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view reload = "Reload";

// The own rules card.
inline constexpr std::string_view ownRulesEyebrow = "Your own rules";
inline constexpr std::string_view ownRulesFootnote =
    "Rules you set for one app or website win over its list. A website rule wins over the browser it's in.";
inline constexpr std::string_view useDefaultTone = "Use default tone";
inline constexpr std::string_view cleanupUseDefault = "Cleanup: use default";
// The colon and the space belong to the prefix: "Cleanup: " and "Basic" give "Cleanup: Basic".
inline constexpr std::string_view cleanupPrefix = "Cleanup: ";
inline constexpr std::string_view removeRuleFor = "Remove rule for ";

// The cleanup tab.
inline constexpr std::string_view levelEyebrow = "Cleanup · every take, in every app";
inline constexpr std::string_view runsOnThisComputer = "RUNS ON THIS COMPUTER";
inline constexpr std::string_view overviewEyebrow = "Where it's different";
// The compiler joins the two literals without adding anything, so the space before the closing
// quote of the first is what separates "ready," from "takes".
inline constexpr std::string_view footer =
    "Fast and Thorough run on this computer and never change what you meant. Until a model is downloaded and ready, "
    "takes use Basic.";
// The footer where neither model can run on this system.
inline constexpr std::string_view footerUnavailable =
    "Fast and Thorough need a language-model runtime that is not available on Linux; takes use Basic.";
inline constexpr std::string_view offDescription = "Exactly what you said, mistakes and all.";
inline constexpr std::string_view basicDescription = "Fillers, numbers and tidy-ups. Nothing reworded.";
inline constexpr std::string_view lightDescription = "Self-corrections and repeats fixed by a small local model.";
inline constexpr std::string_view mediumDescription = "A bigger local model for long, messy takes. Slower.";
// This example and the next are the same sentence except for the opening "So", which this one
// keeps and the next drops. Edit them together, or the two cards no longer differ by that alone.
inline constexpr std::string_view lightExample =
    "So can we move the sync to 11 tomorrow? I want to finish the pill sizing first.";
inline constexpr std::string_view mediumExample =
    "Can we move the sync to 11 tomorrow? I want to finish the pill sizing first.";
inline constexpr std::string_view noModel = "NO MODEL · INSTANT";
inline constexpr std::string_view localModelExample = "LOCAL MODEL · EXAMPLE";
inline constexpr std::string_view downloadingPrefix = "DOWNLOADING ";
// The visible link text is short because it sits on the status line. cancelLinkLabel is the fuller
// name given to assistive technologies, and downloadLink and downloadLinkLabel pair up in the same
// way.
inline constexpr std::string_view cancelLink = "CANCEL";
inline constexpr std::string_view cancelLinkLabel = "Cancel the model download";
inline constexpr std::string_view ready = "READY";
inline constexpr std::string_view failed = "FAILED";
inline constexpr std::string_view notDownloaded = "NOT DOWNLOADED";
inline constexpr std::string_view downloadLink = "DOWNLOAD…";
inline constexpr std::string_view downloadLinkLabel = "Download the cleanup model";
inline constexpr std::string_view loading = "LOADING";
inline constexpr std::string_view unloaded = "DOWNLOADED · LOADS WHEN NEEDED";
inline constexpr std::string_view otherRowDetail =
    "Terminals, editors and everything unlisted. Basic never rewrites a command.";
inline constexpr std::string_view listedUnder = "Apps and websites listed under ";
// Used as the link's text and, since the link gets no separate label, as its accessible name too.
inline constexpr std::string_view changeOnItsTab = "Change on its tab";
inline constexpr std::string_view ownRulesDetail =
    "They win over the lists. Find them on the Other tab, or under the context their tone matches.";
inline constexpr std::string_view everyContextSetsItsOwn = "Every context sets its own level.";

}  // namespace quillbox::StylePageTexts
