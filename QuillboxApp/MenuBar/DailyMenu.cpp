#include "QuillboxApp/MenuBar/DailyMenu.hpp"

namespace quillbox {

namespace {

std::vector<std::shared_ptr<MenuItem>> visibleItems(MenuSection& section) {
    std::vector<std::shared_ptr<MenuItem>> kept;
    for (auto& item : section.items()) {
        if (item && !item->hidden && !item->separator) kept.push_back(std::move(item));
    }
    return kept;
}

}  // namespace

DailyMenu::DailyMenu()
    : stopItem(MenuItem::make("Stop Dictation", [this](MenuItem&) {
          if (onStopDictation) onStopDictation();
      })),
      cancelItem(MenuItem::make("Cancel Dictation", [this](MenuItem&) {
          if (onCancelDictation) onCancelDictation();
      })),
      aboutItem(MenuItem::make("About Quillbox", [this](MenuItem&) {
          if (onAbout) onAbout();
      })),
      quitItem(MenuItem::make("Quit", [this](MenuItem&) {
          if (onQuit) onQuit();
      })) {
    quitItem->keyEquivalent = "q";
    menu->needsUpdate = [this] { menuNeedsUpdate(); };
    rebuild();
}

void DailyMenu::add(std::shared_ptr<MenuSection> section, bool startsGroup, bool isFooter) {
    sections_.push_back(Entry{std::move(section), startsGroup, isFooter});
    rebuild();
}

void DailyMenu::rebuild() {
    menu->removeAllItems();
    std::vector<std::vector<std::shared_ptr<MenuItem>>> groups;
    if (handsFree_) groups.push_back({stopItem, cancelItem});
    std::vector<std::shared_ptr<MenuItem>> footer;
    for (Entry& entry : sections_) {
        auto kept = visibleItems(*entry.section);
        if (entry.isFooter) {
            footer.insert(footer.end(), kept.begin(), kept.end());
            continue;
        }
        if (kept.empty()) continue;
        if (entry.startsGroup || groups.empty()) {
            groups.push_back(std::move(kept));
        } else {
            groups.back().insert(groups.back().end(), kept.begin(), kept.end());
        }
    }
    footer.push_back(aboutItem);
    footer.push_back(quitItem);
    groups.push_back(std::move(footer));
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) menu->addItem(MenuItem::makeSeparator());
        for (auto& item : groups[i]) menu->addItem(item);
    }
    if (onRebuilt) onRebuilt();
}

void DailyMenu::refreshSections() {
    if (onRefresh) onRefresh();
    for (Entry& entry : sections_) entry.section->refresh();
    rebuild();
}

void DailyMenu::prepareSections() {
    for (Entry& entry : sections_) entry.section->prepareForMenuOpen();
    refreshSections();
}

void DailyMenu::setHandsFree(bool handsFree) {
    handsFree_ = handsFree;
    rebuild();
}

}  // namespace quillbox
