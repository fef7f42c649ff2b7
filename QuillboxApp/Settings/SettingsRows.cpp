/*
 * Builds the small widgets the settings pages are assembled from and adjusts how lists take focus.
 * The row and note classes configure Design widgets, while the symbol button paints itself from
 * the current appearance settings. The free functions create or swap plain widgets and leave their
 * placement, or the pointer to them, with the caller. Ownership follows Qt parents, and replaced
 * content is deleted through the event loop.
 */
#include "QuillboxApp/Settings/SettingsRows.hpp"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignSymbols.hpp"

namespace quillbox {

namespace {

constexpr qreal symbolButtonRadius = 7;
constexpr qreal symbolSize = 12;

// Draws the rows of an item view as its own delegate does, without the
// focus state (so without the current row's ring).
class NoFocusRingDelegate final : public QStyledItemDelegate {
public:
    // The wrapped delegate is borrowed, not owned, and has to outlive this one.
    NoFocusRingDelegate(QAbstractItemDelegate* inner, QObject* parent) : QStyledItemDelegate(parent), inner_(inner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The option arrives const, so the focus flag is cleared on a copy; selection and the
        // other state flags pass through unchanged.
        QStyleOptionViewItem plain(option);
        plain.state &= ~QStyle::State_HasFocus;
        if (inner_) inner_->paint(painter, plain, index);
        else QStyledItemDelegate::paint(painter, plain, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return inner_ ? inner_->sizeHint(option, index) : QStyledItemDelegate::sizeHint(option, index);
    }

private:
    QAbstractItemDelegate* inner_;
};

}  // namespace

ModalToggleRow::ModalToggleRow(const QString& title, const std::optional<QString>& detail, Binding<bool> isOn,
                               const std::optional<QString>& identifier, QWidget* parent)
    : QWidget(parent) {
    // The switch has to exist before the row, because builderOf hands its pointer to the row as
    // the control.
    switch_ = new DesignSwitch(title, std::move(isOn));
    switch_->setObjectName(identifier.value_or(QString()));
    row_ = new DesignRow(title, detail, builderOf({switch_}), this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(row_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

ModalCardNote::ModalCardNote(const QString& text, DynamicColor tone, QWidget* parent)
    : DesignText(text,
                 {DesignFont::sans(DesignFont::Weight::regular, 11.5), tone, true, false, 0, QMargins(14, 9, 14, 9)},
                 parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

DesignSymbolButton::DesignSymbolButton(QString symbol, const QString& label, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
    setAccessibleName(label);
    setToolTip(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

void DesignSymbolButton::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so the fill, border and symbol fade together.
    if (!DesignEnvironment::isEnabled(*this)) painter.setOpacity(DesignDrawing::disabledOpacity);
    const QRectF shape = rect();
    DesignDrawing::fillRounded(painter, shape, symbolButtonRadius, DesignPalette::surface.resolve(now));
    DesignDrawing::strokeInside(painter, shape, symbolButtonRadius, DesignPalette::border.resolve(now));
    // Centres the symbol: at the hinted 28 by 28 the centre is (14, 14), and taking off half of 12
    // puts the box's corner at (8, 8).
    const QRectF box(shape.center() - QPointF(symbolSize / 2, symbolSize / 2), QSizeF(symbolSize, symbolSize));
    DesignSymbols::draw(painter, symbol_.toStdString(), box, DesignPalette::textPrimary.resolve(now),
                        DesignFont::Weight::medium);
    // Drawn last, so the ten percent black darkens the symbol and border as well as the fill.
    if (isDown()) DesignDrawing::fillRounded(painter, shape, symbolButtonRadius, QColor::fromRgbF(0, 0, 0, 0.1f));
}

DesignButton* settingsButton(const QString& title, const QString& identifier) {
    // No parent is passed, so the caller has to put the button into a layout or give it a parent.
    auto* button = new DesignButton(title, {DesignButtonStyle::Kind::secondary});
    button->setObjectName(identifier);
    return button;
}

QVBoxLayout* bareSettingsColumn(QWidget* widget) {
    // Installs itself as the widget's layout, so the widget must not have one already; Qt refuses
    // a second.
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

QWidget* replaceSettingsContent(QVBoxLayout& stack, QWidget*& content, QWidget& owner) {
    if (content) {
        // Deferred deletion leaves the old widget alive for a while, so it is hidden and taken out
        // of the stack first; otherwise it could show beside its replacement. A null content, as
        // on a first call, skips all this.
        content->hide();
        stack.removeWidget(content);
        content->deleteLater();
    }
    // content is a reference to the caller's pointer, so the caller never keeps the address of the
    // widget being deleted.
    content = new QWidget(&owner);
    stack.addWidget(content);
    return content;
}

void applySidebarListFocus(QWidget& list, bool focusable) {
    if (!focusable) return;
    list.setFocusPolicy(Qt::StrongFocus);
    list.setAttribute(Qt::WA_MacShowFocusRect, false);
    // The search is recursive but covers only the children present now; rows added later keep
    // their own focus policy, so call this once the list is filled.
    for (QWidget* child : list.findChildren<QWidget*>()) {
        // An item view's viewport forwards its focus to the view.
        if (auto* view = qobject_cast<QAbstractItemView*>(&list); view && child == view->viewport()) continue;
        child->setFocusPolicy(Qt::NoFocus);
    }
    // Item views draw the ring through their delegate, not through child widgets, hence the
    // wrapper. setItemDelegate does not delete the previous delegate, so the wrapper can keep
    // using it, and the view as parent frees the wrapper.
    if (auto* view = qobject_cast<QAbstractItemView*>(&list))
        view->setItemDelegate(new NoFocusRingDelegate(view->itemDelegate(), view));
}

}  // namespace quillbox
