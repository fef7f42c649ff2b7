#pragma once

// The face of one delivery card, painted with QPainter: the status dot, the
// header, the close control, the kept text (or the spelling pair) in a
// read-only area that scrolls when long, the buttons and the countdown bar.
// In its own panel the face sits inset by 16k with a soft shadow; merged
// into the pill it is content only. Clicks leave only through the callbacks.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QTextEdit>
#include <QWidget>

#include "QuillboxApp/Cards/CardControls.hpp"
#include "QuillboxApp/Cards/CardLayout.hpp"
#include "QuillboxApp/Cards/CardPalette.hpp"
#include "QuillboxApp/Cards/DeliveryCard.hpp"
#include "QuillboxApp/Cards/HiFiCardView.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Pill/CardMerging.hpp"

namespace quillbox {

// What the card asks of its surroundings; each answer is read when needed.
// A missing answer is no: no glass material (the application answers
// whether a compositing manager runs), no reduced transparency or motion, a
// light appearance; the media time is then the steady clock's.
struct CardEnvironment {
    std::function<bool()> materialAvailable;
    std::function<bool()> reduceTransparency;
    std::function<bool()> reduceMotion;
    std::function<bool()> dark;
    // Monotonic seconds.
    std::function<double()> mediaTime;
    // The Matrix and Minimal colours for an appearance.
    std::function<SquircleInk(CardStyle, bool dark)> squircleInk;
};

class DeliveryCardView final : public QWidget {
public:
    explicit DeliveryCardView(CardEnvironment environment, QWidget* parent = nullptr);

    std::function<void(CardAction)> onAction;
    std::function<void()> onDismiss;

    void configure(CardStyle style, PillScale scale, bool embedded, PillReadoutColour readout);
    // The glass decision and the palette, from the style and the appearance.
    void restyle();
    // Shows the state; returns the view's size (face plus margins).
    QSize apply(const CardViewState& state, const Typography& typography, std::optional<double> countdownStart);
    // Moves the undo labels and the bar on.
    void tick();
    // After the appearance changed: restyles and shows the state again,
    // its countdown running on.
    void appearanceChanged();

    std::optional<CardReadout> readout() const;
    PillExtent faceSize() const;
    // In this view's coordinates.
    std::optional<QPointF> buttonCenter(CardAction action) const;
    QPointF dismissButtonCenter() const;

    void setMaxFaceHeight(std::optional<double> height) { maxFaceHeight_ = height; }
    CardStyle style() const { return style_; }
    PillReadoutColour hifiReadout() const { return hifiReadout_; }
    const CardPalette& palette() const { return palette_; }
    CardGlass glassDecision() const { return glass_; }
    const std::optional<CardViewState>& state() const { return state_; }
    std::optional<double> countdownStart() const { return countdownStart_; }
    const std::optional<CardLayout::Frames>& frames() const { return frames_; }
    const std::vector<std::pair<CardAction, CardButtonView*>>& buttons() const { return buttons_; }
    QTextEdit* bodyArea() const { return body_; }
    // The Hi-Fi face, built on the first Hi-Fi configuration when the art
    // loaded; it shows a card exactly while hifiActive().
    HiFiCardView* hifiFace() const { return hifi_; }
    bool hifiActive() const { return style_ == CardStyle::hifi && hifi_ && !embedded_ && hifiCanDraw_; }
    // Builds the Hi-Fi face from given art (the application's come from the
    // resources once per process).
    void installHiFiFace(const HiFiCardAssets& assets);
    void setBackdropLuminance(std::optional<double> luminance) { backdrop_ = luminance; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    double k() const { return pillScale_ == PillScale::large ? 2.0 : 1.0; }
    double inset() const { return embedded_ ? 0 : 16 * k(); }
    std::optional<double> remaining() const;
    std::optional<double> countdownFraction() const;
    QSize applyHiFi(const CardViewState& state);
    CardLabel undoLabel(double seconds, bool primary) const;
    QColor statusColour() const;

    CardEnvironment environment_;
    QWidget* content_;
    CardDismissView* dismiss_;
    QTextEdit* body_;
    std::vector<std::pair<CardAction, CardButtonView*>> buttons_;

    std::optional<CardViewState> state_;
    Typography typography_;
    std::optional<double> countdownStart_;
    std::optional<double> maxFaceHeight_;
    std::optional<double> backdrop_;
    std::optional<CardLayout::Frames> frames_;
    CardStyle style_ = CardStyle::classic;
    PillScale pillScale_ = PillScale::standard;
    bool embedded_ = false;
    PillReadoutColour hifiReadout_ = PillReadoutColour::amber;
    CardPalette palette_ = CardPalette::classic();
    CardGlass glass_ = CardGlass::solid;
    double barFraction_ = 0;
    HiFiCardView* hifi_ = nullptr;
    bool hifiCanDraw_ = true;
};

}  // namespace quillbox
