#pragma once

// Small widgets and helpers the editors' pages and sheets share: texts from
// UTF-8, resolved palette colours, bare box layouts, drawn symbols, the
// labels with a symbol in front, and the rounded frame behind text inputs.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QDialog>
#include <QString>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "QuillboxApp/Design/DesignAccessible.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignText.hpp"

namespace quillbox::EditorWidgets {

inline QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor colourOf(const QWidget& widget, const DynamicColor& entry);

// Sans regular 11.5 muted, wrapping; the sheets' field captions; the mono
// upper-case tags and column headings.
DesignText::Style noteStyle();
DesignText::Style labelStyle();
DesignText::Style tagStyle();

// Box layouts without margins.
QVBoxLayout* column(QWidget* owner, int spacing);
QHBoxLayout* row(int spacing);

// One of our drawn symbols at a fixed size.
class SymbolView final : public QWidget {
public:
    SymbolView(const char* name, qreal size, DynamicColor colour, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const char* name_;
    DynamicColor colour_;
};

// A plain button showing only a symbol, centred in a square it is
// clickable over; assistive technologies read `label`.
class SymbolButton final : public QAbstractButton, public DesignAccessibleElement {
public:
    SymbolButton(const char* symbol, int side, qreal glyph, DynamicColor colour, QString label, QWidget* parent);
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText(QAccessible::Text kind) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const char* symbol_;
    qreal glyph_;
    DynamicColor colour_;
    QString label_;
};

// A plain button of text alone: medium sans 12 in the secondary text colour.
class TextButton final : public QAbstractButton, public DesignAccessibleElement {
public:
    explicit TextButton(QString text, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString label;  // what assistive technologies read; the text when empty
    QString value;  // the accessible value (a disclosure's "Shown"); none when empty
    QString hint;   // the accessible description and help; none when empty
    QSize sizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText(QAccessible::Text kind) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// A text with a symbol in front, wrapping as needed: by default an error in
// the danger colour, sans regular 12.
class SymbolLabel final : public QWidget {
public:
    explicit SymbolLabel(QWidget* parent, const char* symbol = "exclamationmark.circle",
                         DynamicColor colour = DesignPalette::danger);
    DesignText& text() const { return *text_; }

private:
    DesignText* text_;
};

// A plain text drawn with QTextLayout, wrapping at word boundaries, with
// format ranges (another face, weight or colour) over parts of it. The text
// is never read as markup.
class FormattedText final : public QWidget {
public:
    struct Span {
        int start = 0;  // UTF-16 offsets into the text
        int length = 0;
        std::optional<QFont> font;
        std::optional<DynamicColor> colour;
        std::optional<DynamicColor> background;
    };

    FormattedText(QString text, QFont font, DynamicColor colour, std::vector<Span> spans, QWidget* parent = nullptr);
    const QString& text() const { return text_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in `width`; returns its height.
    qreal layOut(QTextLayout& layout, qreal width) const;
    QList<QTextLayout::FormatRange> formats() const;

    QString text_;
    QFont font_;
    DynamicColor colour_;
    std::vector<Span> spans_;
};

// The rounded field behind text inputs; its border is the focus ring while
// `focused` is set.
class FieldFrame final : public QWidget {
public:
    explicit FieldFrame(QWidget* parent) : QWidget(parent) {}
    void setFocused(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool focused_ = false;
};

// A plain text input without a frame or background of its own.
template <class Input>
void plainInput(Input& input, QFont font) {
    input.setFont(font);
    input.setFrame(false);
    input.setAttribute(Qt::WA_MacShowFocusRect, false);
    input.setStyleSheet("background: transparent; border: none;");
}

// Makes `sheet` one of the editors' sheets over the window of its parent:
// frameless (it draws its own edge and its own ×, so the window manager adds
// no title bar with a second one) and window-modal.
void frameAsSheet(QDialog& sheet);
// Paints a sheet's background and its hairline edge.
void paintSheet(QWidget& sheet);

// The question before deleting, drawn as the editors' sheets are: a
// frameless window-modal sheet in the appearance's colours, `title` in the
// serif, the message under it, then Cancel and the destructive `action`. It
// opens centred over the window of `parent` (the sheet that asks). Cancel
// has the focus, and Return and Escape answer Cancel: only a deliberate
// click (or Space on the action) deletes.
class DestructiveQuestion final : public QDialog {
public:
    static constexpr int sheetWidth = 380;

    DestructiveQuestion(QWidget* parent, const QString& title, const QString& message, const QString& action);

    // True once `action` was chosen.
    bool confirmed() const { return result() == QDialog::Accepted; }
    QAbstractButton& cancelButton() const { return *cancel_; }
    QAbstractButton& actionButton() const { return *action_; }
    QString titleText() const;
    QString messageText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    DesignText* title_;
    DesignText* message_;
    QAbstractButton* cancel_;
    QAbstractButton* action_;
};

std::unique_ptr<DestructiveQuestion> destructiveConfirmation(QWidget* parent, const QString& title,
                                                             const QString& message, const QString& action);
// Asks it; true when `action` was chosen.
bool confirmDestructive(QWidget* parent, const QString& title, const QString& message, const QString& action);

// The button of the list with the object name; throws std::out_of_range
// for a name none has.
template <class Button>
Button& namedButton(const std::vector<Button*>& buttons, const char* name) {
    for (Button* each : buttons)
        if (each->objectName() == name) return *each;
    throw std::out_of_range(name);
}

// Gives a sheet its fixed width and the height its content wants at it.
void fitToWidth(QWidget& sheet, int width);

// The inputs take their colours from a palette: this keeps it on the
// appearance's ink and muted placeholder (call it before they paint).
void followAppearance(const QWidget& owner, std::initializer_list<QWidget*> inputs);

}  // namespace quillbox::EditorWidgets
