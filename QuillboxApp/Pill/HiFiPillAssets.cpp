/*
 * Loads the Hi-Fi art from a folder and converts its layout between JSON and PillLayout.
 * PillAssets::load parses layout.json first, because that file supplies the names of the chassis,
 * sprite and font images read after it. PillLayout::decode goes through small typed readers that
 * throw on a missing key or a wrong type, so a faulty layout stops the load before any image is
 * opened. PillLayout::encode writes the keys that decode requires, and a key added to one has to
 * be added to the other. Colours stay text throughout and are read by hifiColor when they are
 * needed.
 */
#include "QuillboxApp/Pill/HiFiPillAssets.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <QImageReader>
#include <nlohmann/json.hpp>

#include "Support/Text/GraphemeString.hpp"

namespace quillbox {

namespace {

using json = nlohmann::json;

// The reference points into the caller's document, which must outlive it. A non-object gets error
// 302 like the other type mismatches here, while a key that is absent makes at() throw
// out_of_range.
const json& member(const json& object, const char* key) {
    if (!object.is_object()) throw json::type_error::create(302, "type must be object, but is " + std::string(object.type_name()), &object);
    return object.at(key);
}

std::int64_t integer(const json& object, const char* key) {
    const json& value = member(object, key);
    // Refuses every float, 3.0 as well as 3.7; get alone would convert 3.7 to 3 without complaint.
    if (!value.is_number_integer())
        throw json::type_error::create(302, std::string("\"") + key + "\" must be an integer, but is " + value.type_name(), &value);
    return value.get<std::int64_t>();
}

std::string string(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string())
        throw json::type_error::create(302, std::string("\"") + key + "\" must be a string, but is " + value.type_name(), &value);
    return value.get<std::string>();
}

const json& object(const json& parent, const char* key) {
    const json& value = member(parent, key);
    if (!value.is_object())
        throw json::type_error::create(302, std::string("\"") + key + "\" must be an object, but is " + value.type_name(), &value);
    return value;
}

const json& array(const json& parent, const char* key) {
    const json& value = member(parent, key);
    if (!value.is_array())
        throw json::type_error::create(302, std::string("\"") + key + "\" must be an array, but is " + value.type_name(), &value);
    return value;
}

// Braced initialisation evaluates from left to right, so with several bad keys the error names the
// first in the order x, y, w, h.
PillLayout::Rect rectFrom(const json& j) {
    return {integer(j, "x"), integer(j, "y"), integer(j, "w"), integer(j, "h")};
}

json rectJson(const PillLayout::Rect& r) { return {{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}}; }

PillLayout::TextSlot slotFrom(const json& j) {
    return {integer(j, "x"), integer(j, "y"), integer(j, "maxWidth"), string(j, "font")};
}

json slotJson(const PillLayout::TextSlot& s) {
    return {{"x", s.x}, {"y", s.y}, {"maxWidth", s.maxWidth}, {"font", s.font}};
}

// The file of that name directly in the art's folder; `missing` when absent.
std::filesystem::path findResource(const std::filesystem::path& folder, const std::string& name) {
    // With an error_code the check returns false instead of throwing, so a path that cannot be
    // examined, or a directory, is reported as missing too.
    std::error_code error;
    const std::filesystem::path path = folder / name;
    if (name.empty() || !std::filesystem::is_regular_file(path, error))
        throw PillAssets::LoadError(PillAssets::LoadError::Case::missing, name);
    return path;
}

QImage loadImage(const std::filesystem::path& folder, const std::string& name) {
    QImageReader reader(QString::fromStdString(findResource(folder, name).string()));
    // Ignores any orientation stored in the file, since the layout's coordinates refer to the
    // pixels as they are stored.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    // Tested before the conversion, which would turn a null image into another null image without
    // reporting anything.
    if (image.isNull()) throw PillAssets::LoadError(PillAssets::LoadError::Case::undecodable, name);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

// The first character is a whole grapheme, so one of several bytes is dropped entire. "#ff3d32"
// leaves ff3d32, which gives red 255, green 61, blue 50. With eight digits the top byte is read
// but ignored: "#80ff0000" is opaque red.
QColor hifiColor(std::string_view text) {
    const text::GraphemeString characters{std::string(text)};
    std::string_view rest;
    if (characters.size() > 0) rest = text.substr(characters[0].size());
    std::uint64_t value = 0;
    bool readable = !rest.empty();
    for (char c : rest) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) {
            readable = false;
            break;
        }
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Tested after each digit, so value is at most 0xffffffff before the next multiplication
        // and cannot wrap 64 bits. Leading zeros do not count towards the limit.
        if (value > 0xffffffffu) {
            readable = false;
            break;
        }
    }
    // Drops what was read before the bad character; otherwise "#12g" would give blue 18 instead of
    // black.
    if (!readable) value = 0;
    return QColor(static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
                  static_cast<int>(value & 0xff));
}

