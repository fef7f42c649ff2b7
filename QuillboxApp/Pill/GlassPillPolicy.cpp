/*
 * Chooses between a solid body, clear glass and smoked glass, and measures the brightness behind
 * that choice. sampleWallpaper loads a small thumbnail, crops the part under the pill, shrinks it
 * to 24 by 8 pixels and passes them to measure; decide compares the resulting mean with
 * clearThreshold. No function keeps state between calls, so sampling can run on the cache's
 * worker.
 */
#include "QuillboxApp/Pill/GlassPillPolicy.hpp"

#include <algorithm>
#include <cmath>

#include <QImageReader>
#include <QPainter>

namespace quillbox::GlassPillPolicy {

namespace {

// Undoes the sRGB curve so that averages are taken in linear light: 255 gives 1, while 128 gives
// about 0.216.
double linear(std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

// The order sets the reported reason: with no material and reduced transparency together,
// materialUnavailable wins. A luminance equal to the threshold counts as clear.
Decision decide(bool materialAvailable, bool reduceTransparency, const std::optional<Backdrop>& backdrop) {
    if (!materialAvailable) return Solid{Fallback::materialUnavailable};
    if (reduceTransparency) return Solid{Fallback::reduceTransparency};
    if (backdrop && backdrop->luminance >= clearThreshold) return Glass{Variant::clear};
    return Glass{Variant::smoked};
}

// Alpha is ignored and trailing bytes short of a pixel are dropped. One black and one white pixel
// give mean 0.5 and deviation 0.5.
std::optional<Backdrop> measure(std::span<const std::uint8_t> rgba) {
    if (rgba.size() < 4) return std::nullopt;
    const std::size_t n = rgba.size() / 4;
    double sum = 0;
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double l = 0.2126 * linear(rgba[4 * i]) + 0.7152 * linear(rgba[4 * i + 1]) +
                         0.0722 * linear(rgba[4 * i + 2]);
        values[i] = l;
        sum += l;
    }
    const double mean = sum / static_cast<double>(n);
    double squares = 0;
    for (double l : values) squares += (l - mean) * (l - mean);
    return Backdrop{mean, std::sqrt(squares / static_cast<double>(n))};
}

PixelRect cropRect(int imageWidth, int imageHeight, const PillRect& screen, const PillRect& pill) {
    const double w = imageWidth, h = imageHeight;
    const PixelRect whole{0, 0, w, h};
    // The larger ratio makes the picture fill the screen, centred, with the excess cut off. A
    // 96x60 picture on a 1920x1080 screen gets s = 20 and overhangs 60 points at top and bottom; a
    // pill at x 860, y 40, sized 200x40, maps to {43, 53, 10, 2}.
    const double s = std::max(screen.width / w, screen.height / h);
    if (!(s > 0) || !std::isfinite(s)) return whole;
    const double x = (pill.minX() - screen.minX() - (screen.width - w * s) / 2) / s;
    const double y = (screen.maxY() - pill.maxY() - (screen.height - h * s) / 2) / s;
    const double x0 = std::max(x, 0.0), y0 = std::max(y, 0.0);
    const double x1 = std::min(x + pill.width / s, w), y1 = std::min(y + pill.height / s, h);
    // Less than one pixel of overlap falls back to the whole picture; the negated tests catch NaN
    // too.
    if (!(x1 - x0 >= 1) || !(y1 - y0 >= 1)) return whole;
    const double ix0 = std::floor(x0), iy0 = std::floor(y0);
    const double ix1 = std::min(std::ceil(x1), w), iy1 = std::min(std::ceil(y1), h);
    return {ix0, iy0, ix1 - ix0, iy1 - iy0};
}

std::optional<QImage> thumbnail(const std::string& path, int maxPixelSize) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Scaling in the reader avoids a full-size image. expandedTo keeps a side from reaching 0:
    // 5000x10 would become 96x0.
    if (size.isValid() && (size.width() > maxPixelSize || size.height() > maxPixelSize)) {
        // The orientation tag may swap the sides; the bound is on the longest one either way.
        reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio).expandedTo({1, 1}));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Covers readers that could not tell the size beforehand.
    if (image.width() > maxPixelSize || image.height() > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<Backdrop> sampleWallpaper(const std::string& path, const PillRect& screenFrame, const PillRect& pillRect) {
    const std::optional<QImage> picture = thumbnail(path, 96);
    if (!picture || picture->width() < 1 || picture->height() < 1) return std::nullopt;
    const PixelRect crop = cropRect(picture->width(), picture->height(), screenFrame, pillRect);
    const QImage piece = picture->copy(QRect(static_cast<int>(crop.x), static_cast<int>(crop.y),
                                             static_cast<int>(crop.width), static_cast<int>(crop.height)));
    if (piece.isNull()) return std::nullopt;
    QImage sample(24, 8, QImage::Format_RGBA8888_Premultiplied);
    sample.fill(Qt::transparent);
    {
        // The inner scope ends painting before the pixels are read.
        QPainter painter(&sample);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, 24, 8), piece);
    }
    // Rows of 24 four-byte pixels need no padding, so the buffer is exactly 192 pixels.
    return measure(std::span<const std::uint8_t>(sample.constBits(), static_cast<std::size_t>(sample.sizeInBytes())));
}

bool isBuiltInDefaultPicture(const std::string&) { return false; }

}  // namespace quillbox::GlassPillPolicy
