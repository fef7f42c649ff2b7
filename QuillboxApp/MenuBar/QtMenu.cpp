#include "QuillboxApp/MenuBar/QtMenu.hpp"

#include <cctype>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QStyleOptionMenuItem>

namespace quillbox {

namespace {

// Child menus of one filling; replaced (later) by the next filling.
constexpr const char* childMenuProperty = "quillboxChildMenu";
// The item's own name of its shortcut, on its action.
constexpr const char* shortcutTextProperty = "quillboxShortcutText";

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
            if (QtMenu::keySequence(*item) != pressed) continue;
            item->perform();
            return true;
        }
        return false;
    }

private:
    std::weak_ptr<Menu> menu_;
};

}  // namespace

void StatusQMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    const QString named = action ? action->property(shortcutTextProperty).toString() : QString();
    const qsizetype tab = option->text.indexOf(u'\t');
    if (!named.isEmpty() && tab >= 0) option->text = option->text.left(tab + 1) + named;
}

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
    return text;
}

QKeySequence QtMenu::keySequence(const MenuItem& item) {
    if (item.keyEquivalent.size() != 1) return {};
    const auto key = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(item.keyEquivalent[0])));
    if (key < 0x20 || key > 0x7e) return {};
    Qt::KeyboardModifiers modifiers;
    if (item.modifiers & KeyModifier::command) modifiers |= Qt::ControlModifier;
    if (item.modifiers & KeyModifier::control) modifiers |= Qt::MetaModifier;
    if (item.modifiers & KeyModifier::option) modifiers |= Qt::AltModifier;
    if (item.modifiers & KeyModifier::shift) modifiers |= Qt::ShiftModifier;
    // Printable ASCII keys have their character as their Qt key code.
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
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
            auto* child = new StatusQMenu(&target);
            child->setProperty(childMenuProperty, true);
            child->setToolTipsVisible(true);
            fill(*child, item->submenu);
            connectOpening(*child, item->submenu);
            QPointer<QMenu> guarded(child);
            std::weak_ptr<Menu> weakSubmenu = item->submenu;
            item->submenu->onChanged["qmenu"] = [guarded, weakSubmenu] {
                auto held = weakSubmenu.lock();
                if (guarded && held) fill(*guarded, held);
            };
            action = child->menuAction();
            action->setText(actionText(*item));
            target.addAction(action);
        } else {
            action = new QAction(actionText(*item), &target);
            // The shortcut goes beside the title, where the QMenu and a
            // panel drawing the exported menu both align it in a column of
            // its own. It only labels the item: the keys themselves are the
            // desktop-wide shortcuts and the application keys above.
            action->setShortcut(keySequence(*item));
            action->setShortcutContext(Qt::WidgetShortcut);
            action->setProperty(shortcutTextProperty, QString::fromStdString(item->shortcutText()));
            target.addAction(action);
            QObject::connect(action, &QAction::triggered, action, [item] { item->perform(); });
        }
        action->setEnabled(item->enabled);
        if (!item->toolTip.empty()) action->setToolTip(QString::fromStdString(item->toolTip));
    }
}

}  // namespace quillbox
