/*
 * Implements a layout that switches between several arrangements of widgets by the width
 * available, and the item that gives a widget its own widths in one arrangement. Measuring and
 * placing both ask firstFitting for the arrangement, with the margins already taken off, so the
 * height reported for a width belongs to the arrangement that is then shown. The order in which
 * arrangements are added is their order of preference.
 */
#include "QuillboxApp/Design/DesignLayout.hpp"

#include <algorithm>

#include <QBoxLayout>

namespace quillbox {

namespace {

// The widgets of an arrangement, its nested layouts' too.
void collectWidgets(const QLayout& layout, std::vector<QWidget*>& widgets) {
    // Goes down into nested layouts. A widget that sits in several items is listed once for each
    // of them.
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (QWidget* widget = item->widget()) widgets.push_back(widget);
        if (const QLayout* inner = item->layout()) collectWidgets(*inner, widgets);
    }
}

}  // namespace

SizedItem::SizedItem(QWidget* widget, std::optional<int> minimumWidth, std::optional<int> idealWidth,
                     Qt::Alignment alignment)
    : QWidgetItem(widget), minimumWidth_(minimumWidth), idealWidth_(idealWidth) {
    setAlignment(alignment);
}

QSize SizedItem::minimumSize() const {
    QSize size = QWidgetItem::minimumSize();
    // Replaces the widget's own minimum width, even with a smaller one; the height stays the
    // widget's.
    if (minimumWidth_) size.setWidth(*minimumWidth_);
    return size;
}

QSize SizedItem::sizeHint() const {
    QSize size = QWidgetItem::sizeHint();
    // The ideal width never falls below the minimum in force: an ideal of 80 with a minimum of 120
    // gives 120.
    if (idealWidth_) size.setWidth(std::max(*idealWidth_, minimumSize().width()));
    return size;
}

FirstFitLayout::FirstFitLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

// The arrangements are child objects of this layout and go with it.
FirstFitLayout::~FirstFitLayout() = default;

void FirstFitLayout::addArrangement(QLayout* arrangement) {
    // Makes the arrangement a child of this layout, which is what deletes it later; the vector
    // holds plain pointers and owns nothing.
    addChildLayout(arrangement);
    arrangements_.push_back(arrangement);
    invalidate();
}

void FirstFitLayout::addItem(QLayoutItem* item) {
    // Only whole arrangements belong here; a lone item becomes one.
    if (QLayout* arrangement = item->layout()) {
        addArrangement(arrangement);
        return;
    }
    auto* single = new QVBoxLayout;
    single->setContentsMargins(0, 0, 0, 0);
    single->addItem(item);
    addArrangement(single);
}

QLayoutItem* FirstFitLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? arrangements_[static_cast<size_t>(index)] : nullptr;
}

// Hands the arrangement to the caller, who owns it from then on. Clearing the parent keeps this
// layout from deleting it as a child.
QLayoutItem* FirstFitLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayout* taken = arrangements_[static_cast<size_t>(index)];
    arrangements_.erase(arrangements_.begin() + index);
    taken->setParent(nullptr);
    invalidate();
    return taken;
}

int FirstFitLayout::firstFitting(int contentWidth) const {
    for (size_t i = 0; i < arrangements_.size(); ++i) {
        // Only ideal widths count here, not minimum ones. With ideal widths of 400, 250 and 120, a
        // content width of 300 picks index 1, and 100 falls through to the last, index 2. Without
        // arrangements the result is -1, so callers that index with it check for emptiness first.
        if (arrangements_[i]->sizeHint().width() <= contentWidth) return static_cast<int>(i);
    }
    return count() - 1;
}

QSize FirstFitLayout::sizeHint() const {
    if (arrangements_.empty()) return {};
    const QMargins margins = contentsMargins();
    // The first arrangement is the preferred one, so its ideal size is what the layout asks for,
    // while minimumSize uses the last, the one it falls back to.
    const QSize ideal = arrangements_.front()->sizeHint();
    return ideal + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FirstFitLayout::minimumSize() const {
    if (arrangements_.empty()) return {};
    const QMargins margins = contentsMargins();
    const QSize least = arrangements_.back()->minimumSize();
    return least + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// The width decides which arrangement is shown, so the height depends on it even when no
// arrangement wraps.
bool FirstFitLayout::hasHeightForWidth() const { return !arrangements_.empty(); }

int FirstFitLayout::heightAt(const QLayout& arrangement, int contentWidth) const {
    return arrangement.hasHeightForWidth() ? arrangement.heightForWidth(contentWidth)
                                           : arrangement.sizeHint().height();
}

int FirstFitLayout::heightForWidth(int width) const {
    if (arrangements_.empty()) return 0;
    const QMargins margins = contentsMargins();
    const int contentWidth = width - margins.left() - margins.right();
    const QLayout& arrangement = *arrangements_[static_cast<size_t>(firstFitting(contentWidth))];
    return heightAt(arrangement, contentWidth) + margins.top() + margins.bottom();
}

void FirstFitLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (arrangements_.empty()) return;
    const QRect content = rect.marginsRemoved(contentsMargins());
    chosen_ = firstFitting(content.width());
    QLayout& arrangement = *arrangements_[static_cast<size_t>(chosen_)];
    // Capped at the room there is, so the centring offset below is not negative: an arrangement
    // that wants 60 in a content height of 100 starts 20 down, and one that wants 140 gets 100 and
    // starts at the top.
    const int height = std::min(heightAt(arrangement, content.width()), content.height());
    arrangement.setGeometry(
        QRect(content.left(), content.top() + (content.height() - height) / 2, content.width(), height));
    // A widget the chosen arrangement leaves out would stay where another
    // arrangement put it: it is folded away to nothing.
    std::vector<QWidget*> shown, others;
    collectWidgets(arrangement, shown);
    for (const QLayout* other : arrangements_)
        if (other != &arrangement) collectWidgets(*other, others);
    // Arrangements may share widgets, so one that the chosen arrangement has just placed must be
    // left alone here.
    for (QWidget* widget : others)
        if (std::find(shown.begin(), shown.end(), widget) == shown.end()) widget->setGeometry(QRect(content.topLeft(), QSize()));
}

void FirstFitLayout::invalidate() {
    // Layouts such as box layouts cache their measurements, and firstFitting would go on choosing
    // by old widths if these were not dropped as well.
    for (QLayout* arrangement : arrangements_) arrangement->invalidate();
    QLayout::invalidate();
}

}  // namespace quillbox
