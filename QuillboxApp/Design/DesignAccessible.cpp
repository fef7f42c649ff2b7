/*
 * Lets a widget that also derives from DesignAccessibleElement describe itself to assistive
 * technologies. The first element constructed installs a factory with Qt; the factory wraps a
 * matching widget in an interface and answers null for other objects, which leaves them to Qt. The
 * wrapper asks the element for its role, texts and states on each call and combines them with Qt's
 * own answers.
 */
#include "QuillboxApp/Design/DesignAccessible.hpp"

#include <mutex>

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QWidget>

namespace quillbox {

namespace {

class DesignAccessibleWidget final : public QAccessibleWidget {
public:
    DesignAccessibleWidget(QWidget* widget, const DesignAccessibleElement& element)
        : QAccessibleWidget(widget, element.accessibleRole()), element_(element) {}

    QAccessible::Role role() const override { return element_.accessibleRole(); }

    // An empty text falls back to Qt's answer, except for the value: an element without one
    // reports it empty.
    QString text(QAccessible::Text kind) const override {
        const QString own = element_.accessibleText(kind);
        if (!own.isEmpty() || kind == QAccessible::Value) return own;
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State merged = QAccessibleWidget::state();
        const QAccessible::State own = element_.accessibleState();
        // Flags are added and not taken away: a false from the element leaves what Qt reported.
        merged.checkable |= own.checkable;
        merged.checked |= own.checked;
        merged.selectable |= own.selectable;
        merged.selected |= own.selected;
        // Decoration that assistive technologies are to pass over.
        merged.invisible |= own.invisible;
        return merged;
    }

    // A button keeps the action that Qt's own interface of a button offers:
    // toggle when it is checkable, else press.
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (const QAbstractButton* pressable = button(); pressable != nullptr && pressable->isEnabled()) {
            names.prepend(pressable->isCheckable() ? toggleAction() : pressAction());
        }
        return names;
    }

    void doAction(const QString& name) override {
        const bool ours = name == pressAction() || name == toggleAction();
        if (QAbstractButton* pressable = button(); ours && pressable != nullptr) {
            // The action must be on the current list, so a disabled button is not clicked, nor is
            // a checkable one asked to press.
            if (actionNames().contains(name)) pressable->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(widget()); }

    const DesignAccessibleElement& element_;
};

QAccessibleInterface* designFactory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    // A sideways cast from QObject to an unrelated base, so it needs the run-time check.
    auto* element = dynamic_cast<DesignAccessibleElement*>(object);
    if (element == nullptr) return nullptr;
    return new DesignAccessibleWidget(static_cast<QWidget*>(object), *element);
}

}  // namespace

void setLiteralText(QAbstractButton& button, const QString& label) {
    // replace() changes the string it is called on, hence the copy; "R&D" is stored as "R&&D".
    button.setText(QString(label).replace(QStringLiteral("&"), QStringLiteral("&&")));
}

QString literalText(const QAbstractButton& button) { return button.text().replace(QStringLiteral("&&"), QStringLiteral("&")); }

DesignAccessibleElement::DesignAccessibleElement() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(designFactory); });
}

}  // namespace quillbox
