#pragma once

// The small views of the setup window: the step dots, the lips picture, the
// step's action button and the plain "Set up later" button, the spinner and
// the progress line painted run by run.

#include <array>
#include <string_view>
#include <filesystem>
#include <vector>

#include <QAbstractButton>
#include <QImage>
#include <QTimer>
#include <QWidget>

class QTextLayout;

#include "QuillboxApp/Design/DesignAccessible.hpp"
#include "QuillboxApp/Design/DynamicColor.hpp"
#include "QuillboxApp/Setup/SetupViewModel.hpp"

namespace quillbox {

// A text of the view model for Qt.
QString setupQString(std::string_view text);

// The state of a view that assistive technologies pass over.
inline QAccessible::State hiddenFromAccessibility() {
    QAccessible::State state;
    state.invisible = true;
    return state;
}

// The palette colour of a run of the progress line.
const DynamicColor& setupColour(SetupInk ink);

// A picture that assistive technologies pass over.
class SetupDecoration : public DesignAccessibleElement {
public:
    QAccessible::Role accessibleRole() const override { return QAccessible::Graphic; }
    QString accessibleText(QAccessible::Text) const override { return {}; }
    QAccessible::State accessibleState() const override { return hiddenFromAccessibility(); }
};

// One capsule per dot, 6 apart: an active dot 18 x 5 in the accent colour, a
// done one 5 x 5 in the deep accent, a pending one 5 x 5 in the track colour.
// The progress line says the step to assistive technologies.
class SetupStepDots final : public QWidget, public SetupDecoration {
public:
    static constexpr int spacing = 6;
    static constexpr int height = 5;
    static constexpr int activeWidth = 18;

    explicit SetupStepDots(QWidget* parent = nullptr);

    void setDots(const std::array<SetupDot, 4>& dots);
    const std::array<SetupDot, 4>& dots() const { return dots_; }
    // Each dot's capsule inside the widget, in order.
    std::vector<QRectF> capsules() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<SetupDot, 4> dots_{};
};

// The 36 x 22 pixel picture drawn at 54 x 33 points without smoothing, so its
// pixels stay sharp. A missing or unreadable file draws nothing; the view
// keeps its size, so the card around it does not move.
class SetupLips final : public QWidget, public SetupDecoration {
public:
    static constexpr QSize shownSize{54, 33};

    explicit SetupLips(const std::filesystem::path& file, QWidget* parent = nullptr);

    // The file the picture was read from, the application's own by default.
    static std::filesystem::path defaultFile();
    bool loaded() const { return !image_.isNull(); }

    QSize sizeHint() const override { return shownSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

// The step's button: medium sans 13 on an accent rounded rectangle (radius
// 8), 18 points of padding each side, at least 36 high; darkened while held;
// drawn at 0.45 when disabled.
struct SetupActionButtonStyle {
    static constexpr int padding = 18;
    static constexpr int minimumHeight = 36;
    static constexpr qreal radius = 8;
    static constexpr qreal pressedOverlay = 0.1;
    static constexpr double opacity(bool enabled) { return enabled ? 1.0 : 0.45; }
};

// What the two buttons of the window share: a title drawn in a font of
// their own, a fixed size, the keyboard focus and the hand cursor.
class SetupTextButton : public QAbstractButton {
public:
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    SetupTextButton(const QString& title, const QFont& font, QWidget* parent);
    // The title's size in the button's font, in whole points.
    QSize titleSize() const;
};

class SetupActionButton final : public SetupTextButton {
public:
    explicit SetupActionButton(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

// A button drawn as its text alone: sans 12.5 in the setup text colour.
class SetupPlainButton final : public SetupTextButton {
public:
    explicit SetupPlainButton(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small indeterminate spinner: twelve spokes whose brightness turns round.
class SetupSpinner final : public QWidget, public DesignAccessibleElement {
public:
    static constexpr int diameter = 16;

    explicit SetupSpinner(QString label, QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    QSize sizeHint() const override { return {diameter, diameter}; }

    QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
    QString accessibleText(QAccessible::Text kind) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString label_;
    QTimer turn_;
    int phase_ = 0;
};

// The footer's progress line: the runs laid out as one text in mono 10 with
// a tracking of 1, each painted in its colour; wrapped lines are aligned
// trailing and the height follows the lines. One accessible element named by
// its label.
class SetupProgressLine final : public QWidget, public DesignAccessibleElement {
public:
    explicit SetupProgressLine(QWidget* parent = nullptr);

    void setLine(std::vector<SetupRun> runs, QString label);
    const std::vector<SetupRun>& runs() const { return runs_; }
    QString text() const;
    // Where each run is drawn, in widget points, for the run of that index
    // (a run broken over two lines gives its first part).
    QRectF runBox(std::size_t index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleText(QAccessible::Text kind) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;
    qreal linesTop(const QTextLayout& layout) const;
    std::vector<SetupRun> runs_;
    QString label_;
};

}  // namespace quillbox
