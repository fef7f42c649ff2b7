#pragma once

#include <QFont>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <string_view>

#include "QuillboxApp/Design/DesignAccessible.hpp"
#include "QuillboxApp/Design/DynamicColor.hpp"

namespace quillbox {

// A text of the models (UTF-8) as Qt's.
inline QString designString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A run of plain text in a design font and palette colour, resolved from the
// environment's appearance when it paints. Text that wraps is as wide as it
// is given and as high as its lines need (never cut); other text keeps its
// one-line width.
class DesignText : public QWidget, public DesignAccessibleElement {
public:
    struct Style {
        QFont font;
        DynamicColor colour;
        bool wraps = false;
        bool upperCase = false;
        double tracking = 0;
        QMargins insets = {};
        bool heading = false;
        // Where the lines sit across the width: leading by default.
        Qt::Alignment alignment = Qt::AlignLeft;
        // Decoration that assistive technologies pass over.
        bool accessibilityHidden = false;
        // One line that keeps to its widget's width: too wide, it first
        // drops its tracking, then draws smaller, down to `shortestScale` of
        // its size, and only then is cut short at the end with an ellipsis
        // (the whole text is then its tooltip). Not with `wraps`.
        bool fitsWidth = false;
    };

    static constexpr double shortestScale = 0.75;

    DesignText(QString text, Style style, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // Replaces the text, resizing and repainting when it differs.
    void setText(const QString& text);
    void setColour(const DynamicColor& colour) {
        style_.colour = colour;
        update();
    }
    // The text as it is drawn (upper-cased when the style says so, cut
    // short when it must fit a narrower width).
    QString shownText() const;
    const Style& style() const { return style_; }
    // The font the text is drawn in, tracking included (as fitted to the
    // width when the style says so).
    QFont shownFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return style_.wraps; }
    int heightForWidth(int width) const override;

    QAccessible::Role accessibleRole() const override;
    QString accessibleText(QAccessible::Text kind) const override;
    QAccessible::State accessibleState() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Fitted {
        QFont font;
        QString text;
    };
    // The font and text at the text's own size, and as drawn in the width.
    QFont naturalFont() const;
    QString naturalText() const;
    Fitted fitted() const;
    void refreshToolTip();
    int textFlags() const;
    QString text_;
    Style style_;
};

}  // namespace quillbox
