#pragma once

#include <map>
#include <set>
#include <tuple>

#include "Platform/GlobalHotKeys/GlobalHotKeys.hpp"

namespace quillbox {

// Hot keys a test presses by hand: grabs are kept by id, a combination the
// test marks as held elsewhere answers `refusal`, and press() calls the
// handler at once with the id grabbed for the combination, if any.
class FakeGlobalHotKeys final : public GlobalHotKeys {
public:
    struct Combination {
        std::uint32_t keySymbol;
        std::uint32_t modifiers;
        auto operator<=>(const Combination&) const = default;
    };

    int grab(std::uint32_t id, std::uint32_t keySymbol, std::uint32_t modifiers) override;
    void ungrab(std::uint32_t id) override { grabs_.erase(id); }
    void setHandler(std::function<void(std::uint32_t id)> handler) override { handler_ = std::move(handler); }

    std::set<Combination> heldElsewhere;
    int refusal = 10;

    // Presses the combination; whether a handler ran.
    bool press(std::uint32_t keySymbol, std::uint32_t modifiers);
    // Sends a press of an id directly, grabbed or not.
    void pressID(std::uint32_t id);
    const std::map<std::uint32_t, Combination>& grabs() const { return grabs_; }
    bool hasHandler() const { return static_cast<bool>(handler_); }

private:
    std::map<std::uint32_t, Combination> grabs_;
    std::function<void(std::uint32_t)> handler_;
};

}  // namespace quillbox
