/*
 * Paints the card and its controls from art-pixel images, and turns clicks, wheel turns and
 * accessibility presses into callbacks. An update feeds the state to the face, takes the scale and
 * layout from it, rebuilds the action buttons and refreshes the accessible texts; a tick then
 * changes only what the face and labels show. The controls read their sprites through a pointer
 * into the assets held by the card's face, so they depend on the card that created them. Presses
 * reach the owner through onAction and onDismiss, while the wheel goes to the face.
 */
#include "QuillboxApp/Cards/HiFiCardView.hpp"

#include <cmath>
#include <mutex>

#include <QAccessibleWidget>

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

namespace quillbox {

namespace {

// Stretches the image over the whole widget, whatever its art size. With smoothing off, each art
// pixel stays a hard-edged block at k 2. Without an image nothing is painted.
void paintArt(QWidget* widget, const std::optional<HiFiImage>& image) {
    if (!image) return;
    QPainter painter(widget);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(widget->rect(), image->toQImage());
}

// Starts at the second line because update gives the first one to the card itself as its
// accessible name. Lines "Copied" and "Press paste" with the transcript "hello" give "Press paste.
// hello".
std::string joinedAccessible(const DeliveryCard& card) {
    std::vector<std::string> parts;
    const auto lines = card.lines();
    for (std::size_t i = 1; i < lines.size(); ++i) parts.push_back(lines[i]);
    if (card.transcript) parts.push_back(*card.transcript);
    if (card.pair) parts.push_back(card.pair->heard + " to " + card.pair->corrected);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : ". ") + parts[i];
    return out;
}

// The invisible element over the display window: its text for assistive
// technologies; clicks and the wheel pass through to the card.
class HiFiReadoutProxy final : public QWidget {
public:
    using QWidget::QWidget;
};

// The controls press through accessibility as through a click; the face is
// a group, the window's proxy a static text.
class HiFiAccessibleControl final : public QAccessibleWidget {
public:
    HiFiAccessibleControl(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QStringList actionNames() const override {
        if (dynamic_cast<HiFiControlView*>(widget())) return {pressAction()};
        return QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != pressAction()) return QAccessibleWidget::doAction(name);
        // The result is dropped: an inactive button simply ignores the press.
        if (auto* control = dynamic_cast<HiFiControlView*>(widget())) control->accessiblePress();
    }
};

// Qt asks the installed factories in turn, so null for a foreign object leaves it to the others.
// The widget check must come before the static_cast, as any QObject may be passed in.
QAccessibleInterface* hifiCardAccessibleFactory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (dynamic_cast<HiFiControlView*>(widget))
        return new HiFiAccessibleControl(widget, QAccessible::Button);
    if (dynamic_cast<HiFiReadoutProxy*>(widget)) return new HiFiAccessibleControl(widget, QAccessible::StaticText);
    if (dynamic_cast<HiFiCardView*>(widget)) return new HiFiAccessibleControl(widget, QAccessible::Grouping);
    return nullptr;
}

// Called from every control's constructor, yet the factory is installed once per process. A card
// creates its close control while being constructed, so the factory is in place before the card
// can be queried.
void installHiFiCardAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(hifiCardAccessibleFactory); });
}

}  // namespace

HiFiControlView::HiFiControlView(const HiFiCardAssets* assets, QWidget* parent)
    : CardControlView(parent), assets_(assets) {
    installHiFiCardAccessibility();
}

void HiFiControlView::paintEvent(QPaintEvent*) { paintArt(this, renderImage()); }

bool HiFiButtonView::accessiblePress() {
    if (!isActive()) return false;
    if (onClick) onClick();
    return true;
}

bool HiFiCloseView::accessiblePress() {
    if (onClick) onClick();
    return true;
}

// Converts the widget's size back to art pixels: 44 points at k 2 give 22. The minimum of 1 keeps
// a widget without a size from asking for an empty canvas.
std::pair<std::int64_t, std::int64_t> HiFiButtonView::artSize() const {
    const auto side = [this](int points) {
        return std::max<std::int64_t>(1, std::llround(points / k()));
    };
    return {side(width()), side(height())};
}

std::optional<HiFiImage> HiFiButtonView::renderImage() const {
    if (!assets_) return std::nullopt;
    const auto slices = assets_->spec.sprites.at("button_up").slices;
    if (!slices) return std::nullopt;
    const auto [w, h] = artSize();
    auto canvas = HiFiCanvas::make(w, h);
    if (!canvas) return std::nullopt;
    canvas->drawNineSlice(isPressed() ? assets_->buttonDown : assets_->buttonUp, *slices, 0, 0, w, h);
    const std::string base = isPrimary ? litHex : assets_->spec.colors.engraveHi;
    // Hover mixes white into the label colour, but a pressed button keeps the plain colour even
    // under the pointer.
    const HiFiColor colour = isHovered() && !isPressed() ? HiFiCanvas::mix(base, "#ffffff", 0.35) : hifiCardColor(base);
    // A label that the font cannot render leaves the bare button sprite, not an empty image.
    if (const auto text = assets_->font5.render(label, QColor::fromRgbF(colour.r, colour.g, colour.b))) {
        // The label moves with the sprite while pressed. Centring uses integer division: a text 25
        // wide on a 40 wide button starts at 7, and one wider than the button starts at a negative
        // x.
        const std::int64_t dy = isPressed() ? assets_->spec.metrics.button.labelPressedDy : 0;
        canvas->draw(HiFiImage::fromQImage(*text), (w - text->width()) / 2, (h - text->height()) / 2 + dy);
    }
    return canvas->makeImage();
}



