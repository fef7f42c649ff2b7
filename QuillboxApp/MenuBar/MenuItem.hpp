#pragma once

// The status menu as plain data: items with a title, a key equivalent, a
// hidden and an enabled flag, an action, a represented value and perhaps a
// submenu. Sections own their items and change them in place; the menu reads
// them on every rebuild. One Qt adapter (QtMenu) shows a Menu in a QMenu.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QVariant>

namespace quillbox {

// The modifier keys of a key equivalent, named as the menu's design names
// them. On this desktop Command shows as Ctrl and Control as Super.
namespace KeyModifier {
inline constexpr std::uint8_t command = 1;
inline constexpr std::uint8_t control = 2;
inline constexpr std::uint8_t option = 4;
inline constexpr std::uint8_t shift = 8;
}  // namespace KeyModifier

struct Menu;

struct MenuItem {
    std::string title;
    // One character, or empty for none.
    std::string keyEquivalent;
    std::uint8_t modifiers = KeyModifier::command;
    bool hidden = false;
    bool enabled = true;
    bool separator = false;
    std::string toolTip;
    // Runs when the item is chosen; none: the item does nothing. It is given
    // the item itself (the sender).
    std::function<void(MenuItem&)> action;
    QVariant representedObject;
    std::shared_ptr<Menu> submenu;

    static std::shared_ptr<MenuItem> make(std::string title, std::function<void(MenuItem&)> action = {});
    static std::shared_ptr<MenuItem> makeSeparator();

    // Such as "Ctrl+Q" or "Ctrl+Super+V"; empty without a key equivalent.
    std::string shortcutText() const;
    // Runs the action when there is one.
    void perform();
};

struct Menu {
    std::string title;
    std::vector<std::shared_ptr<MenuItem>> items;
    // Runs just before the menu opens (the menu delegate's menuNeedsUpdate).
    std::function<void()> needsUpdate;
    // Set by the adapters, each under a name of its own: the items changed
    // outside an opening.
    std::map<std::string, std::function<void()>> onChanged;

    explicit Menu(std::string title = {}) : title(std::move(title)) {}
    void removeAllItems() { items.clear(); }
    void addItem(std::shared_ptr<MenuItem> item) { items.push_back(std::move(item)); }
    void changed() const {
        const auto adapters = onChanged;
        for (const auto& [name, notify] : adapters)
            if (notify) notify();
    }
};

}  // namespace quillbox
