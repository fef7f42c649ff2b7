#include "QuillboxApp/AppShell/GlobalShortcuts.hpp"

#include <string_view>
#include <utility>

#include "Support/Log/Log.hpp"

namespace quillbox {
namespace {

// The characters of the virtual key codes 0 to 50 of a US layout, where a
// key symbol of X equals the character's code; a space marks a code that is
// no character key.
constexpr std::string_view usCharacters = "asdfhgzxcv bqweryt123465=97-80]ou[ip lj'k;\\,/nm.  `";

}  // namespace

GlobalShortcuts::GlobalShortcuts(std::shared_ptr<GlobalHotKeys> hotKeys) : hotKeys_(std::move(hotKeys)) {}

GlobalShortcuts::~GlobalShortcuts() {
    if (handler_) hotKeys_->setHandler(nullptr);
}

std::optional<std::uint32_t> GlobalShortcuts::keySymbolOf(std::uint32_t keyCode) {
    if (keyCode >= usCharacters.size() || usCharacters[keyCode] == ' ') return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<unsigned char>(usCharacters[keyCode]));
}

std::uint32_t GlobalShortcuts::hotKeyModifiersOf(std::uint32_t mask) {
    std::uint32_t modifiers = 0;
    if (mask & 0x1000) modifiers |= HotKeyModifiers::control;
    if (mask & 0x0100) modifiers |= HotKeyModifiers::super;
    if (mask & 0x0200) modifiers |= HotKeyModifiers::shift;
    if (mask & 0x0800) modifiers |= HotKeyModifiers::alt;
    return modifiers;
}

bool GlobalShortcuts::registerShortcut(std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> action) {
    if (!handler_) {
        // The object outlives its registrations: its owner unregisters
        // before it goes.
        hotKeys_->setHandler([this](std::uint32_t id) {
            if (auto found = actions_.find(id); found != actions_.end()) {
                const std::function<void()> run = found->second;
                run();
            }
        });
        handler_ = true;
    }
    const std::uint32_t id = nextID_;
    const std::optional<std::uint32_t> symbol = keySymbolOf(keyCode);
    const int status =
        symbol ? hotKeys_->grab(id, *symbol, hotKeyModifiersOf(modifiers)) : GlobalHotKeys::unavailable;
    if (status != 0) {
        Log::category("app")->error("global shortcut {} not registered: {}", keyCode,
                                    GlobalHotKeys::describeRefusal(status));
        return false;
    }
    ++nextID_;
    refs_.push_back(id);
    actions_[id] = std::move(action);
    return true;
}

void GlobalShortcuts::unregisterAll() {
    for (const std::uint32_t id : refs_) hotKeys_->ungrab(id);
    refs_.clear();
    actions_.clear();
    if (handler_) {
        hotKeys_->setHandler(nullptr);
        handler_ = false;
    }
}

}  // namespace quillbox
