#pragma once

// The appearance page's live pill preview: the real skin of the chosen style
// in a 440 x 120 canvas drawn scaled to fit (never enlarged), over a drawn
// wallpaper swatch, playing a simulated recording from a ~33 ms frame timer.
// While the page is hidden, the window is not on screen (closing, hidden,
// minimised or unexposed; X11 reports no occlusion, so a window merely
// covered stays live) or Reduce Motion is on, the timer stops, the skin's
// clock stands still and a still picture of the pill takes the canvas's
// place. For the Glass style it measures the swatch under the pill body,
// lets the skin decide its look over it and reports the outcome. Takes no
// clicks. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "Platform/Appearance/Appearance.hpp"
#include "QuillboxApp/Pill/GlassPillView.hpp"
#include "QuillboxApp/Pill/PillSkinView.hpp"
#include "QuillboxApp/Settings/PillPreviewRules.hpp"

namespace quillbox {

// Builds a skin of the kind in `frame` (y-up, 440 wide) for the light or dark
// swatch; throws when it cannot (Hi-Fi art that does not load).
using PreviewSkinFactory = std::function<std::unique_ptr<PillSkinView>(
    PillSkinKind, PillScale, PillReadoutColour, const PillRect& frame, bool dark, const GlassPillEnvironment& glass,
    PillSkinEnvironment environment)>;

// The skins of the pill, with the Hi-Fi art from the resources folder `resources`.
PreviewSkinFactory previewSkinFactory(std::filesystem::path resources);
// The same over the application's resources.
std::unique_ptr<PillSkinView> makePreviewSkin(PillSkinKind kind, PillScale scale, PillReadoutColour readout,
                                              const PillRect& frame, bool dark, const GlassPillEnvironment& glass,
                                              PillSkinEnvironment environment);

// Gives a skin that is drawn by others, never shown, its frame and lays it out.
void placeSkinUnseen(QWidget& skin, const QRect& geometry);

// Renders a skin at rest (recording, not locked, still bars, clock at zero)
// into an image of twice its size in points. The skin's media clock must be
// `clock`, which this moves past its entrance so the picture is final.
QImage renderSkinAtRest(PillSkinView& skin, double& clock);

// The wallpaper swatch, `width` x `height` points at `scale` pixels per point;
// a null image when the bitmap cannot be made.
QImage previewSwatchImage(bool dark, double width, double height, double scale);

// The backdrop the Glass skin is given in the preview: the stage writes it.
struct PreviewBackdropSource {
    std::optional<GlassPillPolicy::Backdrop> backdrop;
};

class PillPreviewStage final : public QWidget, public PillPreviewRules {
public:
    struct Parts {
        // Reduce Motion and its changes; the desktop's appearance layer.
        Appearance& appearance;
        // The Glass checks (material, Reduce Transparency) of the real pill.
        GlassPillEnvironment glass;
        PreviewSkinFactory makeSkin = makePreviewSkin;
        // Seconds on a steady clock; by default the process's.
        std::function<double()> mediaClock;
    };

    explicit PillPreviewStage(Parts parts, QWidget* parent = nullptr);
    ~PillPreviewStage() override;

    void configure(PillSkinKind kind, PillScale scale, PillReadoutColour readout, PreviewWallpaper wallpaper);
    void refresh(bool force);
    void updateActivity();
    // The page goes away: still for good, and the window is no longer watched.
    void dismantle();
    void setPageVisible(bool visible) { pageVisible_ = visible; }

    std::function<void(const PreviewStatus&)> onStatusChange;

    // What the tests and the page read.
    PillSkinView* skin() const { return skin_.get(); }
    const std::optional<PreviewStatus>& status() const { return status_; }
    const PreviewActivity& activity() const { return activity_; }
    bool isLive() const { return activity_.live(); }
    bool frameClockRunning() const { return frames_.isActive(); }
    bool canvasShown() const;
    bool snapshotShown() const;
    const QImage& snapshot() const { return snapshot_; }
    const QImage& swatch() const { return swatch_; }
    const PreviewLayerClock& layerClock() const { return *layerClock_; }
    int framesDriven() const { return framesDriven_; }
    bool entrancePending() const { return entrancePending_; }
    // How many entrances the live skins have played.
    int entrancesPlayed() const { return entrancesPlayed_; }
    // The pill body in stage points, y up.
    PillRect bodyRect() const;
    // One frame of the simulated recording at the clock's time.
    void tick();

    QSize sizeHint() const override { return {440, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Canvas;
    class Snapshot;

    PillSkinEnvironment skinEnvironment();
    const GlassPillEnvironment& glassEnvironment();
    void playEntrance();
    void start();
    void pause();
    void watchWindow();
    bool windowOnscreen() const;
    QImage drawSnapshot(bool dark);
    double stageWidth() const;
    double stageHeight() const;

    Parts parts_;
    Canvas* canvas_;
    Snapshot* snapshotView_;
    QWidget* skinHolder_;
    std::unique_ptr<PillSkinView> skin_;
    std::optional<PreviewConfiguration> configured_;
    std::optional<PreviewWallpaper> wallpaper_;
    QImage snapshot_;
    QImage swatch_;
    std::shared_ptr<PreviewBackdropSource> backdropSource_ = std::make_shared<PreviewBackdropSource>();
    QSize laidOutSize_;
    std::optional<GlassPillPolicy::Decision> lastDecision_;
    std::optional<PreviewWallpaper> lastAppearance_;
    bool snapshotDrawn_ = false;
    std::optional<PreviewStatus> status_;
    QTimer frames_;
    std::shared_ptr<PreviewLayerClock> layerClock_;
    double started_ = 0;
    bool entrancePending_ = false;
    int framesDriven_ = 0;
    int entrancesPlayed_ = 0;
    bool pageVisible_ = true;
    PreviewActivity activity_;
    std::optional<GlassPillEnvironment> glassEnvironment_;
    QPointer<QWidget> watchedWindow_;
    QPointer<QWindow> watchedHandle_;
    bool closing_ = false;
    Observation appearanceWatch_;
};

// The page's handle on the stage: what to show, pushed in on every change.
struct PillPreviewStageView {
    PillSkinKind kind = PillSkinKind::classic;
    PillSize size = PillSize::automatic;
    PillReadoutColour readout = PillReadoutColour::amber;
    PreviewWallpaper wallpaper = PreviewWallpaper::dark;
    std::function<void(const PreviewStatus&)> onStatus;

    static PillPreviewStage* create(PillPreviewStage::Parts parts, QWidget* parent);
    void update(PillPreviewStage& stage) const;
    static void dismantle(PillPreviewStage& stage) { stage.dismantle(); }
};

}  // namespace quillbox
