/*
 * Pins down how the tray menu is put together from sections and fixed items. Fake sections supply
 * named items and write their calls to a shared list, and the finished menu is flattened to one
 * line of text for comparison. Opening the menu prepares and refreshes the sections before a
 * rebuild, while switching hands-free mode rebuilds without either step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuillboxApp/MenuBar/DailyMenu.hpp"

namespace quillbox {
namespace {

// A section of named items; "-" is a separator, a name ending in "?" is hidden.
class FakeSection final : public MenuSection {
public:
    // The call list is borrowed and must outlive the section. Without one, refresh and prepare
    // leave no trace, which suits the tests that look at layout alone.
    FakeSection(std::vector<std::string> names, std::vector<std::string>* calls = nullptr, std::string id = {})
        : calls_(calls), id_(std::move(id)) {
        for (const auto& name : names) {
            if (name == "-") {
                items_.push_back(MenuItem::makeSeparator());
                continue;
            }
            auto item = MenuItem::make(name);
            if (!name.empty() && name.back() == '?') item->hidden = true;
            items_.push_back(item);
        }
    }
    // Hands over hidden items and separators unfiltered, so leaving them out is up to the menu.
    std::vector<std::shared_ptr<MenuItem>> items() override { return items_; }
    void refresh() override {
        if (calls_) calls_->push_back("refresh " + id_);
    }
    void prepareForMenuOpen() override {
        if (calls_) calls_->push_back("prepare " + id_);
    }

private:
    std::vector<std::shared_ptr<MenuItem>> items_;
    std::vector<std::string>* calls_;
    std::string id_;
};

// The menu as one line: titles, "|" for a separator.
std::string layout(const DailyMenu& daily) {
    std::string text;
    for (const auto& item : daily.menu->items) {
        if (!text.empty()) text += ",";
        text += item->separator ? "|" : item->title;
    }
    return text;
}

// The arguments of one add call: the section's item names, then its two flags.
struct Added {
    std::vector<std::string> items;
    bool startsGroup;
    bool isFooter;
};

struct LayoutCase {
    const char* name;
    bool handsFree;
    std::vector<Added> sections;
    const char* expected;
};

TEST(DailyMenuTest, LaysOutGroupsFootersAndTheHandsFreePair) {
    // In the hands-free case "x?" is hidden, so its section vanishes along with its group start.
    // Retry doesn't start a group and so joins the Stop and Cancel pair, while S does and gets a
    // separator before it. Footers sit directly above About and ignore their group flag: Check and
    // Help both set it, yet no separator parts them.
    const LayoutCase cases[] = {
        {"no sections", false, {}, "About Quillbox,Quit"},
        {"groups", false, {{{"A"}, true, false}, {{"B"}, false, false}, {{"C"}, true, false}},
         "A,B,|,C,|,About Quillbox,Quit"},
        {"hidden and separators dropped", false, {{{"A", "-", "x?", "B"}, true, false}},
         "A,B,|,About Quillbox,Quit"},
        {"an empty section starts no group", false,
         {{{"A"}, true, false}, {{"x?", "-"}, true, false}, {{"B"}, false, false}}, "A,B,|,About Quillbox,Quit"},
        {"the first section opens a group whatever its flag", false, {{{"A"}, false, false}},
         "A,|,About Quillbox,Quit"},
        {"hands-free pair first; a joining section joins it", true,
         {{{"x?"}, true, false}, {{"Retry"}, false, false}, {{"S"}, true, false}},
         "Stop Dictation,Cancel Dictation,Retry,|,S,|,About Quillbox,Quit"},
        {"footers without separators between them", false,
         {{{"A"}, true, false}, {{"Check"}, true, true}, {{"Help"}, true, true}},
         "A,|,Check,Help,About Quillbox,Quit"},
        {"footers alone", false, {{{"Help", "-"}, true, true}}, "Help,About Quillbox,Quit"},
    };
    for (const auto& c : cases) {
        DailyMenu daily;
        for (const auto& added : c.sections)
            daily.add(std::make_shared<FakeSection>(added.items), added.startsGroup, added.isFooter);
        // Set after the sections are added, so the expected text also covers the pair being placed
        // ahead of sections already there.
        daily.setHandsFree(c.handsFree);
        EXPECT_EQ(layout(daily), c.expected) << c.name;
    }
}

TEST(DailyMenuTest, OpeningPreparesThenRefreshesThenRebuildsOnce) {
    std::vector<std::string> calls;
    DailyMenu daily;
    daily.add(std::make_shared<FakeSection>(std::vector<std::string>{"A"}, &calls, "a"), true, false);
    daily.add(std::make_shared<FakeSection>(std::vector<std::string>{"B"}, &calls, "b"), true, true);
    // Both hooks are set after the sections are added, so layouts made by add don't show up in the
    // list.
    daily.onRefresh = [&] { calls.push_back("onRefresh"); };
    daily.onRebuilt = [&] { calls.push_back("rebuild"); };
    daily.menu->needsUpdate();
    // Both sections are prepared before either is refreshed, and onRefresh falls between the two
    // rounds. The footer section "b" takes part like the other one.
    EXPECT_EQ(calls, (std::vector<std::string>{"prepare a", "prepare b", "onRefresh", "refresh a", "refresh b",
                                               "rebuild"}));
}

TEST(DailyMenuTest, HandsFreeRebuildsAtOnceWithoutRefreshing) {
    std::vector<std::string> calls;
    DailyMenu daily;
    daily.add(std::make_shared<FakeSection>(std::vector<std::string>{"A"}, &calls, "a"), true, false);
    daily.setHandsFree(true);
    // Neither adding the section nor the switch may call refresh or prepare on it.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(layout(daily), "Stop Dictation,Cancel Dictation,|,A,|,About Quillbox,Quit");
    daily.setHandsFree(false);
    EXPECT_EQ(layout(daily), "A,|,About Quillbox,Quit");
}

TEST(DailyMenuTest, FixedItemsRunTheirClosuresAndQuitHasItsKey) {
    DailyMenu daily;
    int quits = 0, stops = 0;
    daily.aboutItem->perform();  // unset: nothing
    daily.onQuit = [&] { ++quits; };
    daily.onStopDictation = [&] { ++stops; };
    daily.quitItem->perform();
    daily.stopItem->perform();
    // onCancelDictation is not the closure set above, so stops staying at 1 shows that Cancel
    // doesn't run the Stop closure.
    daily.cancelItem->perform();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(daily.quitItem->shortcutText(), "Ctrl+Q");
}

}  // namespace
}  // namespace quillbox
