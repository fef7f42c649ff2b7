#include "QuillboxApp/Design/DesignEnvironment.hpp"

#include <QPointer>
#include <QVariant>

#include "Support/Async/Executor.hpp"

namespace quillbox::DesignEnvironment {

namespace {

constexpr const char* appearanceKey = "quillbox.environment.appearance";
constexpr const char* formScrollsKey = "quillbox.environment.settingsFormScrolls";
constexpr const char* watchName = "quillbox.environment.appearanceWatch";

// The value of `key` on the nearest widget at or above `widget` that has it.
QVariant inherited(const QWidget& widget, const char* key) {
    for (const QWidget* at = &widget; at != nullptr; at = at->parentWidget()) {
        const QVariant value = at->property(key);
        if (value.isValid()) return value;
    }
    return {};
}

// Keeps the repaint observation of an environment root alive with the root.
class AppearanceWatch final : public QObject {
public:
    AppearanceWatch(QWidget& root, Appearance& appearance) : QObject(&root) {
        setObjectName(watchName);
        changes_ = appearance.observe(MainQueue::shared(), [guarded = QPointer<QWidget>(&root)](const AppearanceSettings&) {
            if (!guarded) return;
            guarded->update();
            for (QWidget* child : guarded->findChildren<QWidget*>()) child->update();
        });
    }

private:
    Observation changes_;
};

}  // namespace

void setAppearance(QWidget& root, Appearance& appearance) {
    // The class has no meta-object of its own, so it is found by its name.
    for (QObject* old : root.findChildren<QObject*>(watchName, Qt::FindDirectChildrenOnly)) delete old;
    root.setProperty(appearanceKey, QVariant::fromValue(static_cast<void*>(&appearance)));
    new AppearanceWatch(root, appearance);
    root.update();
}

Appearance* appearance(const QWidget& widget) {
    return static_cast<Appearance*>(inherited(widget, appearanceKey).value<void*>());
}

AppearanceSettings settings(const QWidget& widget) {
    const Appearance* found = appearance(widget);
    return found != nullptr ? found->current() : AppearanceSettings{};
}

bool reduceMotion(const QWidget& widget) { return settings(widget).reduceMotion; }

void setSettingsFormScrolls(QWidget& widget, bool scrolls) { widget.setProperty(formScrollsKey, scrolls); }

bool settingsFormScrolls(const QWidget& widget) {
    const QVariant value = inherited(widget, formScrollsKey);
    return value.isValid() ? value.toBool() : true;
}

}  // namespace quillbox::DesignEnvironment
