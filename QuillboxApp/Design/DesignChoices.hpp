#pragma once

// Controls that pick one value out of a short list: a pop-up menu button and
// a segmented control stepped with the arrow keys. Each is one widget over a
// type-erased list of options, with a typed façade over DesignChoice<V> and a
// two-way binding.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QMenu>
#include <QString>

#include "QuillboxApp/Design/DesignAccessible.hpp"
#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DynamicColor.hpp"

namespace quillbox {

// One option: its label (also its identity within a list), its value and an
// optional dot drawn before the label in a segmented control.
template <class V>
struct DesignChoice {
    QString label;
    V value;
    std::optional<DynamicColor> dot = std::nullopt;

    const QString& id() const { return label; }
};

// A list of options seen without their value type: labels and dots, which
// options equal the selection, and a setter.
struct ErasedChoices {
    std::vector<QString> labels;
    std::vector<std::optional<DynamicColor>> dots;
    // Whether option i's value equals the selection now.
    std::function<bool(std::size_t)> isCurrent;
    // The first option equal to the selection; absent when none is.
    std::function<std::optional<std::size_t>()> firstCurrent;
    // Sets the selection to option i's value (one write).
    std::function<void(std::size_t)> choose;

    std::size_t size() const { return labels.size(); }
    // The first current option's label, or the empty string.
    QString currentLabel() const;

    template <class V>
    static ErasedChoices of(Binding<V> selection, std::vector<DesignChoice<V>> choices) {
        auto shared = std::make_shared<std::vector<DesignChoice<V>>>(std::move(choices));
        auto binding = std::make_shared<Binding<V>>(std::move(selection));
        ErasedChoices erased;
        for (const auto& choice : *shared) {
            erased.labels.push_back(choice.label);
            erased.dots.push_back(choice.dot);
        }
        erased.isCurrent = [shared, binding](std::size_t i) { return (*shared)[i].value == binding->get(); };
        erased.firstCurrent = [shared, binding]() -> std::optional<std::size_t> {
            const V now = binding->get();
            for (std::size_t i = 0; i < shared->size(); ++i) {
                if ((*shared)[i].value == now) return i;
            }
            return std::nullopt;
        };
        erased.choose = [shared, binding](std::size_t i) { binding->set((*shared)[i].value); };
        return erased;
    }
};

class DesignSegmentButton;

// A row of segments in a rounded track; the left and right arrow keys step
// the selection while the focus is inside, when one option is current.
class DesignSegmentedControl : public QWidget, public DesignAccessibleElement {
public:
    DesignSegmentedControl(QString title, ErasedChoices choices, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const ErasedChoices& choices() const { return choices_; }
    const std::vector<DesignSegmentButton*>& segments() const { return segments_; }
    // Sets the selection to option `index` (written even when it is current).
    void choose(std::size_t index);
    // Steps the selection by `delta`; false (nothing written) when no option is current.
    bool step(int delta);

    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    QString accessibleText(QAccessible::Text kind) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    QString title_;
    ErasedChoices choices_;
    std::vector<DesignSegmentButton*> segments_;
    TrackedRefresh tracking_;
};

// One segment: its label (and dot), a raised surface when current.
class DesignSegmentButton final : public QAbstractButton, public DesignAccessibleElement {
public:
    DesignSegmentButton(DesignSegmentedControl& owner, std::size_t index);

    bool isCurrent() const { return current_; }
    void setCurrent(bool current);
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText(QAccessible::Text kind) const override;
    QAccessible::State accessibleState() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont labelFont() const;
    DesignSegmentedControl& owner_;
    std::size_t index_;
    bool current_ = false;
};

template <class V>
class DesignSegmented final : public DesignSegmentedControl {
public:
    DesignSegmented(QString title, Binding<V> selection, std::vector<DesignChoice<V>> choices,
                    QWidget* parent = nullptr)
        : DesignSegmentedControl(std::move(title), ErasedChoices::of(std::move(selection), std::move(choices)),
                                 parent) {}
};

// A compact button showing the current label and a chevron; it opens a menu
// of all options with the current one checked.
class DesignPopupButton : public QAbstractButton, public DesignAccessibleElement {
public:
    DesignPopupButton(QString title, ErasedChoices choices, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const ErasedChoices& choices() const { return choices_; }
    // The menu as it opens now: one checkable item per option, in order;
    // choosing one writes its value.
    std::unique_ptr<QMenu> buildMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The label as drawn: cut short at its end where the button is narrower
    // than it (the whole label is then the tooltip).
    QString drawnLabel() const;

    QAccessible::Role accessibleRole() const override { return QAccessible::ComboBox; }
    QString accessibleText(QAccessible::Text kind) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshToolTip();
    QString title_;
    ErasedChoices choices_;
    QString shownLabel_;
    std::unique_ptr<QMenu> menu_;
    TrackedRefresh tracking_;
};

template <class V>
class DesignPopup final : public DesignPopupButton {
public:
    DesignPopup(QString title, Binding<V> selection, std::vector<DesignChoice<V>> choices, QWidget* parent = nullptr)
        : DesignPopupButton(std::move(title), ErasedChoices::of(std::move(selection), std::move(choices)), parent) {}
};

}  // namespace quillbox
