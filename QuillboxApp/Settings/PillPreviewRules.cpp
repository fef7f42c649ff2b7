/*
 * Works out what the pill preview shows: bar heights, clock time, captions, frames and when a
 * rebuild is due. The geometry starts from a canvas of fixed size, which fit() scales and
 * mapToStage() places on the stage, with y growing upwards; pixelsUnder() turns such a rectangle
 * into image pixels, whose rows grow downwards. These rules keep no changing state; only
 * PreviewLayerClock does, through its offset and frozen time.
 */
#include "QuillboxApp/Settings/PillPreviewRules.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "QuillboxApp/Pill/BarModel.hpp"

namespace quillbox {

const PreviewBars& PillPreviewRules::stillBars() {
    static const PreviewBars bars{0.2f, 0.4f, 0.6f, 0.8f, 0.5f, 0.35f, 0.65f, 0.3f, 0.2f, 0.1f};
    return bars;
}

PreviewBars PillPreviewRules::demoBars(double t) {
    const auto& weights = BarModel::weights();
    const double a = std::sin(1.9 * t);
    const double b = std::cos(0.55 * t + 0.6);
    // The product of the two waves lies within -1 to 1, so the envelope runs from 0.45 to 1 and
    // the bars never go fully flat through it.
    const float envelope = static_cast<float>(std::fabs(a * b) * 0.55 + 0.45);
    PreviewBars bars{};
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // Each bar is 0.93 radians on from its neighbour, which makes the crest travel across the
        // row; the wave runs from 0.1 to 1.
        const float wave = static_cast<float>(std::sin(8.5 * t + 0.93 * static_cast<double>(i))) * 0.45f + 0.55f;
        // The factor 1.15 can lift a peak above 1, hence the clamp. At t = 0 the envelope is 0.45
        // and bar 0 has wave 0.55, so it shows about 0.285 of its weight.
        bars[i] = std::clamp(weights[i] * envelope * wave * 1.15f, 0.0f, 1.0f);
    }
    return bars;
}

// Negative times count as 0, and the result stays below clockWrap.
double PillPreviewRules::shownElapsed(double t) { return std::fmod(std::max(t, 0.0), clockWrap); }

std::string PillPreviewRules::sizeCaption(PillSize size, double fit) {
    std::string caption;
    switch (size) {
        case PillSize::automatic: caption = "Automatic shown at Standard. It picks Large on wide screens."; break;
        case PillSize::standard: caption = "Standard size."; break;
        case PillSize::large: caption = "Large size, twice Standard."; break;
    }
    // From 0.995 up the figure would round to 100%, so the note is left out; a fit of 0.9 adds
    // "Shown at 90% to fit."
    if (fit < 0.995) caption += " Shown at " + std::to_string(std::lround(fit * 100)) + "% to fit.";
    return caption;
}

std::optional<std::string> PillPreviewRules::glassCaption(const std::optional<PreviewStatus>& status) {
    if (!status || !status->decision) return std::nullopt;
    const std::string swatch =
        status->source == PreviewWallpaper::dark ? "over the Dark swatch" : "over the Light swatch";
    if (const auto* solid = std::get_if<GlassPillPolicy::Solid>(&*status->decision))
        return solid->fallback == GlassPillPolicy::Fallback::reduceTransparency
                   ? "Glass \u00b7 solid: transparency reduced"
                   : "Glass \u00b7 solid: no compositor";
    // Solid has returned above; std::get would throw if the decision held a further alternative.
    const auto& glass = std::get<GlassPillPolicy::Glass>(*status->decision);
    return (glass.variant == GlassPillPolicy::Variant::clear ? "Glass \u00b7 clear " : "Glass \u00b7 smoked ") + swatch;
}

double PillPreviewRules::unitHeight(PillSkinKind kind) { return baseBodyHeight(kind); }

