#pragma once

// The Hi-Fi card face as widgets: the rendered face magnified k times
// without smoothing, with a sprite push button per action, the close
// control and an invisible element over the window that carries its text
// for accessibility. The face itself is HiFiCardFace.

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QWidget>

#include "QuillboxApp/Cards/CardControls.hpp"
#include "QuillboxApp/Cards/HiFiCardFace.hpp"

namespace quillbox {

// A control drawn from the card art at its own art size on each pass.
class HiFiControlView : public CardControlView {
public:
    explicit HiFiControlView(const HiFiCardAssets* assets, QWidget* parent = nullptr);

    virtual std::optional<HiFiImage> renderImage() const = 0;
    // The accessibility press; whether it was taken.
    virtual bool accessiblePress() = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    const HiFiCardAssets* assets_;
};

class HiFiButtonView final : public HiFiControlView {
public:
    using HiFiControlView::HiFiControlView;

    std::string label;  // folded to the text font
    bool isPrimary = true;
    std::string litHex = "#ffb02e";

    // Bounds in art pixels: each side divided by k and rounded, at least 1.
    std::pair<std::int64_t, std::int64_t> artSize() const;
    std::optional<HiFiImage> renderImage() const override;
    // Only an active button takes it.
    bool accessiblePress() override;
};

class HiFiCloseView final : public HiFiControlView {
public:
    using HiFiControlView::HiFiControlView;

    std::pair<std::int64_t, std::int64_t> artOrigin{0, 0};
    std::optional<HiFiImage> renderImage() const override;
    // Always taken.
    bool accessiblePress() override;
};

class HiFiCardView final : public QWidget {
public:
    explicit HiFiCardView(HiFiCardAssets assets, QWidget* parent = nullptr);

    std::function<void(CardAction)> onAction;
    std::function<void()> onDismiss;

    static bool canRender(const DeliveryCard& card, const HiFiCardAssets& assets) {
        return HiFiCardFace::canRender(card, assets);
    }

    // Shows the state; the view's size in points.
    QSize update(const CardViewState& state, PillScale scale, PillReadoutColour readout,
                 std::optional<double> remaining, std::optional<double> fraction);
    void tick(std::optional<double> remaining, std::optional<double> fraction);

    std::map<CardAction, HiFiButtonView*> buttonsByAction() const;
    HiFiCloseView* closeView() const { return close_; }
    QWidget* readoutProxy() const { return proxy_; }
    const HiFiCardFace& face() const { return face_; }
    double k() const { return k_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect viewFrame(const PillLayout::Rect& art) const;
    void syncButtons();

    HiFiCardFace face_;
    HiFiCloseView* close_;
    QWidget* proxy_;
    std::vector<std::pair<CardAction, HiFiButtonView*>> buttons_;
    double k_ = 1;
};

}  // namespace quillbox
