#pragma once

// The presenter's card surface on the screen: one panel above the pill that
// never takes focus and holds a card view, or, beside a pill whose skin
// hosts cards, a second card view lent to the pill. Fades the panel card in
// and out, drives countdowns every 0.1 s while one runs, and follows the
// text font and the Hi-Fi readout colour. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QGraphicsOpacityEffect>
#include <QPointF>
#include <QPointer>

#include "Platform/Appearance/Appearance.hpp"
#include "Platform/Screens/Screens.hpp"
#include "QuillboxApp/Cards/CardSurface.hpp"
#include "QuillboxApp/Cards/DeliveryCardView.hpp"
#include "QuillboxApp/Pill/PillPanel.hpp"
#include "QuillboxApp/Pill/PillTiming.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Preferences/Preferences.hpp"

namespace quillbox {

struct CardControllerServices {
    Preferences& defaults;
    const Screens& screens;
    Appearance& appearance;
    // The card's own clock and frames, not shared with the pill.
    PillTiming& timing;
    std::function<std::unique_ptr<PillPanelSurface>()> makePanel;
    // Handed to both card views; its media time and Reduce Motion answer
    // default to the timing and the appearance.
    CardEnvironment environment;
};

class DeliveryCardController final : public CardSurface,
                                     public std::enable_shared_from_this<DeliveryCardController> {
public:
    static std::shared_ptr<DeliveryCardController> make(CardControllerServices services);
    ~DeliveryCardController() override;

    void show(const std::optional<CardViewState>& state) override;
    void hide();
    // Shows the card up again from scratch, laid out for the pill's skin and
    // size as they are now: after either changed. Its countdown runs on.
    void relayout();
    // Moves a card in its own panel to where the anchor puts it now.
    void followAnchor();
    // The centre of the action's button on the shown face, in the overlay's
    // y-up screen space; none when the face has no such button.
    std::optional<PillPoint> screenPoint(CardAction action) const;
    // The centre of the close control of the card view in use (the merged
    // one while merged), in the same space; none when that view is in no
    // window of its own.
    std::optional<PillPoint> dismissScreenPoint() const;

    // Asked on every show.
    std::function<std::optional<DeliveryCardAnchor>()> anchor = [] { return std::nullopt; };
    void setOnAction(std::function<void(CardAction)> callback);
    void setOnDismiss(std::function<void()> callback);

    bool isShown() const { return shown_; }
    bool isMerged() const { return merged_; }
    bool tickerRunning() const { return tickerRunning_; }
    std::uint64_t generation() const { return generation_; }
    // The panel card's opacity and rise offset (points below its place) now.
    double opacity() const;
    double riseOffset() const;
    PillPanelSurface& panel() const { return *panel_; }
    DeliveryCardView& view() const { return *view_; }
    DeliveryCardView& mergedView() const { return *mergedView_; }
    const std::optional<CardViewState>& current() const { return current_; }

    static constexpr double kTick = 0.1;

private:
    explicit DeliveryCardController(CardControllerServices services);
    void build();
    // A point of the merged view, or of the panel's view, in screen space.
    std::optional<PillPoint> mergedScreenPoint(QPointF centre) const;
    PillPoint panelScreenPoint(QPointF centre) const;

    bool showMerged(const CardViewState& state, const DeliveryCardAnchor& anchor, CardStyle style,
                    const std::shared_ptr<CardMerging>& merger);
    void showInPanel(const CardViewState& state, const std::optional<DeliveryCardAnchor>& anchor, CardStyle style,
                     PillScale scale);
    std::optional<double> countdownStart(const DeliveryCard& card);
    void startTicker(const DeliveryCard& card);
    void stopTicker();
    void scheduleTick(std::uint64_t ticker);
    void animateIn();
    void animateOut(std::uint64_t generation);
    void frame(double t);
    void readoutSettingChanged();
    bool reduceMotion() const { return services_.appearance.current().reduceMotion; }

    struct Fade {
        double start = 0;
        double duration = 0;
        double from = 0, to = 1;
        bool rises = false;
    };

    CardControllerServices services_;
    std::unique_ptr<PillPanelSurface> panel_;
    // Ours, although the panel and the pill take them in as children: a
    // guarded pointer tells whether a parent deleted one already.
    QPointer<DeliveryCardView> view_;
    QPointer<DeliveryCardView> mergedView_;
    QGraphicsOpacityEffect* opacityEffect_ = nullptr;
    std::optional<PillReadoutColour> readoutOverride_;
    std::function<void(CardAction)> onAction_;
    std::function<void()> onDismiss_;
    bool merged_ = false;
    std::weak_ptr<CardMerging> merger_;
    bool shown_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t ticker_ = 0;
    bool tickerRunning_ = false;
    std::optional<CardViewState> current_;
    struct Countdown {
        DeliveryCard card;
        double start = 0;
    };
    std::optional<Countdown> countdown_;
    std::optional<Fade> fade_;
    double opacity_ = 1;
    double rise_ = 0;
    Observation fontObservation_;
    Observation appearanceObservation_;
    PreferencesObservation readoutObservation_;
    PreferencesObservation skinObservation_;
    PreferencesObservation sizeObservation_;
};

}  // namespace quillbox
