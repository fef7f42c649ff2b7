#pragma once

// The drawing surface of the Hi-Fi card: a bitmap in art pixels, origin at
// the top left, y down, red, green, blue and alpha of 8 bits each with the
// alpha premultiplied. Plain integer pixel work (no smoothing, no
// antialiasing): images drawn at their own size, rectangles filled,
// nine-sliced images tiled.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QImage>

#include "QuillboxApp/Cards/HiFiCardSpec.hpp"

namespace quillbox {

// An opaque or translucent colour, components 0 to 1, not premultiplied.
struct HiFiColor {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const HiFiColor&) const = default;
};

// A colour string of the art files read as hifiColor() reads it.
HiFiColor hifiCardColor(std::string_view text);

// An immutable image; copies share the pixels.
class HiFiImage {
public:
    HiFiImage() = default;
    HiFiImage(int width, int height, std::vector<std::uint8_t> premultipliedRgba);

    int width() const { return width_; }
    int height() const { return height_; }
    bool isNull() const { return width_ < 1 || height_ < 1; }
    // Premultiplied red, green, blue, alpha of one pixel; zero outside.
    std::uint32_t pixel(int x, int y) const;
    const std::uint8_t* row(int y) const { return pixels_->data() + static_cast<std::size_t>(y) * width_ * 4; }

    // The part (x, y, w, h) clipped to the image; none when nothing is left.
    std::optional<HiFiImage> cropped(int x, int y, int w, int h) const;

    static HiFiImage fromQImage(const QImage& image);
    QImage toQImage() const;

private:
    int width_ = 0, height_ = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels_;
};

class HiFiCanvas {
public:
    // None unless both sizes are at least 1 (and at most 16384).
    static std::optional<HiFiCanvas> make(std::int64_t width, std::int64_t height);

    int width() const { return width_; }
    int height() const { return height_; }

    void draw(const HiFiImage& image, std::int64_t x, std::int64_t y);
    void draw(const std::optional<QImage>& image, std::int64_t x, std::int64_t y);
    void fill(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, const HiFiColor& color);
    void drawNineSlice(const HiFiImage& image, const HiFiCardSpec::Slices& slices, std::int64_t x, std::int64_t y,
                       std::int64_t width, std::int64_t height);
    HiFiImage makeImage() const;

    // The colour t of the way from a to b (t not clamped), opaque.
    static HiFiColor mix(std::string_view a, std::string_view b, double t);
    // The image with every pixel in `color` at the pixel's own coverage.
    static std::optional<HiFiImage> tinted(const HiFiImage& image, const HiFiColor& color);

private:
    HiFiCanvas(int width, int height);
    // Source-over of one premultiplied pixel.
    void blend(int x, int y, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a);

    int width_, height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace quillbox
