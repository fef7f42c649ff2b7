/*
 * Pixels are kept as packed rows of four bytes, and the card's picture is built up by layering
 * onto them. Images come in through fromQImage, go onto a canvas through draw, fill and
 * drawNineSlice, and leave through makeImage as a copy that later drawing cannot alter. Those
 * three drawing methods all end in blend, which drops pixels outside the canvas, so callers may
 * pass positions that hang over an edge. tinted writes its bytes directly, because it replaces
 * colour instead of layering it.
 */
#include "QuillboxApp/Cards/HiFiCanvas.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "QuillboxApp/Pill/HiFiPillAssets.hpp"

namespace quillbox {

namespace {

// Limit for each side, tested on the 64-bit sizes before they are narrowed to int. A canvas at the
// limit takes 16384 * 16384 * 4 bytes, which is 1 GiB.
constexpr std::int64_t kMostPixels = 16384;

// Clamps before rounding to nearest: 0.5 gives 127.5 and so 128, and 1.2 gives 255 instead of
// spilling past eight bits.
std::uint32_t byte(double component) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(component, 0.0, 1.0) * 255.0));
}

}  // namespace

// The alpha is 1 whatever the text held, so a colour from here covers fully when filled.
HiFiColor hifiCardColor(std::string_view text) {
    const QColor color = hifiColor(text);
    return {color.redF(), color.greenF(), color.blueF(), 1};
}

// The buffer must hold width * height * 4 bytes with no padding; row() and pixel() compute offsets
// from the width without checking its length.
HiFiImage::HiFiImage(int width, int height, std::vector<std::uint8_t> premultipliedRgba)
    : width_(width), height_(height),
      pixels_(std::make_shared<const std::vector<std::uint8_t>>(std::move(premultipliedRgba))) {}

std::uint32_t HiFiImage::pixel(int x, int y) const {
    // This test also covers the null image, which has no buffer at all: with a width of 0 every x
    // is rejected before row() would dereference the empty pointer.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 4;
    // Red goes into the top byte and alpha into the lowest, so an opaque pure red reads as
    // 0xFF0000FF.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::optional<HiFiImage> HiFiImage::cropped(int x, int y, int w, int h) const {
    // Clipping shrinks the result instead of padding it: x = -2 with w = 5 keeps columns 0 to 2,
    // an image 3 wide.
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + w, width_), bottom = std::min(y + h, height_);
    if (right <= left || bottom <= top) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(right - left) * (bottom - top) * 4);
    for (int yy = top; yy < bottom; ++yy) {
        const std::uint8_t* from = row(yy) + static_cast<std::size_t>(left) * 4;
        out.insert(out.end(), from, from + static_cast<std::size_t>(right - left) * 4);
    }
    return HiFiImage(right - left, bottom - top, std::move(out));
}

HiFiImage HiFiImage::fromQImage(const QImage& image) {
    if (image.isNull()) return {};
    // Converting first fixes both the byte order and the premultiplied alpha, so the bytes can be
    // copied as they are.
    const QImage converted = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(converted.width()) * converted.height() * 4);
    for (int y = 0; y < converted.height(); ++y) {
        // Goes line by line and takes exactly width * 4 bytes, so any padding at the end of a
        // QImage line stays out of the packed buffer.
        const uchar* line = converted.constScanLine(y);
        pixels.insert(pixels.end(), line, line + static_cast<std::size_t>(converted.width()) * 4);
    }
    return HiFiImage(converted.width(), converted.height(), std::move(pixels));
}

QImage HiFiImage::toQImage() const {
    if (isNull()) return {};
    QImage image(width_, height_, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height_; ++y)
        std::copy(row(y), row(y) + static_cast<std::size_t>(width_) * 4, image.scanLine(y));
    return image;
}

std::optional<HiFiCanvas> HiFiCanvas::make(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1 || width > kMostPixels || height > kMostPixels) return std::nullopt;
    return HiFiCanvas(static_cast<int>(width), static_cast<int>(height));
}

HiFiCanvas::HiFiCanvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4, 0) {}

// The components must already be multiplied by a, each in 0 to 255.
void HiFiCanvas::blend(int x, int y, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || a == 0) return;
    std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
    if (a == 255) {
        p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(b);
        p[3] = 255;
        return;
    }
    // The source is added whole because it is premultiplied; only the destination is scaled, by
    // 255 - a, with 127 added to round. Half-covering white over white, 128 at alpha 128, gives
    // 128 + (255 * 127 + 127) / 255 = 128 + 127 = 255. The min stops a component larger than its
    // alpha from wrapping round to a dark value.
    const std::uint32_t keep = 255 - a;
    const auto over = [keep](std::uint32_t source, std::uint8_t destination) {
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, source + (destination * keep + 127) / 255));
    };
    p[0] = over(r, p[0]), p[1] = over(g, p[1]), p[2] = over(b, p[2]), p[3] = over(a, p[3]);
}

