/*
 * Pins the fixed lookups behind the settings sidebar, the settings sheet and the open command, and
 * the state of a default-built set of actions. Every check passes literal inputs and compares the
 * result, so no settings model or preferences store is involved and the tests share no state.
 */
#include "QuillboxApp/Settings/SettingsDestinations.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillbox {
namespace {

TEST(SettingsDestinations, SteppingThroughTheSidebarStopsAtBothEnds) {
    struct Case {
        SettingsPage from;
        int offset;
        SettingsPage to;
    };
    // Offsets clamp instead of wrapping: one step back from home stays on home, and 100 steps on
    // from stats ends on appearance, the last page in the order.
    const std::vector<Case> cases = {
        {SettingsPage::home, -1, SettingsPage::home},
        {SettingsPage::appearance, 1, SettingsPage::appearance},
        {SettingsPage::stats, 1, SettingsPage::dictionary},
        {SettingsPage::style, -1, SettingsPage::transforms},
        {SettingsPage::stats, 100, SettingsPage::appearance},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsPages::step(c.from, c.offset), c.to) << rawValue(c.from) << " by " << c.offset;
    EXPECT_EQ(SettingsPages::title(SettingsPage::transforms), "Transforms");
    EXPECT_EQ(SettingsPages::symbol(SettingsPage::dictionary), "book.closed");
    EXPECT_EQ(fromRawValue<SettingsPage>("Stats"), std::nullopt) << "raw values compare exactly";
}

TEST(SettingsDestinations, TheSheetListsAdvancedLastAndOnlyWhenAskedFor) {
    using P = SettingsModalPage;
    // The flag only adds advanced at the end; the other three pages keep their order either way,
    // so their positions do not shift when the option changes.
    EXPECT_EQ(SettingsModalPages::visiblePages(false), (std::vector<P>{P::general, P::mac, P::health}));
    EXPECT_EQ(SettingsModalPages::visiblePages(true), (std::vector<P>{P::general, P::mac, P::health, P::advanced}));
}

TEST(SettingsDestinations, TheOpenCommandNamesMapOntoDestinations) {
    using D = SettingsDestination;
    // Command names are a vocabulary of their own, so "records" opens stats and "phrases" opens
    // transforms. The last three rows must give nothing: "Home" differs from "home" only in case,
    // and "advanced" has no command although the sheet has such a page.
    const std::vector<std::pair<std::string, std::optional<D>>> cases = {
        {"home", D::page(SettingsPage::home)},
        {"records", D::page(SettingsPage::stats)},
        {"spellings", D::page(SettingsPage::dictionary)},
        {"phrases", D::page(SettingsPage::transforms)},
        {"writing", D::page(SettingsPage::style)},
        {"diagnostics", D::modal(SettingsModalPage::health)},
        {"general", D::modal(SettingsModalPage::general)},
        {"transcribe", D::transcribe()},
        {"settings", std::nullopt},
        {"Home", std::nullopt},
        {"advanced", std::nullopt},
    };
    for (const auto& [name, destination] : cases) EXPECT_EQ(D::forOpenCommand(name), destination) << name;
}

TEST(SettingsDestinations, DefaultActionsDoNothingAndHoldNoServices) {
    const SettingsActions actions;
    EXPECT_EQ(actions.cleaner, nullptr);
    EXPECT_EQ(actions.diagnostics, nullptr);
    // Each callback is checked for a target before it is called, so an empty one fails the test at
    // the assertion and not inside the call.
    for (const auto* callback :
         {&actions.openSetup, &actions.changeShortcut, &actions.retrySpeech, &actions.refreshDiagnostics,
          &actions.toggleRemap, &actions.openMicSettings, &actions.openAccessibilitySettings,
          &actions.openKeyboardSettings, &actions.editDictionary, &actions.editPhrasesFile, &actions.chooseFont}) {
        ASSERT_TRUE(*callback);
        (*callback)();
    }
}

}  // namespace
}  // namespace quillbox
