#pragma once

// The Hi-Fi card's face without its widgets: composes a card's title and
// window text for the bitmap fonts, lays the card out, keeps the scroll
// position and the countdown share, names the buttons, and renders the whole
// face as one image on the art grid.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Cards/DeliveryCard.hpp"
#include "QuillboxApp/Cards/HiFiCardAssets.hpp"
#include "QuillboxApp/Cards/HiFiCardLayout.hpp"
#include "QuillboxApp/Cards/HiFiCardText.hpp"
#include "QuillboxApp/Pill/PillTypes.hpp"

namespace quillbox {

class HiFiCardFace {
public:
    explicit HiFiCardFace(HiFiCardAssets assets) : assets_(std::move(assets)) {}

    // Whether every text of the card can be shown in the Hi-Fi fonts.
    static bool canRender(const DeliveryCard& card, const HiFiCardAssets& assets);
    // The label candidates of an action: the first is shown, the widest sizes the button.
    static std::vector<std::string> labels(CardAction action, const CardViewState& state,
                                           std::optional<double> remaining);

    struct Button {
        CardAction action;
        PillLayout::Rect rect;
        std::string label;  // as drawn
        std::string accessibleLabel;
        bool isPrimary = false;
    };

    // Lays the card out and renders the face; the size in art pixels.
    void update(const CardViewState& state, PillReadoutColour readout, std::optional<double> remaining,
                std::optional<double> fraction);
    // One countdown step: the labels (unless copied) and the bar.
    void tick(std::optional<double> remaining, std::optional<double> fraction);
    // Moves the window by whole lines; false when it stays.
    bool scroll(std::int64_t lines);
    // Whole lines of a wheel delta (precise deltas in points at k per art pixel).
    bool scrollWheel(double delta, bool precise, double k);

    const HiFiCardAssets& assets() const { return assets_; }
    const std::optional<HiFiCardLayout::Frames>& frames() const { return frames_; }
    const std::optional<CardViewState>& state() const { return state_; }
    const std::string& title() const { return title_; }
    const std::vector<HiFiCardText::Line>& lines() const { return lines_; }
    const std::vector<Button>& buttons() const { return buttons_; }
    std::int64_t scrollOffset() const { return scrollOffset_; }
    const std::optional<HiFiImage>& face() const { return face_; }
    bool scrolls() const;
    // The text role of the readout palette: the lit label of the first button.
    std::string textColour() const { return roles().text; }

    struct Roles {
        std::string normal, hot, text, error;
    };
    Roles roles() const;

private:
    std::optional<HiFiImage> renderFace() const;
    void refreshLabels(std::optional<double> remaining);

    HiFiCardAssets assets_;
    std::optional<HiFiCardLayout::Frames> frames_;
    std::string title_;
    std::vector<HiFiCardText::Line> lines_;
    PillReadoutColour readout_ = PillReadoutColour::amber;
    std::optional<HiFiImage> face_;
    std::int64_t scrollOffset_ = 0;
    std::optional<CardViewState> state_;
    std::optional<double> fraction_;
    double scrollRemainder_ = 0;
    std::vector<Button> buttons_;
};

}  // namespace quillbox