void HiFiCanvas::draw(const HiFiImage& image, std::int64_t x, std::int64_t y) {
    // Images wholly off the canvas stop here, so a far-off 64-bit position never reaches the casts
    // to int below. Partial overlaps go on, and blend drops what lies outside.
    if (image.isNull() || x >= width_ || y >= height_ || x + image.width() <= 0 || y + image.height() <= 0) return;
    for (int sy = 0; sy < image.height(); ++sy) {
        const std::uint8_t* p = image.row(sy);
        for (int sx = 0; sx < image.width(); ++sx, p += 4)
            blend(static_cast<int>(x + sx), static_cast<int>(y + sy), p[0], p[1], p[2], p[3]);
    }
}

void HiFiCanvas::draw(const std::optional<QImage>& image, std::int64_t x, std::int64_t y) {
    if (image) draw(HiFiImage::fromQImage(*image), x, y);
}

void HiFiCanvas::fill(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, const HiFiColor& color) {
    if (width < 1 || height < 1) return;
    // HiFiColor is not premultiplied but blend expects it, so each component is multiplied by the
    // alpha before rounding: red 1 at alpha 0.5 becomes 128 with alpha 128.
    const std::uint32_t a = byte(color.a);
    const std::uint32_t r = byte(color.r * color.a), g = byte(color.g * color.a), b = byte(color.b * color.a);
    // Clipped once here, so the loops visit only pixels on the canvas: x = -3 with a width of 5
    // fills columns 0 and 1.
    const std::int64_t left = std::max<std::int64_t>(x, 0), top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(x + width, width_), bottom = std::min<std::int64_t>(y + height, height_);
    for (std::int64_t yy = top; yy < bottom; ++yy)
        for (std::int64_t xx = left; xx < right; ++xx) blend(static_cast<int>(xx), static_cast<int>(yy), r, g, b, a);
}

// Corners keep their size, while the edges and the centre are repeated, never stretched. When w is
// less than left plus right, the middle column is skipped and the side columns overlap.
void HiFiCanvas::drawNineSlice(const HiFiImage& image, const HiFiCardSpec::Slices& s, std::int64_t x, std::int64_t y,
                               std::int64_t w, std::int64_t h) {
    const std::int64_t W = image.width(), H = image.height();
    struct Span {
        std::int64_t source, sourceSize, destination, destinationSize;
    };
    // For an image 10 wide with 3 left and 3 right, drawn 20 wide, the middle column has a source
    // of 4 and a destination of 14: tiles start at 0, 4, 8 and 12, and the last is cut to 2.
    const Span columns[] = {{0, s.left, x, s.left},
                            {s.left, W - s.left - s.right, x + s.left, w - s.left - s.right},
                            {W - s.right, s.right, x + w - s.right, s.right}};
    const Span rows[] = {{0, s.top, y, s.top},
                         {s.top, H - s.top - s.bottom, y + s.top, h - s.top - s.bottom},
                         {H - s.bottom, s.bottom, y + h - s.bottom, s.bottom}};
    for (const Span& row : rows) {
        for (const Span& column : columns) {
            // The source sizes are the loop steps below, so a size of 0 would never advance; such
            // spans have to be skipped.
            if (column.sourceSize < 1 || row.sourceSize < 1 || column.destinationSize < 1 || row.destinationSize < 1)
                continue;
            for (std::int64_t dy = 0; dy < row.destinationSize; dy += row.sourceSize) {
                for (std::int64_t dx = 0; dx < column.destinationSize; dx += column.sourceSize) {
                    const auto piece = image.cropped(static_cast<int>(column.source), static_cast<int>(row.source),
                                                     static_cast<int>(std::min(column.destinationSize - dx, column.sourceSize)),
                                                     static_cast<int>(std::min(row.destinationSize - dy, row.sourceSize)));
                    if (piece) draw(*piece, column.destination + dx, row.destination + dy);
                }
            }
        }
    }
}

HiFiImage HiFiCanvas::makeImage() const { return HiFiImage(width_, height_, pixels_); }

HiFiColor HiFiCanvas::mix(std::string_view a, std::string_view b, double t) {
    const HiFiColor from = hifiCardColor(a), to = hifiCardColor(b);
    return {from.r + t * (to.r - from.r), from.g + t * (to.g - from.g), from.b + t * (to.b - from.b), 1};
}

// Only the alpha of the image counts, its own colours are ignored. None for a null image or one
// beyond the canvas limit.
std::optional<HiFiImage> HiFiCanvas::tinted(const HiFiImage& image, const HiFiColor& color) {
    auto canvas = make(image.width(), image.height());
    if (!canvas) return std::nullopt;
    // Source-in: the colour at each pixel's own coverage.
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* p = image.row(y);
        for (int x = 0; x < image.width(); ++x, p += 4) {
            // An alpha byte of 128 with opaque pure red gives a coverage of 0.502 and the bytes
            // 128, 0, 0, 128, which is premultiplied as the canvas needs.
            const double coverage = p[3] / 255.0 * std::clamp(color.a, 0.0, 1.0);
            std::uint8_t* q = canvas->pixels_.data() + (static_cast<std::size_t>(y) * image.width() + x) * 4;
            q[0] = static_cast<std::uint8_t>(byte(color.r * coverage));
            q[1] = static_cast<std::uint8_t>(byte(color.g * coverage));
            q[2] = static_cast<std::uint8_t>(byte(color.b * coverage));
            q[3] = static_cast<std::uint8_t>(byte(coverage));
        }
    }
    return canvas->makeImage();
}

}  // namespace quillbox