PillLayout PillLayout::decode(const json& j) {
    PillLayout layout;
    const json& size = object(j, "size");
    layout.size = {integer(size, "w"), integer(size, "h")};
    layout.chassis = string(j, "chassis");
    for (const auto& [name, sprite] : object(j, "sprites").items())
        layout.sprites[name] = {string(sprite, "file"), integer(sprite, "x"), integer(sprite, "y"), integer(sprite, "w"),
                                integer(sprite, "h")};
    layout.window = rectFrom(object(j, "window"));
    const json& meter = object(j, "meter");
    layout.meter.columns = integer(meter, "columns");
    // Both counts are stored as read and not compared with the lists below; the view builds its
    // segments from the lists alone.
    layout.meter.segmentsPerColumn = integer(meter, "segmentsPerColumn");
    for (const json& column : array(meter, "segments")) {
        if (!column.is_array()) throw json::type_error::create(302, "a meter column must be an array", &column);
        auto& rects = layout.meter.segments.emplace_back();
        for (const json& rect : column) rects.push_back(rectFrom(rect));
    }
    for (const json& tier : array(meter, "rowTiers")) {
        if (!tier.is_string()) throw json::type_error::create(302, "a row tier must be a string", &tier);
        layout.meter.rowTiers.push_back(tier.get<std::string>());
    }
    const json& text = object(j, "text");
    layout.text = {slotFrom(object(text, "timer")), slotFrom(object(text, "timerLocked")), slotFrom(object(text, "message"))};
    const json& colors = object(j, "colors");
    // These must follow the declaration order of Colors: all are strings, so two swapped entries
    // would still compile.
    layout.colors = {string(colors, "segmentNormal"), string(colors, "segmentHot"), string(colors, "segmentPeak"),
                     string(colors, "segmentDim"),    string(colors, "windowBackground"), string(colors, "text"),
                     string(colors, "error")};
    for (const auto& [name, font] : object(j, "fonts").items()) {
        FontSpec spec{string(font, "file"), integer(font, "cellWidth"), integer(font, "cellHeight"),
                      integer(font, "gap"), string(font, "chars"), {}};
        const json& advances = object(font, "advances");
        // Looks each value up again through integer for its type check and an error that names the
        // key. The pairs arrive sorted by key, because nlohmann::json keeps its objects in sorted
        // order.
        for (const auto& [key, value] : advances.items()) spec.advances.emplace_back(key, integer(advances, key.c_str()));
        layout.fonts[name] = std::move(spec);
    }
    return layout;
}

// Decoding the result gives an equal layout, provided each font's advances were sorted by key
// without duplicates: the JSON object sorts them and keeps the last value of a repeated key.
json PillLayout::encode() const {
    // Starts as an empty object, not null, so a layout without sprites is written as {} and decode
    // accepts it.
    json sprites = json::object();
    for (const auto& [name, s] : this->sprites)
        sprites[name] = {{"file", s.file}, {"x", s.x}, {"y", s.y}, {"w", s.w}, {"h", s.h}};
    json columns = json::array();
    for (const auto& column : meter.segments) {
        json rects = json::array();
        for (const Rect& r : column) rects.push_back(rectJson(r));
        columns.push_back(std::move(rects));
    }
    json fonts = json::object();
    for (const auto& [name, f] : this->fonts) {
        json advances = json::object();
        for (const auto& [key, value] : f.advances) advances[key] = value;
        fonts[name] = {{"file", f.file},   {"cellWidth", f.cellWidth}, {"cellHeight", f.cellHeight},
                       {"gap", f.gap},     {"chars", f.chars},         {"advances", std::move(advances)}};
    }
    // nlohmann turns a brace list into an object when every entry is a pair that starts with a
    // string, so each entry here must keep that shape.
    return {{"size", {{"w", size.w}, {"h", size.h}}},
            {"chassis", chassis},
            {"sprites", std::move(sprites)},
            {"window", rectJson(window)},
            {"meter",
             {{"columns", meter.columns},
              {"segmentsPerColumn", meter.segmentsPerColumn},
              {"segments", std::move(columns)},
              {"rowTiers", meter.rowTiers}}},
            {"text",
             {{"timer", slotJson(text.timer)}, {"timerLocked", slotJson(text.timerLocked)}, {"message", slotJson(text.message)}}},
            {"colors",
             {{"segmentNormal", colors.segmentNormal},
              {"segmentHot", colors.segmentHot},
              {"segmentPeak", colors.segmentPeak},
              {"segmentDim", colors.segmentDim},
              {"windowBackground", colors.windowBackground},
              {"text", colors.text},
              {"error", colors.error}}},
            {"fonts", std::move(fonts)}};
}

// The base class is initialised first, so the message copies name before name_ takes it over by
// move.
PillAssets::LoadError::LoadError(Case which, std::string name)
    : QuillboxError(std::string(which == Case::missing ? "missing" : "undecodable") + "(\"" + name + "\")"),
      which_(which),
      name_(std::move(name)) {}

PillAssets PillAssets::load(const std::filesystem::path& bundle) {
    const std::filesystem::path folder = bundle / "Pill" / "hifi";
    PillAssets assets;
    assets.layout = PillLayout::decode(json::parse(readArtFile(findResource(folder, "layout.json"))));
    assets.chassis = loadImage(folder, assets.layout.chassis);
    // Keyed by the layout's sprite name, not by file, so one name finds both the image here and
    // its rectangle in the layout. Two names that share a file each decode it.
    for (const auto& [name, sprite] : assets.layout.sprites) assets.sprites[name] = loadImage(folder, sprite.file);
    for (const auto& [name, spec] : assets.layout.fonts) {
        BitmapFont font;
        font.metrics = BitmapFont::Metrics::make(spec.cellWidth, spec.cellHeight, spec.gap, spec.chars, spec.advances);
        font.atlas = loadImage(folder, spec.file);
        assets.fonts[name] = std::move(font);
    }
    return assets;
}

// Binary mode keeps the bytes as they are on disk. An empty file gives an empty string: the failed
// insertion marks only the output stream, which is not tested.
std::string readArtFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::filesystem::filesystem_error("cannot read", path, std::error_code(errno, std::generic_category()));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw std::filesystem::filesystem_error("cannot read", path, std::error_code(EIO, std::generic_category()));
    return bytes.str();
}

}  // namespace quillbox
