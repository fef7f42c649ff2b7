#pragma once

// The Glass skin: a Classic pill whose body lies on a pane of glass. The pane
// has the shape and place of the Classic body, follows it when it grows, and
// fades and grows in and shrinks out with the pill. Clear glass, smoked glass
// or none (the Classic's own solid body) is GlassPillPolicy's decision from
// the environment's three answers. On X11 the pane is ours: a translucent
// rounded rectangle in the decision's tint, shown only where a compositing
// manager runs. Never takes the mouse; main thread only.

#include <memory>
#include <optional>

#include "QuillboxApp/Pill/ClassicPillView.hpp"
#include "QuillboxApp/Pill/GlassPillPolicy.hpp"
#include "QuillboxApp/Pill/PillLayerCanvas.hpp"

namespace quillbox {

class GlassPillView;

struct GlassPillEnvironment {
    std::function<bool()> materialAvailable;
    std::function<bool()> reduceTransparency;
    std::function<std::optional<GlassPillPolicy::Backdrop>(const GlassPillView&)> backdrop;
    std::function<void()> prewarm;
    // Calls the function given (main thread) when Reduce Transparency may
    // have changed; empty: nothing is watched.
    std::function<Observation(std::function<void()>)> observeTransparency;
};

class GlassPillView : public PillSkinView {
public:
    GlassPillView(PillScale scale, GlassPillEnvironment environment, const PillRect& frame,
                  PillSkinEnvironment skin, QWidget* parent = nullptr);

    // The idle (hold) body in a canvas `canvasWidth` points wide.
    static PillRect bodyRect(PillScale scale, double canvasWidth, double backingScale);
    static const QColor& clearInk();
    static const QColor& clearErrorInk();

    // Asks the environment for the backdrop on every appearance; a host that
    // measures its own sets it before refreshDecision().
    const std::optional<GlassPillPolicy::Backdrop>& backdrop() const { return backdrop_; }
    void setBackdrop(std::optional<GlassPillPolicy::Backdrop> backdrop) { backdrop_ = backdrop; }
    void refreshDecision();
    const GlassPillPolicy::Decision& decision() const { return decision_; }
    ClassicPillView& classic() { return *classic_; }
    const ClassicPillView& classic() const { return *classic_; }
    const Layer& pane() const { return *pane_; }
    PillRect placedBody() const { return bodyRect_; }
    // Ends finished animations of the body and the pane; whether any still move.
    bool stepAnimations();

    int messageScrollDistance() const override { return classic_->messageScrollDistance(); }
    PillControlRects controlRects() const override { return classic_->controlRects(); }
    PillExtent messageBlockSize() const override { return classic_->messageBlockSize(); }
    void setRecording(bool locked) override { classic_->setRecording(locked); }
    void showProcessing() override { classic_->showProcessing(); }
    void setMessage(const PillMessage& message, bool overRecording) override {
        classic_->setMessage(message, overRecording);
    }
    void apply(const Typography& typography) override { classic_->apply(typography); }
    void setBars(const PillBars& levels) override { classic_->setBars(levels); }
    void setProcessing(double elapsed) override { classic_->setProcessing(elapsed); }
    void setElapsed(std::optional<double>) override {}
    void setMarquee(int offset) override { classic_->setMarquee(offset); }
    void setHovered(std::optional<PillControl> control) override { classic_->setHovered(control); }
    void setPressed(std::optional<PillControl> control) override { classic_->setPressed(control); }
    void appear(bool reduceMotion) override;
    void disappear(bool reduceMotion, std::function<void()> completion) override;
    void renderIn(QPainter& painter) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void bodyPlaced(bool animated, const PillRect& rect);
    QTransform glassTransform(double k, double drop) const;
    void framesNeeded();
    void paintPane(QPainter& painter);

    GlassPillEnvironment environment_;
    LayerContext context_;
    std::shared_ptr<Layer> pane_;
    ClassicPillView* classic_;
    std::optional<GlassPillPolicy::Backdrop> backdrop_;
    GlassPillPolicy::Decision decision_ = GlassPillPolicy::Solid{GlassPillPolicy::Fallback::materialUnavailable};
    PillRect bodyRect_;
    bool snapshot_ = false;
    // The pane's frames: they step its animations and repaint the Classic
    // view, which paints the pane under its body.
    std::optional<PillLayerCanvas> paneFrames_;
    Observation appearanceWatch_;
};

}  // namespace quillbox