PillRect PillPreviewRules::skinFrame(PillSkinKind kind, PillScale scale) {
    // A unit height of 30 at step 1 gives 30 * 2 + 40 = 100.
    const double height = unitHeight(kind) * (step(scale) + 1) + 40;
    return {0, std::round((canvasHeight - height) / 2), canvasWidth, height};
}

double PillPreviewRules::fit(double stageWidth) {
    // Shrinks but never enlarges: a stage half the canvas width gives 0.5, a wider one 1. A stage
    // without width yet also gives 1.
    return stageWidth <= 0 ? 1.0 : std::min(stageWidth / canvasWidth, 1.0);
}

PillRect PillPreviewRules::canvasFrame(double stageWidth, double stageHeight) {
    return mapToStage({0, 0, canvasWidth, canvasHeight}, stageWidth, stageHeight);
}

PillRect PillPreviewRules::mapToStage(const PillRect& canvasRect, double stageWidth, double stageHeight) {
    const double f = fit(stageWidth);
    const double left = std::round((stageWidth - canvasWidth * f) / 2);
    // Centres the canvas in the space above the bottom band: stage height 300, band 40 and scaled
    // canvas 200 give (260 - 200) / 2 + 40 = 70.
    const double bottom = std::round((std::max(stageHeight - bottomBand, 0.0) - canvasHeight * f) / 2 + bottomBand);
    return {f * canvasRect.x + left, f * canvasRect.y + bottom, canvasRect.width * f, canvasRect.height * f};
}

std::optional<PreviewPixelRect> PillPreviewRules::pixelsUnder(const PillRect& rect, double width, double height,
                                                              int pixelWidth, int pixelHeight) {
    // Written as a negated comparison so that NaN is refused too.
    if (!(width > 0) || !(height > 0) || pixelWidth <= 0 || pixelHeight <= 0) return std::nullopt;
    const double sx = pixelWidth / width, sy = pixelHeight / height;
    const double left = std::max(sx * rect.minX(), 0.0);
    // The upper edge becomes the first row: for height 100 on 200 pixel rows, a rectangle from y
    // 10 to 30 covers rows 140 to 180.
    const double top = std::max(sy * (height - rect.maxY()), 0.0);
    const double right = std::min(sx * rect.maxX(), static_cast<double>(pixelWidth));
    const double bottom = std::min(sy * (height - rect.minY()), static_cast<double>(pixelHeight));
    // A rectangle wholly outside the image ends up empty or reversed after the clamping and gives
    // none.
    if (!(right > left) || !(bottom > top)) return std::nullopt;
    // Rounds outwards so partly covered pixels count: 10.2 to 12.1 becomes 10 to 13, a width of 3.
    // The clamping above keeps this inside the image.
    const int x0 = static_cast<int>(std::floor(left)), y0 = static_cast<int>(std::floor(top));
    const int x1 = static_cast<int>(std::ceil(right)), y1 = static_cast<int>(std::ceil(bottom));
    if (x1 - x0 < 1 || y1 - y0 < 1) return std::nullopt;
    return PreviewPixelRect{x0, y0, x1 - x0, y1 - y0};
}

bool PillPreviewRules::needsRebuild(const std::optional<PreviewConfiguration>& current,
                                    const PreviewConfiguration& next) {
    if (!current || current->kind != next.kind) return true;
    if (current->scale != next.scale || current->wallpaper != next.wallpaper) return true;
    // For the other kinds a changed readout alone causes no rebuild.
    return next.kind == PillSkinKind::hifi && current->readout != next.readout;
}

void PreviewLayerClock::freeze() {
    // Stores the shown time, not the source's; a second freeze keeps the first value.
    if (!frozenAt_) frozenAt_ = source_() - offset_;
}

void PreviewLayerClock::thaw() {
    if (!frozenAt_) return;
    // Chosen so that time resumes where it stopped: frozen at 10 and thawed when the source reads
    // 25, the offset is 15 and the clock goes on from 10.
    offset_ = source_() - *frozenAt_;
    frozenAt_.reset();
}

}  // namespace quillbox
