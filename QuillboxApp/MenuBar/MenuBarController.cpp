#include "QuillboxApp/MenuBar/MenuBarController.hpp"

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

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

QColor tintFor(const AppearanceSettings& settings) { return DesignPalette::textPrimary.resolve(settings); }

}  // namespace

std::filesystem::path MenuBarController::bundledGlyphFolder() {
    return applicationResources() / "MenuBar";
}

std::map<std::string, QIcon> MenuBarController::loadGlyphs(const std::filesystem::path& folder, const QColor& tint) {
    std::map<std::string, QIcon> table;
    for (const char* name : statusGlyphNames) {
        const std::string stem = std::string("glyph-") + name;
        auto one = tinted(folder / (stem + ".png"), QSize(16, 15), tint);
        auto two = tinted(folder / (stem + "@2x.png"), QSize(32, 30), tint);
        if (!one || !two) continue;
        QIcon icon;
        icon.addPixmap(*one);
        icon.addPixmap(*two);
        table.emplace(name, std::move(icon));
    }
    return table;
}

MenuBarController::MenuBarController(Parts parts) : parts_(std::move(parts)) {
    const AppearanceSettings settings = parts_.appearance.current();
    reduceMotion_ = settings.reduceMotion;
    dark_ = settings.dark;
    images_ = loadGlyphs(parts_.glyphFolder, tintFor(settings));
    qmenu_ = std::make_unique<QMenu>();
    adapter_ = std::make_unique<QtMenu>(daily_.menu, *qmenu_);
    daily_.onRebuilt = [this] {
        if (adapter_) adapter_->sync();
    };
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<QSystemTrayIcon>();
        tray_->setToolTip("Quillbox");
        tray_->setContextMenu(qmenu_.get());
    } else {
        appLog()->warn("status menu cannot show: no system tray on this desktop");
    }
    appearanceObservation_ = parts_.appearance.observe(
        parts_.main, [this](const AppearanceSettings& changed) { appearanceChanged(changed); });
    level_ = 0;
    icon_ = StatusIcon::idle;
    applyGlyph();
    if (tray_) tray_->show();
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

void MenuBarController::applyGlyph() {
    const bool still = reduceMotion_ || isPinned;
    const std::string name = StatusGlyphGate::glyphName(still, icon_, level_);
    const auto image = images_.find(name);
    if (!gate_.admit(name, icon_, parts_.now(), image != images_.end())) return;
    if (tray_) tray_->setIcon(image->second);
}

void MenuBarController::appearanceChanged(const AppearanceSettings& settings) {
    reduceMotion_ = settings.reduceMotion;
    if (settings.dark != dark_) {
        dark_ = settings.dark;
        images_ = loadGlyphs(parts_.glyphFolder, tintFor(settings));
        if (gate_.file) {
            const auto image = images_.find(*gate_.file);
            if (tray_ && image != images_.end()) tray_->setIcon(image->second);
        }
    }
    applyGlyph();
}

}  // namespace quillbox
