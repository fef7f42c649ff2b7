#include "QuillboxApp/MenuBar/MenuBarController.hpp"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QMenu>
#include <QMetaClassInfo>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/MenuBar/QtMenu.hpp"
#include "QuillboxApp/Support/AppLog.hpp"
#include "QuillboxApp/Support/ResourceFolder.hpp"

namespace quillbox {

namespace {

std::optional<QPixmap> tinted(const std::filesystem::path& file, const QSize& size, const QColor& tint) {
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
    QImage image;
    if (!image.loadFromData(input.read(1 << 20), "PNG") || image.size() != size) return std::nullopt;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    painter.end();
    return QPixmap::fromImage(image);
}

// A glyph's pixmaps under the name of its symbolic icon: a StatusNotifier
// host gets both, the name first; everything else draws the pixmaps.
class NamedGlyph final : public QIconEngine {
public:
    NamedGlyph(QString name, QIcon pixmaps) : name_(std::move(name)), pixmaps_(std::move(pixmaps)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        pixmaps_.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pixmaps_.pixmap(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return pixmaps_.availableSizes(mode, state);
    }
    QString iconName() override { return name_; }
    QString key() const override { return QStringLiteral("QuillboxNamedGlyph"); }
    QIconEngine* clone() const override { return new NamedGlyph(name_, pixmaps_); }

private:
    QString name_;
    QIcon pixmaps_;
};

// The adaptor of Qt's StatusNotifierItem for this process, or null when Qt
// shows no such item (no host on the session bus). Qt serves each item on a
// connection of its own named "org.kde.StatusNotifierItem-<pid>-<count>".
QObject* statusNotifierAdaptor() {
    const qint64 pid = QCoreApplication::applicationPid();
    for (int count = 1; count <= 8; ++count) {
        const QDBusConnection connection(QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(pid).arg(count));
        if (!connection.isConnected()) continue;
        QObject* item = connection.objectRegisteredAt(QStringLiteral("/StatusNotifierItem"));
        if (!item) continue;
        for (QObject* child : item->children()) {
            auto* adaptor = qobject_cast<QDBusAbstractAdaptor*>(child);
            if (!adaptor) continue;
            const QMetaObject* meta = adaptor->metaObject();
            const int info = meta->indexOfClassInfo("D-Bus Interface");
            if (info >= 0 && qstrcmp(meta->classInfo(info).value(), "org.kde.StatusNotifierItem") == 0) return adaptor;
        }
    }
    return nullptr;
}

// Perceived lightness of a pixel, 0 to 1.
double luminance(QRgb pixel) { return (0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel)) / 255.0; }

}  // namespace

std::filesystem::path MenuBarController::bundledGlyphFolder() {
    return applicationResources() / "MenuBar";
}

std::filesystem::path MenuBarController::bundledIconThemeFolder() {
    // A build tree keeps the icons with the resources; an installed program
    // finds them in the icon theme beside its data (share/icons).
    const auto resources = applicationResources();
    std::error_code error;
    if (std::filesystem::is_directory(resources / "icons", error)) return resources / "icons";
    return resources.parent_path().parent_path() / "icons";
}

std::string MenuBarController::symbolicIconName(const std::string& glyph) { return "quillbox-" + glyph + "-symbolic"; }

std::map<std::string, QIcon> MenuBarController::loadGlyphs(const std::filesystem::path& folder, const QColor& tint) {
    std::map<std::string, QIcon> table;
    for (const char* name : statusGlyphNames) {
        const std::string stem = std::string("glyph-") + name;
        auto one = tinted(folder / (stem + ".png"), QSize(16, 15), tint);
        auto two = tinted(folder / (stem + "@2x.png"), QSize(32, 30), tint);
        if (!one || !two) continue;
        QIcon pixmaps;
        pixmaps.addPixmap(*one);
        pixmaps.addPixmap(*two);
        table.emplace(name, QIcon(new NamedGlyph(QString::fromStdString(symbolicIconName(name)), pixmaps)));
    }
    return table;
}

QColor MenuBarController::glyphTint(Tray tray, std::optional<bool> trayDark, const AppearanceSettings& settings) {
    if (tray == Tray::statusNotifier) return QColor(0x80, 0x80, 0x80);
    AppearanceSettings behind = settings;
    if (trayDark) behind.dark = *trayDark;
    return DesignPalette::textPrimary.resolve(behind);
}

std::optional<bool> MenuBarController::darkAround(const QImage& grab, const QRect& inner) {
    double sum = 0;
    long count = 0;
    for (int y = 0; y < grab.height(); ++y) {
        for (int x = 0; x < grab.width(); ++x) {
            if (inner.contains(x, y)) continue;
            sum += luminance(grab.pixel(x, y));
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count) < 0.5;
}

MenuBarController::MenuBarController(Parts parts) : parts_(std::move(parts)) {
    settings_ = parts_.appearance.current();
    reduceMotion_ = settings_.reduceMotion;
    qmenu_ = std::make_unique<StatusQMenu>();
    adapter_ = std::make_unique<QtMenu>(daily_.menu, *qmenu_, true);
    daily_.onRebuilt = [this] {
        if (adapter_) adapter_->sync();
    };
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<QSystemTrayIcon>();
        tray_->setToolTip("Quillbox");
        tray_->setContextMenu(qmenu_.get());
        // A click on the glyph (a host's Activate) opens the same menu.
        QObject::connect(tray_.get(), &QSystemTrayIcon::activated, qmenu_.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger) popUpMenu();
                         });
        QObject::connect(qmenu_.get(), &QMenu::aboutToShow, qmenu_.get(), [this] { probeTrayBackground(); });
    } else {
        appLog()->warn("status menu cannot show: no system tray on this desktop");
    }
    appearanceObservation_ = parts_.appearance.observe(
        parts_.main, [this](const AppearanceSettings& changed) { appearanceChanged(changed); });
    level_ = 0;
    icon_ = StatusIcon::idle;
    reloadGlyphs();
    applyGlyph();
    if (tray_) {
        tray_->show();
        exportIconThemePath();
        // The X11 tray places the glyph a moment after it is shown.
        if (kind_ == Tray::x11) QTimer::singleShot(1000, qmenu_.get(), [this] { probeTrayBackground(); });
    }
}

