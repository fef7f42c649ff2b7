#pragma once

// The Classic skin: a dark translucent capsule with two soft shadows and a
// thin warm rim, ten level bars, round cancel and stop controls when
// recording is locked, a travelling wave while processing, and centred lines
// of message text. Drawn entirely with layers; never takes the mouse (the
// host hit-tests with controlRects).

#include <map>
#include <memory>

#include "QuillboxApp/Pill/ClassicPillLayout.hpp"
#include "QuillboxApp/Pill/LayerMotion.hpp"
#include "QuillboxApp/Pill/PillLayerCanvas.hpp"
#include "QuillboxApp/Pill/PillSkinView.hpp"

namespace quillbox {

// What a skin reads of its surroundings: the media clock its animations run
// on, the system's Reduce Motion setting, the fonts, and the backing scale
// (none: the window's device pixel ratio, else the primary screen's).
struct PillSkinEnvironment {
    std::function<double()> mediaClock;
    std::function<bool()> reduceMotion;
    Typography typography;
    std::function<double()> backingScale;
};

// The Classic message fonts' layout metrics; Qt's positive descent becomes
// the negative descender the layout expects.
ClassicPillLayout::LineFont lineFont(const TextFont& font);

class ClassicPillView : public PillSkinView {
public:
    ClassicPillView(PillScale scale, const PillRect& frame, PillSkinEnvironment environment, QWidget* parent = nullptr);
    ~ClassicPillView() override;

    int messageScrollDistance() const override;
    PillControlRects controlRects() const override;
    PillExtent messageBlockSize() const override { return {block_.width, block_.height}; }
    void setRecording(bool locked) override;
    void showProcessing() override;
    void setMessage(const PillMessage& message, bool overRecording) override;
    void apply(const Typography& typography) override;
    void setBars(const PillBars& levels) override;
    void setProcessing(double elapsed) override;
    void setElapsed(std::optional<double>) override {}
    void setMarquee(int offset) override;
    void setHovered(std::optional<PillControl> control) override;
    void setPressed(std::optional<PillControl> control) override;
    void appear(bool reduceMotion) override;
    void disappear(bool reduceMotion, std::function<void()> completion) override;
    void renderIn(QPainter& painter) override;

    // Used by the Glass skin.
    void setGlassBody(bool on);
    void setInk(const QColor& ink, const QColor& errorInk);
    std::function<void(bool animated, const PillRect& body)> onBodyPlaced;
    // Paints under the body, in the view's y-up points (the Glass skin's pane).
    std::function<void(QPainter&)> paintUnder;
    // Repaints on the next frame (for what paintUnder draws).
    void refresh() { update(); }
    PillScale pillScale() const { return pillScale_; }
    const ClassicPillLayout::MessageBlock& block() const { return block_; }

    // For tests and the frame timer: ends finished animations, runs due
    // completions; returns whether anything still moves.
    bool stepAnimations();
    const ClassicPillLayout::Mode& mode() const { return mode_; }
    bool isLocked() const { return isLocked_; }
    double backingScale() const { return scale_; }
    PillRect bodyRect() const;
    // Re-reads the backing scale and relays out without animation.
    void refreshBackingScale();
    // Layers by role, for the tests' probes.
    const Layer& layerNamed(const std::string& name) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Disc {
        std::shared_ptr<Layer> group, disc, glyph;
    };

    void setMode(const ClassicPillLayout::Mode& mode);
    void placeBody(double width, double height, const LayerMotion& motion);
    void layoutBars();
    void layoutText();
    void refreshDiscs();
    QTransform shrunkTransform(double k, double drop) const;
    void relayout();
    void framesNeeded() { canvas_.framesNeeded(); }
    PillRect bounds() const;

    PillSkinEnvironment environment_;
    LayerContext context_;
    PillLayerCanvas canvas_;
    // The capsule (its two shadows, the body and the rim) changes only with the
    // mode's size and the scales: bodyGroup_ holds it as one cached bitmap.
    std::shared_ptr<Layer> root_, container_, bodyGroup_, ambient_, contact_, body_, rim_, specular_, barsLayer_,
        textClip_, textGroup_;
    std::vector<std::shared_ptr<Layer>> bars_;
    std::vector<std::shared_ptr<Layer>> lineLayers_;
    std::map<PillControl, Disc> discs_;
    PillScale pillScale_;
    ClassicPillLayout::Metrics metrics_;
    double scale_ = 2;
    ClassicPillLayout::Mode mode_ = ClassicPillLayout::Hold{};
    double width_ = 0, height_ = 0;
    bool presented_ = false;
    Typography typography_;
    std::optional<PillMessage> message_;
    bool messageOverRecording_ = false;
    ClassicPillLayout::MessageBlock block_;
    double messageScroll_ = 0;
    std::vector<double> heights_;
    std::optional<PillControl> hovered_, pressed_;
    bool isLocked_ = false;
    QColor inkColor_{255, 255, 235};
    QColor errorInkColor_{255, 107, 94};
    bool glassBody_ = false;
};

}  // namespace quillbox
