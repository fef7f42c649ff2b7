#pragma once

// The remaining controls: the on/off switch, primary and secondary push
// buttons, sidebar navigation rows, the round close button and key caps.

#include <functional>

#include <QAbstractButton>
#include <QString>

#include "QuillboxApp/Design/DesignAccessible.hpp"
#include "QuillboxApp/Design/DesignAnimation.hpp"
#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignText.hpp"

namespace quillbox {

// The look of a switch: its size.
struct DesignSwitchStyle {
    bool compact = false;

    QSize trackSize() const { return compact ? QSize(36, 20) : QSize(42, 24); }
    int knobDiameter() const { return trackSize().height() - 4; }
};

// An on/off switch over a two-way binding: a capsule track with a white knob
// that slides to the trailing end when on. Its label is not drawn; assistive
// technologies see a check box named by it.
class DesignSwitch final : public QAbstractButton, public DesignAccessibleElement {
public:
    static constexpr std::chrono::milliseconds motion{120};

    DesignSwitch(QString label, Binding<bool> isOn, DesignSwitchStyle style = {}, QWidget* parent = nullptr);

    const DesignSwitchStyle& style() const { return style_; }
    // Where the knob is: 0 at the leading end (off), 1 at the trailing end (on).
    double knobPosition() const { return knob_.value(); }
    // The knob's square inside the widget at its current position.
    QRectF knobRect() const;
    DesignAnimation& knobMotion() { return knob_; }

    QSize sizeHint() const override { return style_.trackSize(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    QString accessibleText(QAccessible::Text kind) const override;
    QAccessible::State accessibleState() const override;

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    QString label_;
    Binding<bool> isOn_;
    DesignSwitchStyle style_;
    DesignAnimation knob_;
    TrackedRefresh tracking_;
};

// The look of a push button: its kind.
struct DesignButtonStyle {
    enum class Kind { primary, secondary };
    Kind kind = Kind::primary;
};

// A push button drawn as a primary (accent) or secondary (outlined surface)
// button; a black layer darkens it while it is held down.
class DesignButton final : public QAbstractButton {
public:
    static constexpr int minimumHeight = 28;

    DesignButton(const QString& label, DesignButtonStyle style, QWidget* parent = nullptr);

    const DesignButtonStyle& style() const { return style_; }
    void setStyle(DesignButtonStyle style) {
        style_ = style;
        update();
    }
    // The caller's font when it set one, else the medium sans at 12.
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DesignButtonStyle style_;
};

// One entry of a sidebar: a symbol, a title that wraps when narrow, a
// filled background when selected and a ring while it has the focus.
class DesignNavRow final : public QAbstractButton, public DesignAccessibleElement {
public:
    DesignNavRow(const QString& title, QString symbol, bool selected, double height, std::function<void()> action,
                 QWidget* parent = nullptr);

    bool selected() const { return selected_; }
    void setSelected(bool selected);
    const QString& symbol() const { return symbol_; }
    // Whether the focus ring shows: the row has the focus and it came from
    // the keyboard (Tab, Shift+Tab, an arrow key), not from a click or the
    // window's own default focus.
    bool showsFocusRing() const { return hasFocus() && keyboardFocus_; }
    // Takes the focus over from another row, with the ring or without it as
    // that row showed it.
    void takeFocus(bool withRing);
    // A key acted on the row: its focus is the keyboard's from now on.
    void markKeyboardFocus();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText(QAccessible::Text kind) const override;
    QAccessible::State accessibleState() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRectF titleBox(int width) const;
    QString symbol_;
    bool selected_;
    double height_;
    bool keyboardFocus_ = false;
};

// The 28-point round button that closes a sheet.
class DesignCloseButton final : public QAbstractButton, public DesignAccessibleElement {
public:
    DesignCloseButton(const QString& label, std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {28, 28}; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText(QAccessible::Text kind) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A key cap showing the name of a key or shortcut.
class DesignKbd final : public DesignText {
public:
    static constexpr qreal radius = 6;

    explicit DesignKbd(const QString& text, QWidget* parent = nullptr);

    // The cap's face inside the widget (its edge lies one point below).
    QRectF face() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillbox
