#pragma once

// How the skins move a layer property: the one animation function they and
// the card fades use.

#include <string>
#include <variant>

#include "QuillboxApp/Pill/Layer.hpp"

namespace quillbox {

struct LayerMotion {
    struct EaseOut {
        double duration = 0;
        double delay = 0;
        bool operator==(const EaseOut&) const = default;
    };
    struct EaseIn {
        double duration = 0;
        bool operator==(const EaseIn&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Spring {
        bool operator==(const Spring&) const = default;
    };

    std::variant<EaseOut, EaseIn, None, Spring> kind;

    static LayerMotion easeOut(double duration, double delay = 0) { return {EaseOut{duration, delay}}; }
    static LayerMotion easeIn(double duration) { return {EaseIn{duration}}; }
    static LayerMotion none() { return {None{}}; }
    static LayerMotion spring() { return {Spring{}}; }
    bool isNone() const { return std::holds_alternative<None>(kind); }
    bool operator==(const LayerMotion&) const = default;
};

// Sets the model value at once and, unless the motion is none, animates from
// the value now on screen to it, keyed by the key path so that a newer change
// replaces a running one. none removes a running animation of the key path.
void animateLayer(Layer& layer, const std::string& keyPath, LayerValue to, const LayerMotion& motion);

}  // namespace quillbox
