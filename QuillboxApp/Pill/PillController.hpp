#pragma once

// The recording overlay's owner: a small state machine over the pill's
// faces, a frame loop that feeds the meter, the clock, the processing wave,
// the message marquee and pointer tracking, guarded delayed work, and the
// card anchor and card merging for the delivery cards. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QPropertyAnimation>

#include "Platform/Appearance/Appearance.hpp"
#include "Platform/Screens/Screens.hpp"
#include "QuillboxApp/AudioCapture/LevelReading.hpp"
#include "QuillboxApp/Pill/BarModel.hpp"
#include "QuillboxApp/Pill/CardMerging.hpp"
#include "QuillboxApp/Pill/GlassPillView.hpp"
#include "QuillboxApp/Pill/PillHostView.hpp"
#include "QuillboxApp/Pill/PillPanel.hpp"
#include "QuillboxApp/Pill/PillPreviewView.hpp"
#include "QuillboxApp/Pill/PillSkinView.hpp"
#include "QuillboxApp/Pill/PillState.hpp"
#include "QuillboxApp/Pill/PillTiming.hpp"
#include "Support/Async/Observation.hpp"

class QGraphicsOpacityEffect;

namespace quillbox {

class Preferences;

// The fonts of the user's text-font settings in these defaults.
Typography typographyFrom(const Preferences& defaults);

// What the controller is built from.
struct PillControllerServices {
    Preferences& defaults;
    const Screens& screens;
    const Appearance& appearance;
    PillTiming& timing;
    // Makes the window; by default a PillPanel without input-region support.
    std::function<std::unique_ptr<PillPanelSurface>()> makePanel;
    // Builds a skin; throws when it cannot (the controller then falls back to
    // Classic and logs why). By default Hi-Fi is built from the art in the
    // application's resources and every other kind builds Classic.
    std::function<std::unique_ptr<PillSkinView>(PillSkinKind, PillScale, const PillRect& frame, PillReadoutColour)>
        makeSkin;
    // The Glass skin's surroundings; none: the Glass kind builds Classic.
    std::optional<GlassPillEnvironment> glass;
};

class PillController final : public CardMerging, public std::enable_shared_from_this<PillController> {
public:
    using State = PillState;

    static std::shared_ptr<PillController> make(std::function<LevelReading()> level, PillControllerServices services);
    ~PillController() override;

    void showRecording();
    void showHandsFree();
    void showHandsFreeNotice(const std::string& text, double seconds);
    void showProcessing();
    // A message that hides the pill after `hold` seconds (or later for a
    // message that scrolls) unless something else happened meanwhile.
    void showTimedMessage(const PillMessage& message, double hold);
    void present(const PillMessage& message, bool overRecording, double hold, bool sticky,
                 std::function<void(PillController&)> then);
    void showMessage(const PillMessage& message);
    void setState(const State& state);
    void hide();
    void reloadSkin();
    void resetBars();
    void startLink();

    std::optional<DeliveryCardAnchor> cardAnchor();
    bool mergeCard(QWidget* card, const CardReadout& readout, PillExtent size) override;
    void releaseCard() override;
    void updateCardReadout(const CardReadout& readout) override;

    // The frame step at target time t.
    void tick(double t);
    // "pointer at ..." from the frame step and card changes.
    void trackPointer(PillPoint screenPoint);

    // Where the meter's readings come from; read by the frame step.
    const std::function<LevelReading()>& levelSource() const { return levelSource_; }
    void setLevelSource(std::function<LevelReading()> source) { levelSource_ = std::move(source); }
    // The rate of the skins' layer time against the media clock (1: real
    // time; 0.25 plays every layer animation four times slower). The frame
    // step's own animations keep the display's time.
    double layerSpeed() const { return layerSpeed_; }
    void setLayerSpeed(double speed) { layerSpeed_ = speed; }

    std::function<void(float)> onLevel;
    std::function<void(PillControl)> onControl;
    // The pill's message changed the room its body takes: a card placed
    // above it follows.
    std::function<void()> onBodyChanged;
    std::function<std::vector<PillScreen>()> screensSource;
    std::function<PillPoint()> pointerSource;
    std::optional<PillSkinKind> pendingSkin;
    double cardSettle = 0.4;

