#pragma once

// The small pieces of the settings sheet's pages: the switch row, the note
// line between rows, the icon button of the rows, and the focus behaviour
// of a navigation list. Main thread only.

#include <optional>
#include <string_view>

#include <QAbstractButton>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignText.hpp"

namespace quillbox {

// A UTF-8 text of the settings models as Qt text.
inline QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A DesignRow with the title and detail (none or empty: the title alone)
// whose control is one switch: labelled with the title for assistive
// technologies, bound to `isOn`, carrying `identifier` as its object name
// (the empty name when none is given). A disabled row shows its value and
// cannot be changed.
class ModalToggleRow final : public QWidget {
public:
    ModalToggleRow(const QString& title, const std::optional<QString>& detail, Binding<bool> isOn,
                   const std::optional<QString>& identifier = std::nullopt, QWidget* parent = nullptr);

    DesignRow& row() const { return *row_; }
    DesignSwitch& toggle() const { return *switch_; }

private:
    DesignRow* row_;
    DesignSwitch* switch_;
};

// A line of text between rows: the sans face at 11.5 in the tone colour,
// inset 14 left and right and 9 above and below, leading-aligned across the
// full width, with no background of its own. Plain text.
class ModalCardNote final : public DesignText {
public:
    ModalCardNote(const QString& text, DynamicColor tone, QWidget* parent = nullptr);
};

// A push button that shows a symbol in place of a title, in the look of
// the secondary DesignButton; `label` is what assistive technologies hear.
class DesignSymbolButton final : public QAbstractButton {
public:
    DesignSymbolButton(QString symbol, const QString& label, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    QSize sizeHint() const override { return {28, 28}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

// A secondary DesignButton at its natural size, carrying `identifier` as
// its object name (none: the empty name).
DesignButton* settingsButton(const QString& title, const QString& identifier = {});

// A column layout on the widget without margins or spacing.
QVBoxLayout* bareSettingsColumn(QWidget* widget);

// Puts a fresh content widget in place of the old one in the owner's stack;
// the old one goes on a later turn of the loop (a click that caused the
// rebuild may still run).
QWidget* replaceSettingsContent(QVBoxLayout& stack, QWidget*& content, QWidget& owner);

// The focus of a navigation list. Focusable: the list becomes one focus
// stop (its rows take no focus of their own) that draws no focus ring, its
// current row included; the arrow keys still act on it. Not focusable: the
// list is left as it is, each row its own focus stop with its ring.
void applySidebarListFocus(QWidget& list, bool focusable);

}  // namespace quillbox
