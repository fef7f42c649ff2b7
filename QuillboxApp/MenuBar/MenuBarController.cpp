#include "QuillboxApp/MenuBar/MenuBarController.hpp"

#include <QCursor>
#include <QDBusConnection>
#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/MenuBar/DBusMenuExport.hpp"
#include "QuillboxApp/MenuBar/QtMenu.hpp"
#include "QuillboxApp/MenuBar/StatusNotifierItem.hpp"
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
    if (StatusNotifierItem::watcherRuns(QDBusConnection::sessionBus())) {
        menuExport_ = std::make_unique<DBusMenuExport>(daily_.menu, QDBusConnection::sessionBus(), "/MenuBar");
        statusItem_ = std::make_unique<StatusNotifierItem>(
            QDBusConnection::sessionBus(),
            StatusNotifierItem::Parts{
                .id = "quillbox",
                .title = "Quillbox",
                .menuPath = menuExport_->path(),
                .iconThemePath = QString::fromStdString(parts_.iconThemeFolder.string()),
                .activate = [this](int, int) { popUpMenu(); },
                .contextMenu = [this](int, int) { popUpMenu(); },
            });
        if (!menuExport_->registered() || !statusItem_->served()) {
            appLog()->warn("status item cannot be served on the session bus");
            statusItem_.reset();
            menuExport_.reset();
        } else {
            kind_ = Tray::statusNotifier;
            statusItem_->setToolTip("Quillbox");
        }
    }
    daily_.onRebuilt = [this] {
        if (adapter_) adapter_->sync();
        if (menuExport_) menuExport_->layoutChanged();
    };
    if (!statusItem_ && QSystemTrayIcon::isSystemTrayAvailable()) {
        kind_ = Tray::x11;
        tray_ = std::make_unique<QSystemTrayIcon>();
        tray_->setToolTip("Quillbox");
        tray_->setContextMenu(qmenu_.get());
        // A click on the glyph opens the same menu.
        QObject::connect(tray_.get(), &QSystemTrayIcon::activated, qmenu_.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger) popUpMenu();
                         });
        QObject::connect(qmenu_.get(), &QMenu::aboutToShow, qmenu_.get(), [this] { probeTrayBackground(); });
    } else if (!statusItem_) {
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
        // The X11 tray places the glyph a moment after it is shown.
        QTimer::singleShot(1000, qmenu_.get(), [this] { probeTrayBackground(); });
    }
}

MenuBarController::~MenuBarController() {
    daily_.onRebuilt = nullptr;
    statusItem_.reset();
    menuExport_.reset();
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
    showIcon(image->second);
}

void MenuBarController::showIcon(const QIcon& icon) {
    if (tray_) tray_->setIcon(icon);
    if (statusItem_) statusItem_->setIcon(icon);
}

void MenuBarController::reloadGlyphs() {
    images_ = loadGlyphs(parts_.glyphFolder, glyphTint(kind_, trayDark_, settings_));
    if (!gate_.file) return;
    const auto image = images_.find(*gate_.file);
    if (image != images_.end()) showIcon(image->second);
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
