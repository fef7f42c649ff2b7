#include "QuillboxApp/MenuBar/QtMenu.hpp"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

namespace quillbox {

namespace {

// Child menus of one filling; replaced (later) by the next filling.
constexpr const char* childMenuProperty = "quillboxChildMenu";

void connectOpening(QMenu& target, const std::shared_ptr<Menu>& menu) {
    std::weak_ptr<Menu> weak = menu;
    QObject::connect(&target, &QMenu::aboutToShow, &target, [weak, &target] {
        auto held = weak.lock();
        if (!held) return;
        if (held->needsUpdate) held->needsUpdate();
        QtMenu::fill(target, held);
    });
}

// Watches the key presses of the application's windows for the Ctrl keys of
// the menu's top level; the item of a key runs when it is shown and enabled,
// and the press goes no further.
class ApplicationKeys final : public QObject {
public:
    explicit ApplicationKeys(std::weak_ptr<Menu> menu) : menu_(std::move(menu)) { qApp->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !QApplication::activeWindow())
            return false;
        const auto* press = static_cast<QKeyEvent*>(event);
        if (press->modifiers() != Qt::ControlModifier || press->isAutoRepeat()) return false;
        const auto menu = menu_.lock();
        if (!menu) return false;
        const QKeySequence pressed(press->keyCombination());
        for (const std::shared_ptr<MenuItem>& item : menu->items) {
            if (item->hidden || item->separator || item->submenu || !item->enabled) continue;
            if (item->keyEquivalent.empty() || item->modifiers != KeyModifier::command) continue;
            if (QKeySequence(QString::fromStdString(item->shortcutText()), QKeySequence::PortableText) != pressed)
                continue;
            item->perform();
            return true;
        }
        return false;
    }

private:
    std::weak_ptr<Menu> menu_;
};

}  // namespace

QtMenu::QtMenu(std::shared_ptr<Menu> menu, QMenu& target, bool applicationKeys)
    : menu_(std::move(menu)), target_(target) {
    target_.setToolTipsVisible(true);
    connectOpening(target_, menu_);
    if (applicationKeys) keys_ = std::make_unique<ApplicationKeys>(menu_);
    sync();
}

QtMenu::~QtMenu() = default;

void QtMenu::sync() { fill(target_, menu_); }

QString QtMenu::actionText(const MenuItem& item) {
    QString text = QString::fromStdString(item.title);
    text.replace("&", "&&");
    const std::string shortcut = item.shortcutText();
    if (!shortcut.empty()) text += "\t" + QString::fromStdString(shortcut);
    return text;
}

void QtMenu::fill(QMenu& target, const std::shared_ptr<Menu>& menu) {
    for (QAction* action : target.actions()) {
        target.removeAction(action);
        if (action->parent() == &target) action->deleteLater();
    }
    for (QObject* child : target.children()) {
        if (child->property(childMenuProperty).toBool()) child->deleteLater();
    }
    target.setTitle(QString::fromStdString(menu->title));
    for (const std::shared_ptr<MenuItem>& item : menu->items) {
        if (item->hidden) continue;
        if (item->separator) {
            target.addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (item->submenu) {
            auto* child = new QMenu(&target);
            child->setProperty(childMenuProperty, true);
            child->setToolTipsVisible(true);
            fill(*child, item->submenu);
            connectOpening(*child, item->submenu);
            QPointer<QMenu> guarded(child);
            std::weak_ptr<Menu> weakSubmenu = item->submenu;
            item->submenu->onChanged = [guarded, weakSubmenu] {
                auto held = weakSubmenu.lock();
                if (guarded && held) fill(*guarded, held);
            };
            action = child->menuAction();
            action->setText(actionText(*item));
            target.addAction(action);
        } else {
            action = new QAction(actionText(*item), &target);
            target.addAction(action);
            QObject::connect(action, &QAction::triggered, action, [item] { item->perform(); });
        }
        action->setEnabled(item->enabled);
        if (!item->toolTip.empty()) action->setToolTip(QString::fromStdString(item->toolTip));
    }
}

}  // namespace quillbox
