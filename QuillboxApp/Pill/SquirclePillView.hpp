#pragma once

// The Squircle skin behind the Matrix and Minimal choices: a squircle body
// with a row of slots (a lamp, a level meter of ten capsules or a 13 x 7 dot
// matrix, and "REC", the clock or three processing dots); hands-free it shows
// a small lips picture and the cancel and stop discs; messages take the face
// and size the body to fit. It is the skin that hosts delivery cards: a
// merged card sits in the body's upper part and the pill's own row can show
// the card's status. Drawn with layers; never takes the mouse (the host
// hit-tests with controlRects). Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Pill/ClassicPillLayout.hpp"
#include "QuillboxApp/Pill/ClassicPillView.hpp"
#include "QuillboxApp/Pill/LayerMotion.hpp"
#include "QuillboxApp/Pill/PillLayerCanvas.hpp"
#include "QuillboxApp/Pill/SquirclePalette.hpp"
#include "QuillboxApp/Pill/SquirclePillLayout.hpp"

namespace quillbox {

class SquirclePillView : public PillSkinView {
public:
    enum class LampMotion { steady, breathing, pulsing, flashing };

    // `dark` answers whether the desktop's appearance is dark now; read at
    // construction, at each entrance and when the toolkit's palette changes.
    SquirclePillView(SquircleFlavor flavor, PillScale scale, const PillRect& frame, PillSkinEnvironment environment,
                     std::function<bool()> dark, QWidget* parent = nullptr);
    ~SquirclePillView() override;

    int messageScrollDistance() const override;
    PillControlRects controlRects() const override;
    PillExtent messageBlockSize() const override { return {block_.width, block_.height}; }
    void setRecording(bool locked) override;
    void showProcessing() override;
    void setMessage(const PillMessage& message, bool overRecording) override;
    void apply(const Typography& typography) override;
    void setBars(const PillBars& levels) override;
    void setProcessing(double elapsed) override;
    // Whole seconds from 0:00 to 9:59; a value that is not a number counts as 0.
    void setElapsed(std::optional<double> seconds) override;
    void setMarquee(int offset) override;
    void setHovered(std::optional<PillControl> control) override;
    void setPressed(std::optional<PillControl> control) override;
    void appear(bool reduceMotion) override;
    void disappear(bool reduceMotion, std::function<void()> completion) override;
    void renderIn(QPainter& painter) override;

    bool hostsCards() const override { return true; }
    std::optional<PillRect> cardHitRect() const override;
    std::optional<PillRect> cardFrame() const override;
    std::optional<QPainterPath> drawnBody() const override;
    void attachCard(const CardReadout& readout, bool showReadout, double width, double height) override;
    void updateCardReadout(const CardReadout& readout) override;
    void showCardReadout(const CardReadout& readout) override;
    void detachCard() override;

    // Replaces the system's Reduce Motion setting when set (tests, previews).
    std::optional<bool> reduceMotionOverride;

    SquircleFlavor flavor() const { return flavor_; }
    const SquirclePalette& palette() const { return palette_; }
    bool isDark() const;
    // Re-reads the appearance and recolours.
    void refreshPalette();
    // Re-reads the backing scale and relays out without animation.
    void refreshBackingScale();

    // For tests and the frame timer: ends finished animations, runs due
    // completions; returns whether anything still moves.
    bool stepAnimations();
    const MatrixPillLayout::Mode& mode() const { return mode_; }
    bool isLocked() const { return isLocked_; }
    double backingScale() const { return scale_; }
    PillRect bodyRect() const;
    double rowHeight() const { return rowHeight_; }
    const std::vector<int>& halfRows() const { return halfRows_; }
    const std::string& clockText() const { return clockText_; }
    int dotsLit() const { return dotsLit_; }
    LampMotion lampMotion() const { return lampMotion_; }
    const std::optional<CardReadout>& cardReadout() const { return cardReadout_; }
    const ClassicPillLayout::MessageBlock& block() const { return block_; }
    // Where the face starts: moved right to centre a merged card's status.
    double faceOffset() const;
    // The status face's width, from the lamp slot's left edge to the label's end.
    double readoutWidth(const CardReadout& readout) const;
    // Layers by role, for the tests' probes.
    const Layer& layerNamed(const std::string& name) const;