// The canvas covers the hit area, which may be larger than the sprite; artOrigin places the sprite
// inside it.
std::optional<HiFiImage> HiFiCloseView::renderImage() const {
    if (!assets_) return std::nullopt;
    auto canvas = HiFiCanvas::make(assets_->spec.metrics.close.hitW, assets_->spec.metrics.close.hitH);
    if (!canvas) return std::nullopt;
    canvas->draw(isPressed() ? assets_->closeDown : assets_->closeUp, artOrigin.first, artOrigin.second);
    return canvas->makeImage();
}


// The close control gets a pointer to the assets inside face_, so face_ must stay declared before
// close_ and be initialized first.
HiFiCardView::HiFiCardView(HiFiCardAssets assets, QWidget* parent)
    : QWidget(parent), face_(std::move(assets)), close_(new HiFiCloseView(&face_.assets(), this)), proxy_(new HiFiReadoutProxy(this)) {
    QPointer<HiFiCardView> self(this);
    close_->onClick = [self] {
        if (self && self->onDismiss) self->onDismiss();
    };
    close_->setAccessibleName("Dismiss");
    // The proxy lies over the display window only for its text; without this attribute it would
    // take the clicks and wheel events meant for the card.
    proxy_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    resize(0, 0);
}

// Scales art pixels to points with the current k_, so k_ must be set before any frame is computed.
QRect HiFiCardView::viewFrame(const PillLayout::Rect& art) const {
    return QRect(static_cast<int>(k_ * art.x), static_cast<int>(k_ * art.y), static_cast<int>(k_ * art.w),
                 static_cast<int>(k_ * art.h));
}

QSize HiFiCardView::update(const CardViewState& state, PillScale scale, PillReadoutColour readout,
                           std::optional<double> remaining, std::optional<double> fraction) {
    k_ = scale == PillScale::large ? 2 : 1;
    // The frames are read right after this call, without a check, so the face must have taken the
    // state first.
    face_.update(state, readout, remaining, fraction);
    const auto& f = *face_.frames();
    const QSize size(static_cast<int>(k_ * f.width), static_cast<int>(k_ * f.height));
    resize(size);
    close_->setK(k_);
    // The sprite's place relative to its hit area: close.x 100 and closeHit.x 96 give 4.
    close_->artOrigin = {f.close.x - f.closeHit.x, f.close.y - f.closeHit.y};
    close_->setGeometry(viewFrame(f.closeHit));
    close_->QWidget::update();

    // The buttons are rebuilt on each update, so pointers from buttonsByAction do not outlive the
    // next one.
    for (auto& [action, button] : buttons_) delete button;
    buttons_.clear();
    QPointer<HiFiCardView> self(this);
    for (const auto& each : face_.buttons()) {
        auto* button = new HiFiButtonView(&face_.assets(), this);
        button->setGeometry(viewFrame(each.rect));
        button->setK(k_);
        button->isPrimary = each.isPrimary;
        button->litHex = face_.textColour();
        // Once the text is copied, the buttons of the card no longer take a press.
        button->setActive(!state.copied);
        const CardAction action = each.action;
        button->onClick = [self, action] {
            if (self && self->onAction) self->onAction(action);
        };
        // Children added to a parent that is already visible stay hidden until shown.
        button->show();
        buttons_.emplace_back(action, button);
    }
    syncButtons();
    // Without a display window the proxy gets an empty rectangle.
    proxy_->setGeometry(f.vfd ? viewFrame(*f.vfd) : QRect());
    const auto lines = state.card.lines();
    setAccessibleName(QString::fromStdString(lines.empty() ? state.card.header : lines.front()));
    proxy_->setAccessibleName(QString::fromStdString(joinedAccessible(state.card)));
    // Qualified because this class's own update hides the inherited one, which schedules the
    // repaint.
    QWidget::update();
    return size;
}

// Pairs buttons and faces by index, which works because update creates the buttons in the order of
// face_.buttons().
void HiFiCardView::syncButtons() {
    const auto& faces = face_.buttons();
    for (std::size_t i = 0; i < buttons_.size() && i < faces.size(); ++i) {
        buttons_[i].second->label = faces[i].label;
        buttons_[i].second->setAccessibleName(QString::fromStdString(faces[i].accessibleLabel));
        buttons_[i].second->update();
    }
}

// Keeps the existing button widgets, and so their hover and press state; before the first update
// there is no state and nothing happens.
void HiFiCardView::tick(std::optional<double> remaining, std::optional<double> fraction) {
    if (!face_.state()) return;
    face_.tick(remaining, fraction);
    syncButtons();
    QWidget::update();
}

std::map<CardAction, HiFiButtonView*> HiFiCardView::buttonsByAction() const {
    std::map<CardAction, HiFiButtonView*> out;
    for (const auto& [action, button] : buttons_) out.emplace(action, button);
    return out;
}

void HiFiCardView::paintEvent(QPaintEvent*) { paintArt(this, face_.face()); }

void HiFiCardView::wheelEvent(QWheelEvent* event) {
    const bool precise = !event->pixelDelta().isNull();
    // Touchpads report pixels; a plain wheel reports angles, where 120 is one notch, so an angle
    // of 240 becomes 2.
    const double delta = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    if (!face_.scrolls()) {
        // An ignored wheel event goes on to the parent widget.
        event->ignore();
        return;
    }
    face_.scrollWheel(delta, precise, k_);
    QWidget::update();
    event->accept();
}

// Accepting the press keeps it from reaching the parent widget.
void HiFiCardView::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace quillbox
