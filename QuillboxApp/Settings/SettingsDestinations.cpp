/*
 * Ties the settings pages to their stored names, titles and symbols, walks the sidebar order, and
 * turns a word of the open command into a destination. The rawValue switches are the one source of
 * the names: the titles are capitalised from them, apart from the mac page's, and both
 * fromRawValue functions search by comparing against them, so a changed string changes storage and
 * title together. forOpenCommand works from a separate table of words and doesn't consult the raw
 * values.
 */
#include "QuillboxApp/Settings/SettingsDestinations.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "QuillboxApp/Settings/SettingsSheetTexts.hpp"

namespace quillbox {

std::string_view rawValue(SettingsPage page) {
    switch (page) {
        case SettingsPage::home: return "home";
        case SettingsPage::stats: return "stats";
        case SettingsPage::dictionary: return "dictionary";
        case SettingsPage::transforms: return "transforms";
        case SettingsPage::style: return "style";
        case SettingsPage::appearance: return "appearance";
    }
    // Reached only by a value that is no enumerator, such as one cast from an integer.
    return "";
}

template <>
std::optional<SettingsPage> fromRawValue<SettingsPage>(std::string_view raw) {
    // The match is exact, so "stats" finds a page and "Stats" finds none.
    for (SettingsPage page : allSettingsPages)
        if (rawValue(page) == raw) return page;
    return std::nullopt;
}

namespace {

// A raw value with its first letter capitalised.
std::string capitalised(std::string_view raw) {
    std::string title(raw);
    // The arithmetic holds only for a lowercase ASCII letter, which every raw name starts with:
    // 's' is 115, less 97 plus 65 gives 83, 'S'.
    if (!title.empty()) title[0] = static_cast<char>(title[0] - 'a' + 'A');
    return title;
}

}  // namespace

std::string SettingsPages::title(SettingsPage page) { return capitalised(rawValue(page)); }

// The page stored as "mac" is named after what it is on this system.
std::string SettingsModalPages::title(SettingsModalPage page) {
    if (page == SettingsModalPage::mac) return std::string(SettingsSheetTexts::desktopPageTitle);
    return capitalised(rawValue(page));
}

std::string_view SettingsPages::symbol(SettingsPage page) {
    switch (page) {
        case SettingsPage::home: return "house";
        case SettingsPage::stats: return "chart.bar";
        case SettingsPage::dictionary: return "book.closed";
        case SettingsPage::transforms: return "wand.and.stars";
        case SettingsPage::style: return "textformat";
        case SettingsPage::appearance: return "capsule";
    }
    return "";
}

SettingsPage SettingsPages::step(SettingsPage from, int offset) {
    const auto found = std::find(allSettingsPages.begin(), allSettingsPages.end(), from);
    // A page absent from the list counts as the first. The sum below is done in long long, so even
    // the largest int offset can't overflow it.
    const long long start = found == allSettingsPages.end() ? 0 : found - allSettingsPages.begin();
    const long long last = static_cast<long long>(allSettingsPages.size()) - 1;
    // With six pages last is 5: style (4) moved by 3 gives 7 and is held at 5, appearance; home
    // moved by -1 stays at 0.
    return allSettingsPages[static_cast<std::size_t>(std::clamp(start + offset, 0LL, last))];
}

std::string_view rawValue(SettingsModalPage page) {
    switch (page) {
        case SettingsModalPage::general: return "general";
        case SettingsModalPage::mac: return "mac";
        case SettingsModalPage::health: return "health";
        case SettingsModalPage::advanced: return "advanced";
    }
    return "";
}

template <>
std::optional<SettingsModalPage> fromRawValue<SettingsModalPage>(std::string_view raw) {
    // This list is written out by hand: a new sheet page must be added here as well as to the
    // switch, or its stored name reads back as none.
    for (SettingsModalPage page : {SettingsModalPage::general, SettingsModalPage::mac, SettingsModalPage::health,
                                   SettingsModalPage::advanced})
        if (rawValue(page) == raw) return page;
    return std::nullopt;
}

std::vector<SettingsModalPage> SettingsModalPages::visiblePages(bool advancedOptions) {
    std::vector<SettingsModalPage> pages = {SettingsModalPage::general, SettingsModalPage::mac,
                                            SettingsModalPage::health};
    if (advancedOptions) pages.push_back(SettingsModalPage::advanced);
    return pages;
}

std::optional<SettingsDestination> SettingsDestination::forOpenCommand(std::string_view name) {
    // Built once, on the first call. Two words may share a destination, as stats and records do,
    // and a page's raw name isn't accepted unless listed: "spellings" opens the dictionary page,
    // "dictionary" gives none.
    static const std::pair<std::string_view, SettingsDestination> names[] = {
        {"home", page(SettingsPage::home)},
        {"stats", page(SettingsPage::stats)},
        {"records", page(SettingsPage::stats)},
        {"spellings", page(SettingsPage::dictionary)},
        {"phrases", page(SettingsPage::transforms)},
        {"writing", page(SettingsPage::style)},
        {"appearance", page(SettingsPage::appearance)},
        {"general", modal(SettingsModalPage::general)},
        {"diagnostics", modal(SettingsModalPage::health)},
        {"transcribe", transcribe()},
    };
    for (const auto& [known, destination] : names)
        if (known == name) return destination;
    return std::nullopt;
}

}  // namespace quillbox
