#pragma once

// The arithmetic of the appearance page's live pill preview, apart from any
// widget: the simulated recording (bars and clock), the captions under the
// preview, where the 440 x 120 canvas and the pill body sit in a stage of any
// size, which rectangle of the swatch bitmap lies under the body, when a new
// configuration needs a new skin, when the preview is live, and the skin's
// clock that can stand still and go on without a jump.
//
// Geometry here is y-up (origin at the bottom left), like the overlay's;
// qtY() turns a y-up coordinate into Qt's y-down one. Pure; callable from any
// thread.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "QuillboxApp/Pill/PillGeometry.hpp"
#include "QuillboxApp/Pill/PillTypes.hpp"
#include "QuillboxApp/Settings/SettingsPreview.hpp"

namespace quillbox {

using PreviewBars = std::array<float, 10>;

// What the stage was last configured with.
struct PreviewConfiguration {
    PillSkinKind kind = PillSkinKind::classic;
    PillScale scale = PillScale::standard;
    PillReadoutColour readout = PillReadoutColour::amber;
    PreviewWallpaper wallpaper = PreviewWallpaper::dark;
    bool operator==(const PreviewConfiguration&) const = default;
};

// The three conditions of a running preview.
struct PreviewActivity {
    bool pageVisible = true;
    bool windowOnscreen = true;
    bool reduceMotion = false;
    bool operator==(const PreviewActivity&) const = default;

    // All three hold: the frame clock runs and the canvas shows.
    bool live() const { return pageVisible && windowOnscreen && !reduceMotion; }
};

// A whole-pixel rectangle of a bitmap, rows counted from the top.
struct PreviewPixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PreviewPixelRect&) const = default;
};

class PillPreviewRules {
public:
    static constexpr double canvasWidth = 440;
    static constexpr double canvasHeight = 120;
    // The stage's size until it is first laid out.
    static constexpr double unlaidWidth = 440;
    static constexpr double unlaidHeight = 156;
    // The strip at the stage's bottom the canvas never covers.
    static constexpr double bottomBand = 10;
    // The simulated clock shows its time modulo this many seconds.
    static constexpr double clockWrap = 600;

    // The ten bar levels of the still picture.
    static const PreviewBars& stillBars();
    // The ten simulated bar levels at t seconds into the recording.
    static PreviewBars demoBars(double t);
    // The elapsed time the skin shows t seconds into the recording.
    static double shownElapsed(double t);

    // "Standard size." and the like, with " Shown at N% to fit." below 0.995.
    static std::string sizeCaption(PillSize size, double fit);
    // The Glass skin's look over the swatch; none without a decision.
    static std::optional<std::string> glassCaption(const std::optional<PreviewStatus>& status);

    // The style's unit height: 28 classic and glass, 30 matrix and minimal, 32 hifi.
    static double unitHeight(PillSkinKind kind);
    // The skin view's frame inside the canvas: 440 wide, centred vertically.
    static PillRect skinFrame(PillSkinKind kind, PillScale scale);
    // The scale the canvas is drawn at in a stage `stageWidth` wide: never above 1.
    static double fit(double stageWidth);
    // The canvas's frame in the stage (y up), above the bottom band.
    static PillRect canvasFrame(double stageWidth, double stageHeight);
    // A rectangle of the canvas (y up) as it lands in the stage.
    static PillRect mapToStage(const PillRect& canvasRect, double stageWidth, double stageHeight);
    // The pixels of a `pixelWidth` x `pixelHeight` bitmap of a swatch
    // `width` x `height` points that lie under `rect` (stage points, y up),
    // within the bitmap and rounded outward; none under a pixel.
    static std::optional<PreviewPixelRect> pixelsUnder(const PillRect& rect, double width, double height,
                                                       int pixelWidth, int pixelHeight);

    // Whether going from `current` (none: never configured) to `next` needs
    // a new skin: another style, scale or wallpaper, or, for Hi-Fi, another
    // readout colour.
    static bool needsRebuild(const std::optional<PreviewConfiguration>& current, const PreviewConfiguration& next);
};

// A y-up coordinate in a space `height` tall as Qt's y-down one (and back).
inline double qtY(double y, double height) { return height - y; }
// A y-up rectangle in a space `height` tall: its top in Qt's y-down terms.
inline double qtTop(const PillRect& rect, double height) { return height - rect.maxY(); }

// The skin's media clock: the source clock while running; frozen() holds it
// where it stands and thawed() goes on from there, so the time spent still
// never shows as a jump.
class PreviewLayerClock {
public:
    explicit PreviewLayerClock(std::function<double()> source) : source_(std::move(source)) {}

    double now() const { return frozenAt_ ? *frozenAt_ : source_() - offset_; }
    bool isFrozen() const { return frozenAt_.has_value(); }
    // Nothing when already frozen.
    void freeze();
    // Nothing unless frozen.
    void thaw();

private:
    std::function<double()> source_;
    double offset_ = 0;
    std::optional<double> frozenAt_;
};

}  // namespace quillbox
