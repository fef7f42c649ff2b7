#pragma once

// The Glass skin's rule: clear glass with dark ink over a bright wallpaper,
// smoked glass over a dark or unknown one, the Classic's solid body where the
// material cannot or must not show; and the measurement that feeds it (the
// wallpaper piece under the pill body, reduced to 24 x 8 pixels).
// Every function here is pure and callable from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include <QImage>

#include "QuillboxApp/Pill/PillGeometry.hpp"

namespace quillbox::GlassPillPolicy {

enum class Variant { clear, smoked };
enum class Fallback { materialUnavailable, reduceTransparency };

struct Glass {
    Variant variant;
    bool operator==(const Glass&) const = default;
};
struct Solid {
    Fallback fallback;
    bool operator==(const Solid&) const = default;
};
using Decision = std::variant<Glass, Solid>;

struct Backdrop {
    double luminance = 0;  // mean relative luminance, 0 black to 1 white
    double spread = 0;     // population standard deviation of the pixels' luminance
    bool operator==(const Backdrop&) const = default;
};

// The lowest luminance that still gets clear glass.
inline constexpr double clearThreshold = 0.62;

// Material first, then Reduce Transparency, then the luminance (a missing or
// non-numeric one gives smoked).
Decision decide(bool materialAvailable, bool reduceTransparency, const std::optional<Backdrop>& backdrop);

// Packed 8-bit RGBA pixels (alpha unread); none below 4 bytes, trailing bytes
// short of a pixel are ignored.
std::optional<Backdrop> measure(std::span<const std::uint8_t> rgba);

// An image rectangle in pixels, origin top-left.
struct PixelRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};
// The part of a w x h picture filling the screen (scaled to cover, centred)
// that lies under the pill; the whole picture when that part is under a pixel.
PixelRect cropRect(int imageWidth, int imageHeight, const PillRect& screenFrame, const PillRect& pillRect);

// The picture decoded at most `maxPixelSize` on its longest side, turned as
// its orientation tag says; none when the file cannot be read as an image.
std::optional<QImage> thumbnail(const std::string& path, int maxPixelSize);

// Thumbnail (96), crop, drawn stretched into 24 x 8 premultiplied RGBA, measured.
std::optional<Backdrop> sampleWallpaper(const std::string& path, const PillRect& screenFrame, const PillRect& pillRect);

// Whether the path is the system's built-in default picture, which counts as
// no usable wallpaper. Linux desktops ship no such picture: always false.
bool isBuiltInDefaultPicture(const std::string& path);

}  // namespace quillbox::GlassPillPolicy