    // The opacity an ease-in fade from `from` shows `elapsed` seconds into `duration`.
    static double fadeOutOpacity(double from, double elapsed, double duration);
    // The 9 x 9 hands-free picture in a colour.
    static QImage lipsImage(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Disc {
        std::shared_ptr<Layer> group, shape, glyph;
    };
    // A gradient shown exactly inside its mask's path.
    struct GradientShape {
        std::shared_ptr<Layer> layer, mask;
        void setColors(const std::vector<QColor>& colours);
        void layout(const PillRect& frame, double from, double to);
    };
    // The meter's marks at the backing scale, each with a margin for its glow:
    // Matrix dots, or Minimal's idle mark and its capsules by half-rows.
    struct MeterSprites {
        double margin = 1;
        QImage idle;
        std::vector<QImage> marks;
    };
    struct Stamp {
        const QImage* sprite;
        double x, y;
    };
    struct FadeOut {
        double start = 0;
        double duration = 0;
        double from = 0;
    };

    double f() const { return metrics_.factor; }
    PillRect bounds() const;
    PillRect firstRow() const;
    bool reduceMotion() const;
    void setMode(const MatrixPillLayout::Mode& mode);
    void placeBody(double width, double height, const LayerMotion& motion);
    void placeRows(const PillRect& body, const LayerMotion& motion);
    void refreshRows();
    void layoutFace(double centerY);
    void layoutMeter();
    PillRect meterArea() const;
    QImage meterSprite(const QPainterPath& shape, const QColor& fill, bool glows);
    void refreshMeterSprites();
    QImage stamped(const std::vector<Stamp>& stamps) const;
    void restyleLabels();
    void layoutLabel(Layer& label, const QString& text, const QFont& font, const QColor& colour, double kerning,
                     double x, double width, double centerY, bool clip);
    void layoutText();
    void refreshLamp();
    void updateLampMotion();
    void noteReduceMotion();
    void refreshDiscs();
    void applyPalette();
    std::vector<QColor> bodyColors() const;
    QColor discFill(PillControl control) const;
    QFont recFont() const;
    QFont clockFont() const;
    QFont messageFont(bool detail) const;
    QTransform shrunkTransform(double k, double drop) const;
    void resetFace(bool reduceMotion);
    void relayout();
    void applyContentsScale();
    void framesNeeded() { canvas_.framesNeeded(); }
    std::vector<Layer*> faceLayers();

    SquircleFlavor flavor_;
    PillScale pillScale_;
    MatrixPillLayout::Metrics metrics_;
    PillSkinEnvironment environment_;
    std::function<bool()> dark_;
    LayerContext context_;
    PillLayerCanvas canvas_;
    SquirclePalette palette_;
    bool paletteDark_ = true;  // the appearance the palette was made for

    std::shared_ptr<Layer> root_, container_, bodyGroup_, ambient_, contact_, rim_, windowEdge_, rowClip_,
        rowClipMask_, rowShade_, rowRule_, cardBar_, content_, lampGroup_, lamp_, lips_, meterGroup_, ghost_, lit_,
        idle_, recLabel_, clockLabel_, processingGroup_, textClip_, textGroup_;
    GradientShape bodyShape_, highlightShape_, windowShape_;
    std::vector<std::shared_ptr<Layer>> processingDots_;
    std::vector<std::shared_ptr<Layer>> lineLayers_;
    std::map<PillControl, Disc> discs_;

    double scale_ = 2;
    MatrixPillLayout::Mode mode_ = MatrixPillLayout::Hold{};
    double width_ = 0, height_ = 0, rowHeight_ = 0;
    bool presented_ = false;
    std::optional<FadeOut> fadeOut_;
    double appearStartOpacity_ = 0;
    std::optional<double> cardWidth_;
    double cardHeight_ = 0;
    std::optional<CardReadout> cardReadout_;
    Typography typography_;
    std::optional<PillMessage> message_;
    bool messageOverRecording_ = false;
    double messageScroll_ = 0;
    ClassicPillLayout::MessageBlock block_;
    MeterSprites sprites_;
    std::vector<int> halfRows_;
    std::string clockText_ = "0:00";
    int dotsLit_ = -1;
    std::optional<PillControl> hovered_, pressed_;
    bool isLocked_ = false;
    LampMotion lampMotion_ = LampMotion::steady;
    bool lampReducedMotion_ = false;
};

class MatrixPillView final : public SquirclePillView {
public:
    MatrixPillView(PillScale scale, const PillRect& frame, PillSkinEnvironment environment, std::function<bool()> dark,
                   QWidget* parent = nullptr)
        : SquirclePillView(SquircleFlavor::matrix, scale, frame, std::move(environment), std::move(dark), parent) {}
};

class MinimalPillView final : public SquirclePillView {
public:
    MinimalPillView(PillScale scale, const PillRect& frame, PillSkinEnvironment environment,
                    std::function<bool()> dark, QWidget* parent = nullptr)
        : SquirclePillView(SquircleFlavor::minimal, scale, frame, std::move(environment), std::move(dark), parent) {}
};

}  // namespace quillbox