    const State& state() const { return state_; }
    PillSkinView& skin() const { return *skin_; }
    PillSkinKind skinKind() const { return skinKind_; }
    PillScale pillScale() const { return pillScale_; }
    PillSize pillSize() const { return pillSize_; }
    PillReadoutColour readout() const { return readout_; }
    PillPanelSurface& panel() const { return *panel_; }
    PillHostView& host() const { return *host_; }
    PillPreviewView& previewView() const { return *previewView_; }
    int generation() const { return generation_; }
    int growEpoch() const { return growEpoch_; }
    QWidget* cardView() const { return cardView_; }
    std::optional<double> recordingStart() const { return recordingStart_; }
    bool cardHeld() const { return cardHeld_; }
    bool linkRunning() const { return services_.timing.framesRunning(); }

    // The message's marquee offset: waits 0.6 s, then scrolls 30 units a
    // second until it has moved by `distance`.
    static int marqueeOffset(int distance, bool reduceMotion, double elapsed);
    // The time step of a recording frame at t after one at `last`.
    static double frameDelta(std::optional<double> last, double t);
    // The hold of a message that scrolls `distance` units.
    static double messageHold(double hold, int distance, bool reduceMotion);

private:
    PillController(std::function<LevelReading()> level, PillControllerServices services);
    void build();

    double now() const { return services_.timing.now(); }
    bool reduceMotion() const { return services_.appearance.current().reduceMotion; }
    bool isHidden() const { return std::holds_alternative<State::Hidden>(state_.value); }
    bool isMessage() const { return std::holds_alternative<PillMessage>(state_.value); }
    bool isHandsFree() const { return std::holds_alternative<State::HandsFree>(state_.value); }
    bool isRecording() const { return std::holds_alternative<State::Recording>(state_.value); }
    std::unique_ptr<PillSkinView> makeSkin(PillSkinKind kind, PillScale scale, PillReadoutColour readout);
    void installSkin(std::unique_ptr<PillSkinView> skin);
    std::optional<PillScreen> systemScreenUnderPointer() const;
    void placePanel();
    void stopLink();
    void clearHoverAndPress();
    void replaceCardView();
    void growPanel(PillExtent card);
    void shrinkPanel();
    void fitHostToPanel();
    void orderFrontAndAppear();
    // Where on the screen the pill and its cards lie: its visible frame,
    // clear of the docks the desktop shows.
    PillRect placementArea(const PillScreen& screen) const;
    // Fades the merged card to `to`; its fade still running gives way.
    void fadeCard(QWidget* card, double to, double duration);
    PillRect bubbleFrame() const;
    std::vector<PillRect> inputRegion() const;
    // The merged card's fade, made on first use.
    QGraphicsOpacityEffect* opacityOf(QWidget* card);
    template <class F>
    auto weakly(F f);

    std::function<LevelReading()> levelSource_;
    PillControllerServices services_;
    State state_ = State::hidden();
    std::unique_ptr<PillPanelSurface> panel_;
    std::unique_ptr<PillHostView> host_;
    PillPreviewView* previewView_ = nullptr;  // owned by the host
    PillSkinView* skin_ = nullptr;            // owned by the host
    PillSkinKind skinKind_ = PillSkinKind::classic;
    PillScale pillScale_ = PillScale::standard;
    PillSize pillSize_ = PillSize::automatic;
    PillReadoutColour readout_ = PillReadoutColour::amber;
    BarModel bars_;
    std::optional<double> lastTimestamp_;
    double processingStart_ = 0;
    std::optional<double> recordingStart_;
    double messageStart_ = 0;
    int generation_ = 0;
    std::optional<PillControl> pressedControl_;
    bool cardHeld_ = false;
    QPointer<QWidget> cardView_;
    // The merged card's fade while it runs.
    QPointer<QPropertyAnimation> cardFade_;
    std::optional<CardReadout> cardReadout_;
    int growEpoch_ = 0;
    double layerSpeed_ = 1;
    Observation typographyObservation_;
};

}  // namespace quillbox
