/*
 * Builds menu items and their shortcut labels, and runs their actions; the state stays in plain
 * fields that the sections and the Qt adapter share.
 */
#include "QuillboxApp/MenuBar/MenuItem.hpp"

#include <cctype>

namespace quillbox {

std::shared_ptr<MenuItem> MenuItem::make(std::string title, std::function<void(MenuItem&)> action) {
    auto item = std::make_shared<MenuItem>();
    item->title = std::move(title);
    item->action = std::move(action);
    return item;
}

std::shared_ptr<MenuItem> MenuItem::makeSeparator() {
    auto item = std::make_shared<MenuItem>();
    item->separator = true;
    item->enabled = false;
    return item;
}

// Modifiers are appended in a fixed order, whatever the bits: "z" with command and shift (1 | 8 =
// 9) gives "Ctrl+Shift+Z".
std::string MenuItem::shortcutText() const {
    if (keyEquivalent.empty()) return {};
    std::string text;
    if (modifiers & KeyModifier::command) text += "Ctrl+";
    if (modifiers & KeyModifier::control) text += "Super+";
    if (modifiers & KeyModifier::option) text += "Alt+";
    if (modifiers & KeyModifier::shift) text += "Shift+";
    for (char c : keyEquivalent) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Doesn't look at enabled or hidden; ApplicationKeys tests both before it calls this.
void MenuItem::perform() {
    if (action) action(*this);
}

}  // namespace quillbox
