#pragma once

// What assistive technologies see of a design component: a widget that also
// derives from DesignAccessibleElement reports its own role, texts and states
// through QAccessible (and so over AT-SPI); its child widgets stay its
// children there.

#include <QAccessible>
#include <QString>

class QAbstractButton;

namespace quillbox {

// Gives a button its label with every "&" kept a character: a button's text
// takes "&x" for an Alt+X mnemonic (and its accessible name drops the "&"),
// so each "&" is doubled in the text.
void setLiteralText(QAbstractButton& button, const QString& label);
// The label as given to setLiteralText(), for drawing and measuring.
QString literalText(const QAbstractButton& button);

class DesignAccessibleElement {
public:
    DesignAccessibleElement();
    virtual ~DesignAccessibleElement() = default;

    virtual QAccessible::Role accessibleRole() const = 0;
    // The name (QAccessible::Name), value (QAccessible::Value) and others;
    // an empty text for any the element does not have.
    virtual QString accessibleText(QAccessible::Text kind) const = 0;
    // States beside the ones Qt takes from the widget (focus, enabled, ...).
    virtual QAccessible::State accessibleState() const { return {}; }
};

}  // namespace quillbox