MenuBarController::~MenuBarController() {
    daily_.onRebuilt = nullptr;
    tray_.reset();
    adapter_.reset();
}

void MenuBarController::add(std::shared_ptr<MenuSection> section, bool startsGroup, bool isFooter) {
    daily_.add(std::move(section), startsGroup, isFooter);
}

void MenuBarController::refresh() { daily_.refreshSections(); }

void MenuBarController::setIcon(StatusIcon icon) {
    if (icon != StatusIcon::recording) level_ = 0;
    icon_ = icon;
    applyGlyph();
}

void MenuBarController::setLevel(float level) {
    level_ = level;
    if (icon_ == StatusIcon::recording && !isPinned) applyGlyph();
}

void MenuBarController::setHandsFree(bool handsFree) { daily_.setHandsFree(handsFree); }

void MenuBarController::popUpMenu() {
    if (qmenu_->isVisible()) return;
    qmenu_->popup(QCursor::pos());
}

void MenuBarController::applyGlyph() {
    const bool still = reduceMotion_ || isPinned;
    const std::string name = StatusGlyphGate::glyphName(still, icon_, level_);
    const auto image = images_.find(name);
    if (!gate_.admit(name, icon_, parts_.now(), image != images_.end())) return;
    if (tray_) tray_->setIcon(image->second);
}

void MenuBarController::reloadGlyphs() {
    images_ = loadGlyphs(parts_.glyphFolder, glyphTint(kind_, trayDark_, settings_));
    if (!gate_.file) return;
    const auto image = images_.find(*gate_.file);
    if (tray_ && image != images_.end()) tray_->setIcon(image->second);
}

void MenuBarController::exportIconThemePath() {
    QObject* adaptor = statusNotifierAdaptor();
    kind_ = adaptor ? Tray::statusNotifier : Tray::x11;
    if (!adaptor) {
        reloadGlyphs();
        return;
    }
    // Qt's item lists IconThemePath but has no value for it; its adaptor
    // answers a property read from the object's properties, so one of ours
    // fills it in. A host that reads every property at once does not see it
    // and finds the icons where they are installed.
    adaptor->setProperty("IconThemePath", QString::fromStdString(parts_.iconThemeFolder.string()));
    reloadGlyphs();
}

void MenuBarController::probeTrayBackground() {
    if (!tray_ || kind_ != Tray::x11) return;
    const QRect place = tray_->geometry();
    QScreen* screen = QGuiApplication::screenAt(place.center());
    if (!place.isValid() || !screen) return;
    const QRect around = place.adjusted(-2, -2, 2, 2);
    const QImage grab = screen->grabWindow(0, around.x() - screen->geometry().x(), around.y() - screen->geometry().y(),
                                           around.width(), around.height())
                            .toImage();
    const auto dark = darkAround(grab, QRect(2, 2, place.width(), place.height()));
    if (!dark || dark == trayDark_) return;
    trayDark_ = dark;
    reloadGlyphs();
}

void MenuBarController::appearanceChanged(const AppearanceSettings& settings) {
    reduceMotion_ = settings.reduceMotion;
    if (settings.dark != settings_.dark) {
        settings_ = settings;
        reloadGlyphs();
    }
    settings_ = settings;
    applyGlyph();
}

}  // namespace quillbox
