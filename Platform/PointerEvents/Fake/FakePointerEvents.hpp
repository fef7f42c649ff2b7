#pragma once

#include <string>
#include <vector>

#include "Platform/PointerEvents/PointerEvents.hpp"

namespace quillbox {

// Records what was posted as "move x,y", "warp x,y", "down" and "up";
// `refuses` makes every post fail.
class FakePointerEvents final : public PointerEvents {
public:
    bool postMove(int x, int y) override {
        return record("move " + std::to_string(x) + "," + std::to_string(y));
    }
    bool warp(int x, int y) override { return record("warp " + std::to_string(x) + "," + std::to_string(y)); }
    bool postLeftButton(bool down) override { return record(down ? "down" : "up"); }

    std::vector<std::string> events;
    bool refuses = false;

private:
    bool record(std::string event) {
        if (refuses) return false;
        events.push_back(std::move(event));
        return true;
    }
};

}  // namespace quillbox
