#pragma once

// The Hi-Fi art: one layout file that places every piece in whole art pixels
// (x to the right, y down from the top of the art) and names every image,
// read with the chassis, the sprites and the bitmap fonts from the folder
// "Pill/hifi" of the application's resources. Every load reads and decodes
// everything anew, on the caller's thread, and fails whole.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>
#include <nlohmann/json_fwd.hpp>

#include "QuillboxApp/Pill/BitmapFont.hpp"
#include "Support/Error.hpp"

namespace quillbox {

// A colour string of the layout: the first character is dropped whatever it
// is, the rest read as a hexadecimal number of at most 32 bits whose bits
// 16-23, 8-15 and 0-7 are red, green and blue; anything that does not read
// so (nothing left, a stray character, more than 32 bits) is opaque black.
QColor hifiColor(std::string_view text);

struct PillLayout {
    struct Size {
        std::int64_t w = 0, h = 0;
        bool operator==(const Size&) const = default;
    };
    struct Rect {
        std::int64_t x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Rect&) const = default;
    };
    struct Sprite {
        std::string file;
        std::int64_t x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Sprite&) const = default;
    };
    struct Meter {
        std::int64_t columns = 0;
        std::int64_t segmentsPerColumn = 0;
        std::vector<std::vector<Rect>> segments;  // per column; entry j is row j, lit from 0 up
        std::vector<std::string> rowTiers;        // "hot", "peak", anything else normal
        bool operator==(const Meter&) const = default;
    };
    struct TextSlot {
        std::int64_t x = 0, y = 0, maxWidth = 0;
        std::string font;
        bool operator==(const TextSlot&) const = default;
    };
    struct TextSlots {
        TextSlot timer, timerLocked, message;
        bool operator==(const TextSlots&) const = default;
    };
    struct Colors {
        std::string segmentNormal, segmentHot, segmentPeak, segmentDim, windowBackground, text, error;
        bool operator==(const Colors&) const = default;
    };
    struct FontSpec {
        std::string file;
        std::int64_t cellWidth = 0, cellHeight = 0, gap = 0;
        std::string chars;
        std::vector<std::pair<std::string, std::int64_t>> advances;
        bool operator==(const FontSpec&) const = default;
    };

    Size size;
    std::string chassis;
    std::map<std::string, Sprite> sprites;
    Rect window;
    Meter meter;
    TextSlots text;
    Colors colors;
    std::map<std::string, FontSpec> fonts;

    bool operator==(const PillLayout&) const = default;

    // Every key required, of its JSON type (numbers are integers); unknown
    // keys ignored. Throws nlohmann's errors for a missing key or a wrong type.
    static PillLayout decode(const nlohmann::json& json);
    nlohmann::json encode() const;
};

struct PillAssets {
    // A piece of the Hi-Fi art (of the pill or of the card) that is missing
    // or holds no image; `name` is its file, or the sprite or fonts entry
    // the layout lacks.
    class LoadError : public QuillboxError {
    public:
        enum class Case { missing, undecodable };
        LoadError(Case which, std::string name);
        Case which() const { return which_; }
        const std::string& name() const { return name_; }

    private:
        Case which_;
        std::string name_;
    };

    PillLayout layout;
    QImage chassis;
    std::map<std::string, QImage> sprites;
    std::map<std::string, BitmapFont> fonts;

    // From the folder "Pill/hifi" of the resources folder `bundle`. Throws
    // LoadError (a file missing from that folder, or no image in it), the
    // file system's error for a file that cannot be read, and the decoding
    // error of a layout that is not of the format.
    static PillAssets load(const std::filesystem::path& bundle);
};

// The whole of one art file; the file system's error when it cannot be read.
std::string readArtFile(const std::filesystem::path& path);

}  // namespace quillbox
