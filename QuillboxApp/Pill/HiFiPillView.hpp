#pragma once

// The Hi-Fi skin: a small piece of audio hardware drawn from bitmap art, with
// a segment meter in a display window, a recording lamp with its glow, a
// talk button, cancel and stop buttons, a padlock, a clock and a one-line
// bitmap-text message that scrolls when it is too long. Every art pixel is a
// square of the pill's scale factor, drawn without smoothing; every change
// shows at once, like a hardware display, and only the entrance and the exit
// move. Never takes the mouse; main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Pill/ClassicPillView.hpp"
#include "QuillboxApp/Pill/HiFiPillAssets.hpp"
#include "QuillboxApp/Pill/PillLayerCanvas.hpp"

namespace quillbox {

class HiFiPillView : public PillSkinView {
public:
    enum class Mode { meter, message };
    using LitPattern = std::vector<std::vector<bool>>;

    HiFiPillView(PillAssets assets, PillScale scale, PillReadoutColour readout, const PillRect& frame,
                 PillSkinEnvironment environment, QWidget* parent = nullptr);
    ~HiFiPillView() override;

    // How many of a column's five segments a level lights.
    static int litCount(float level);
    // The processing sweep's centre column at t seconds.
    static int sweepColumn(double elapsed);

    int messageScrollDistance() const override { return messageScrollDistance_; }
    PillControlRects controlRects() const override;
    void setRecording(bool locked) override;
    void showProcessing() override;
    void setMessage(const PillMessage& message, bool overRecording) override;
    void apply(const Typography&) override {}
    void setBars(const PillBars& levels) override;
    void setProcessing(double elapsed) override;
    void setElapsed(std::optional<double> seconds) override;
    void setMarquee(int offset) override;
    void setHovered(std::optional<PillControl>) override {}
    void setPressed(std::optional<PillControl> control) override;
    void appear(bool reduceMotion) override;
    void disappear(bool reduceMotion, std::function<void()> completion) override;
    void renderIn(QPainter& painter) override;

    // For the tests and the frame timer: ends finished animations and runs
    // due completions; whether anything still moves.
    bool stepAnimations();
    Mode mode() const { return mode_; }
    const LitPattern& litCache() const { return litCache_; }
    std::optional<int> timerSeconds() const { return timerSeconds_; }
    bool ledOn() const { return ledOn_; }
    bool talkDown() const { return talkDown_; }
    bool isLocked() const { return isLocked_; }
    const std::string& messageString() const { return messageString_; }
    int messageWidth() const { return messageWidth_; }
    // Layers by role: "container", "pill", "cover", "glow", "led", "talk",
    // "cancel", "stop", "padlock", "timer", "messageClip", "messageText",
    // and "segment<column>.<row>".
    const Layer& layerNamed(const std::string& name) const;
    // How many times a segment layer's visibility was set, for the tests.
    int segmentWrites() const { return segmentWrites_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // An art rectangle as a layer frame inside the pill.
    PillRect place(const PillLayout::Rect& rect) const;
    PillRect place(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) const;
    const QImage* sprite(const std::string& name) const;
    std::optional<PillLayout::Rect> spriteRect(const std::string& name) const;
    QColor segmentColour(const std::string& tier) const;
    QColor textColour() const;
    QColor errorColour() const;
    void switchFace(Mode to);
    void applyLit(LitPattern pattern);
    void setLamp(bool on);
    void setTalk(bool down);
    void setLock(bool locked);
    void resetFace();
    void redrawControls();
    void redrawClock();
    void framesNeeded();

    PillSkinEnvironment environment_;
    LayerContext context_;
    double artScale_;
    PillAssets assets_;
    const PillLayout& layout_;
    std::shared_ptr<Layer> root_, container_, pill_, cover_, timer_, padlock_, glow_, led_, talk_, cancel_, stop_,
        messageClip_, messageText_;
    std::vector<std::vector<std::shared_ptr<Layer>>> segments_;
    Mode mode_ = Mode::meter;
    PillReadoutColour readout_;
    std::string messageString_;
    bool messageIsError_ = false;
    std::optional<QColor> messageColor_;
    LitPattern litCache_;
    std::optional<int> timerSeconds_;
    bool ledOn_ = false;
    bool talkDown_ = false;
    int messageWidth_ = 0;
    std::optional<PillControl> pressedControl_;
    bool isLocked_ = false;
    int messageScrollDistance_ = 0;
    int segmentWrites_ = 0;
    PillLayerCanvas canvas_;
};

}  // namespace quillbox
