#pragma once

// Layout pieces of the design components: builders (a list of child
// widgets), a layout that shows the first of several arrangements whose
// ideal width fits, and layout items that give a widget other sizes in one
// arrangement.

#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include <QLayout>
#include <QWidget>
#include <QWidgetItem>

namespace quillbox {

// What a builder produces: the child widgets to place, in order. A repeated
// list counts as its elements.
using DesignViews = std::vector<QWidget*>;
using DesignBuilder = std::function<DesignViews()>;

namespace detail {
inline void appendViews(DesignViews& into, QWidget* view) {
    if (view != nullptr) into.push_back(view);
}
template <class W>
void appendViews(DesignViews& into, const std::vector<W*>& views) {
    for (W* view : views) appendViews(into, view);
}
}  // namespace detail

// The views of single widgets and lists, flattened in order.
template <class... Parts>
DesignViews designViews(const Parts&... parts) {
    DesignViews views;
    (detail::appendViews(views, parts), ...);
    return views;
}

// A box layout without margins whose items stand `spacing` apart.
template <class Box>
Box* bareLayout(Box* layout, int spacing) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A builder that yields `views`.
inline DesignBuilder builderOf(DesignViews views) {
    return [views = std::move(views)] { return views; };
}

// A widget's item in one arrangement, with its own minimum and ideal width
// there; the widget itself may sit in other arrangements too.
class SizedItem final : public QWidgetItem {
public:
    explicit SizedItem(QWidget* widget, std::optional<int> minimumWidth = std::nullopt,
                       std::optional<int> idealWidth = std::nullopt, Qt::Alignment alignment = {});
    QSize minimumSize() const override;
    QSize sizeHint() const override;

private:
    std::optional<int> minimumWidth_;
    std::optional<int> idealWidth_;
};

// Holds several arrangements (layouts over SizedItems of the same widgets) and
// lays out the first whose ideal width fits the width it is given, else the
// last. The chosen one is as high as it wants, centred vertically in the rest;
// a widget it leaves out is given no size.
class FirstFitLayout final : public QLayout {
public:
    explicit FirstFitLayout(QWidget* parent = nullptr);
    ~FirstFitLayout() override;

    // Takes ownership of `arrangement`.
    void addArrangement(QLayout* arrangement);
    // The arrangement shown at a content width (the width inside the margins).
    int firstFitting(int contentWidth) const;
    // The arrangement chosen by the last layout pass; -1 before one.
    int chosen() const { return chosen_; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(arrangements_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    int heightAt(const QLayout& arrangement, int contentWidth) const;
    std::vector<QLayout*> arrangements_;
    int chosen_ = -1;
};

}  // namespace quillbox
