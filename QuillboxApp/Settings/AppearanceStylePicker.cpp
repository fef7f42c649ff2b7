/*
 * Draws the row of style tiles and reports which style the user asks for, without changing the
 * selection itself. show() compares its arguments with the last ones, rebuilds the tiles when they
 * differ and gives each one art from pillImage(), which renders a real pill view off screen once
 * and then answers from the process-wide cache. Clicks and arrow keys both end in onSelect_, and
 * the row changes only when the owner calls show() with the new selection. Until the first show()
 * there are no tiles and move() does nothing.
 */
#include "QuillboxApp/Settings/AppearanceStylePicker.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/DesignSymbols.hpp"
#include "QuillboxApp/Settings/SettingsRows.hpp"

namespace quillbox {

using namespace DesignPaletteNames;

namespace AppearanceStyleArt {

// Entries are never removed here, so the map is bounded by the combinations of style, readout
// colour and swatch. Being an unguarded static, it relies on the main thread rule.
std::map<std::string, QImage>& cache() {
    static std::map<std::string, QImage> renderings;
    return renderings;
}

std::optional<QRect> opaqueBounds(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    // The fixed 32-bit format lets the loop below read each row as QRgb, whatever format came in.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The bounds start inverted, so the first pixel that counts sets all four, and right still at
    // -1 means none was found.
    int left = pixels.width(), right = -1, top = pixels.height(), bottom = -1;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (qAlpha(row[x]) < 9) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    // The extra pixel keeps faint edges that fell under the alpha limit. In an image 100 wide,
    // content from 0 to 40 becomes 0 to 41, a width of 42, because the left side cannot go below
    // 0.
    const int x0 = std::max(left - 1, 0), x1 = std::min(right + 1, pixels.width() - 1);
    const int y0 = std::max(top - 1, 0), y1 = std::min(bottom + 1, pixels.height() - 1);
    return QRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

std::optional<QImage> pillImage(PillSkinKind skin, PillReadoutColour readout, PreviewWallpaper wallpaper,
                                const PreviewSkinFactory& makeSkin, const GlassPillEnvironment& glass) {
    const std::string key = AppearanceStyles::artKey(skin, readout, wallpaper);
    // A hit returns before makeSkin or glass is looked at. Failures below return without storing
    // anything, so the next call tries again.
    if (const auto hit = cache().find(key); hit != cache().end()) return hit->second;
    const double height = PillPreviewRules::unitHeight(skin) + 40;
    // The skin's clock and the time handed to renderSkinAtRest() are the same double, and sharing
    // ownership keeps it alive for as long as the view's closure does.
    auto still = std::make_shared<double>(0);
    Typography typography;
    PillSkinEnvironment environment{[still] { return *still; }, [] { return true; }, typography, [] { return 2.0; }};
    QImage rendering;
    try {
        // The holder must be declared before the view. The view is then destroyed first and
        // detaches from its parent; the other way round, the holder would delete its child and the
        // unique_ptr would delete it again.
        QWidget holder;
        std::unique_ptr<PillSkinView> view = makeSkin(skin, PillScale::standard, readout, {0, 0, 440, height},
                                                      wallpaper == PreviewWallpaper::dark, glass, environment);
        if (!view) return std::nullopt;
        view->setParent(&holder);
        placeSkinUnseen(*view, QRect(0, 0, 440, static_cast<int>(height)));
        rendering = renderSkinAtRest(*view, *still);
        if (rendering.isNull()) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto bounds = opaqueBounds(rendering);
    if (!bounds) return std::nullopt;
    QImage cropped = rendering.copy(*bounds);
    // The crop is measured in pixels, and the ratio of 2 makes its logical size half of that: 300
    // pixels wide counts as 150 points when the tile fits it.
    cropped.setDevicePixelRatio(2);
    cache()[key] = cropped;
    return cropped;
}

}  // namespace AppearanceStyleArt

AppearanceStyleTile::AppearanceStyleTile(AppearanceStyleTileModel model, std::function<void()> action,
                                         QWidget* parent)
    : QAbstractButton(parent), model_(model) {
    setObjectName(qtText(model_.identifier()));
    setAccessibleName(qtText(model_.accessibilityLabel()));
    setCheckable(true);
    setChecked(model_.selected);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The check state shows the selection only; a click asks the page.
    connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        // A checkable button has already flipped its own state when clicked fires. It is put back
        // before the action runs, so the tile shows the model's selection even if the page
        // declines the change.
        setChecked(model_.selected);
        action();
    });
}

void AppearanceStyleTile::setArt(std::optional<QImage> art, QImage swatch) {
    art_ = std::move(art);
    swatch_ = std::move(swatch);
    update();
}

void AppearanceStyleTile::paintEvent(QPaintEvent*) {
    const AppearanceSettings look = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The half-point inset centres the one-point hairline on whole pixels, and the extra point at
    // the bottom leaves room for the shadow, drawn one point lower.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 12, 12);
    painter.fillPath(shape.translated(0, 1), QColor(0, 0, 0, look.dark ? 77 : 13));
    painter.fillPath(shape, paletteSurface.resolve(look));
    painter.strokePath(shape, QPen(paletteHairline.resolve(look), 1));
    if (model_.selected) {
        QPainterPath inner;
        inner.addRoundedRect(frame.adjusted(0.75, 0.75, -0.75, -0.75), 11.25, 11.25);
        painter.strokePath(inner, QPen(palettePrimaryText.resolve(look), 1.5));
    }

    const QRectF artBox(frame.left() + 8, frame.top() + 8, frame.width() - 16, 70);
    QPainterPath artShape;
    artShape.addRoundedRect(artBox, 8, 8);
    // The clip keeps the swatch and art inside the rounded box; the restore below has to come
    // before the caption, which lies outside it.
    painter.save();
    painter.setClipPath(artShape);
    if (!swatch_.isNull()) painter.drawImage(artBox, swatch_);
    if (art_) {
        const QSizeF own = art_->deviceIndependentSize();
        const QSizeF room(std::min(artBox.width() - 20, own.width()), std::min(artBox.height() - 16, own.height()));
        // The room is never larger than the art, so the scale is at most 1 and small art is not
        // blown up. In a tile 120 wide the art box is 103 and the room 83, so art of 166 by 40 is
        // halved to 83 by 20.
        const double k = std::min(room.width() / own.width(), room.height() / own.height());
        const QSizeF shown = own * k;
        painter.drawImage(QRectF(artBox.center().x() - shown.width() / 2, artBox.center().y() - shown.height() / 2,
                                 shown.width(), shown.height()),
                          *art_);
    }
    painter.restore();

    const QFont font = DesignFont::sans(DesignFont::Weight::medium, 12.5);
    const QString name = qtText(styleName(model_.skin));
    const QColor ink = palettePrimaryText.resolve(look);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(name);
    // The checkmark's gap and width count towards the total, so name and mark are centred
    // together.
    const double total = textWidth + (model_.selected ? 6 + 10 : 0);
    const double captionTop = artBox.bottom() + 8;
    double x = frame.center().x() - total / 2;
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(x, captionTop, textWidth + 1, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (model_.selected)
        DesignSymbols::draw(painter, "checkmark", QRectF(x + textWidth + 6, captionTop + metrics.height() / 2 - 5, 10, 10),
                            ink, DesignFont::Weight::semibold);
}

AppearanceStylePicker::AppearanceStylePicker(Parts parts, std::function<void(PillSkinKind)> onSelect, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), onSelect_(std::move(onSelect)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new DesignEyebrow("Style"));
    row_ = new QWidget(this);
    row_->setObjectName("settings-pill-style");
    row_->setAccessibleName("Pill style");
    auto* line = new QHBoxLayout(row_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    column->addWidget(row_);
}

void AppearanceStylePicker::show(PillSkinKind selection, PillReadoutColour readout, PreviewWallpaper wallpaper) {
    const auto wanted = std::make_tuple(selection, readout, wallpaper);
    // Calling show() again with the same values costs nothing and keeps the existing tiles, along
    // with any keyboard focus they hold. The first call always builds, as shown_ starts empty.
    if (shown_ == wanted) return;
    shown_ = wanted;
    // onSelect_ runs inside a tile's click or key event, so a show() reached from there would
    // destroy the tile still handling it if this deleted at once. deleteLater() waits for the
    // event loop.
    for (AppearanceStyleTile* tile : tiles_) tile->deleteLater();
    tiles_.clear();
    auto* line = static_cast<QHBoxLayout*>(row_->layout());
    for (const AppearanceStyleTileModel& model : AppearanceStyles::tiles(selection)) {
        // Reports the tile's own style, not the drawn one, so a click on the Classic tile sends
        // classic even while it shows Glass.
        auto* tile = new AppearanceStyleTile(model, [this, skin = model.skin] { onSelect_(skin); }, row_);
        // Arrow keys reach the row while a tile has the focus.
        tile->installEventFilter(this);
        line->addWidget(tile, 1);
        const QSizeF art(tile->sizeHint().width() - 16, 70);
        // Uses the drawn style, so the Classic tile shows Glass art when that is selected. The
        // swatch is made for the hinted width and painted to fill the real box.
        tile->setArt(AppearanceStyleArt::pillImage(model.drawn, readout, wallpaper, parts_.makeSkin, parts_.glass),
                     previewSwatchImage(wallpaper == PreviewWallpaper::dark, art.width(), art.height(), 2));
        tiles_.push_back(tile);
    }
}

void AppearanceStylePicker::move(int step) {
    if (!shown_) return;
    // Steps from the selection last shown, not from the focused tile. At either end there is no
    // target and onSelect_ is not called.
    if (const auto target = AppearanceStyles::moved(std::get<0>(*shown_), step)) onSelect_(*target);
}

bool AppearanceStylePicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            move(key == Qt::Key_Left ? -1 : +1);
            // Swallowed even at the ends of the row. Otherwise QAbstractButton would handle the
            // arrow itself and move the focus between the tiles.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Covers arrow keys that reach the picker itself; those sent to a tile are stopped by the filter,
// so a press moves only once.
void AppearanceStylePicker::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        move(event->key() == Qt::Key_Left ? -1 : +1);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace quillbox
