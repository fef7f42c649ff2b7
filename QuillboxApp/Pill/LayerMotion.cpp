/*
 * Writes the new model value at once and, unless the motion is none, adds one animation from the
 * value on screen, so a change made mid-flight carries on from where the layer appears.
 */
#include "QuillboxApp/Pill/LayerMotion.hpp"

namespace quillbox {

void animateLayer(Layer& layer, const std::string& keyPath, LayerValue to, const LayerMotion& motion) {
    // Must be read before setValue: with nothing running, the presentation value is the model
    // value, so afterwards it would already equal the target.
    const std::optional<LayerValue> from = layer.presentationValue(keyPath);
    layer.setValue(keyPath, to);
    if (motion.isNone()) {
        layer.removeAnimation(keyPath);
        return;
    }
    LayerAnimation animation;
    animation.keyPath = keyPath;
    animation.from = from;
    animation.to = std::move(to);
    if (const auto* easeOut = std::get_if<LayerMotion::EaseOut>(&motion.kind)) {
        animation.duration = easeOut->duration;
        animation.bezier = &CubicBezierTiming::easeOut();
        if (easeOut->delay > 0) animation.beginTime = layer.localTime() + easeOut->delay;
        animation.fillBackwards = true;
    } else if (const auto* easeIn = std::get_if<LayerMotion::EaseIn>(&motion.kind)) {
        animation.duration = easeIn->duration;
        animation.bezier = &CubicBezierTiming::easeIn();
    } else {
        animation.curve = LayerAnimation::Curve::spring;
        animation.spring = &SpringTiming::standard();
        // The spring has no duration of its own, so the animation lasts until it settles.
        animation.duration = SpringTiming::standard().settlingDuration();
    }
    layer.addAnimation(std::move(animation), keyPath);
}

}  // namespace quillbox
