#pragma once

// The status menu: the sections in groups with one separator between groups,
// Stop and Cancel first while a recording is hands-free, and a last group of
// the footer sections with "About Quillbox" and "Quit". Rebuilt from the
// sections on every opening. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "QuillboxApp/MenuBar/MenuSection.hpp"

namespace quillbox {

class DailyMenu {
public:
    struct Entry {
        std::shared_ptr<MenuSection> section;
        bool startsGroup = false;
        bool isFooter = false;
    };

    DailyMenu();

    void add(std::shared_ptr<MenuSection> section, bool startsGroup, bool isFooter);
    // Lays the menu out from the sections as they are.
    void rebuild();
    // onRefresh, every section's refresh(), then a rebuild.
    void refreshSections();
    // Every section's prepareForMenuOpen(), then refreshSections().
    void prepareSections();
    // The menu is about to open.
    void menuNeedsUpdate() { prepareSections(); }

    void setHandsFree(bool handsFree);
    bool handsFree() const { return handsFree_; }

    const std::shared_ptr<Menu> menu = std::make_shared<Menu>();
    const std::shared_ptr<MenuItem> stopItem;
    const std::shared_ptr<MenuItem> cancelItem;
    const std::shared_ptr<MenuItem> aboutItem;
    const std::shared_ptr<MenuItem> quitItem;

    std::function<void()> onStopDictation;
    std::function<void()> onCancelDictation;
    // Run before the sections refresh.
    std::function<void()> onRefresh;
    // "About Quillbox" and "Quit".
    std::function<void()> onAbout;
    std::function<void()> onQuit;
    // After every rebuild (the adapter shows the new layout).
    std::function<void()> onRebuilt;

private:
    std::vector<Entry> sections_;
    bool handsFree_ = false;
};

}  // namespace quillbox
