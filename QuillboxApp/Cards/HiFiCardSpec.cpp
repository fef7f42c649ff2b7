/*
 * Reads the layout JSON into a HiFiCardSpec. decode walks the document through Fields, which
 * matches keys in either spelling and throws nlohmann errors that carry the dotted path of the
 * value; the spec is returned only once every required value has been read. Ranges are a separate
 * step: decode does not call checkMetrics, so a decoded spec can still hold numbers that
 * checkMetrics rejects.
 */
#include "QuillboxApp/Cards/HiFiCardSpec.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "Support/Text/CaseMapping.hpp"

namespace quillbox {

namespace {

using json = nlohmann::json;

// One object of the file with its keys turned into field names; the first of
// two keys that name one field wins.
class Fields {
public:
    // Keeps pointers into the given object, not copies, so the JSON document must outlive this
    // Fields.
    Fields(const json& object, const std::string& where) : where_(where) {
        if (!object.is_object())
            throw json::type_error::create(302, "\"" + where + "\" must be an object, but is " + object.type_name(),
                                           &object);
        // emplace leaves an existing entry alone. nlohmann's default object iterates in sorted key
        // order and capitals sort before the underscore, so "barH" wins over "bar_h".
        for (const auto& [key, value] : object.items()) fields_.emplace(fieldNameFromSnakeCase(key), &value);
    }

    // A null counts as found here; it is the type checks of the callers that turn it down.
    const json& at(const std::string& field) const {
        const auto found = fields_.find(field);
        if (found == fields_.end())
            throw json::out_of_range::create(403, "key \"" + field + "\" not found in \"" + where_ + "\"", nullptr);
        return *found->second;
    }
    // Treats an absent key and a null alike, which is what lets "slices" be either.
    bool hasValue(const std::string& field) const {
        const auto found = fields_.find(field);
        return found != fields_.end() && !found->second->is_null();
    }

    // A number written as 3.0 is a float to nlohmann and is refused; only 3 passes.
    std::int64_t integer(const std::string& field) const {
        const json& value = at(field);
        if (!value.is_number_integer())
            throw json::type_error::create(302, wrongType(field, "an integer", value), &value);
        return value.get<std::int64_t>();
    }
    std::string string(const std::string& field) const {
        const json& value = at(field);
        if (!value.is_string()) throw json::type_error::create(302, wrongType(field, "a string", value), &value);
        return value.get<std::string>();
    }
    // Extends the path for error messages, as from "layout.metrics" to "layout.metrics.plate". The
    // result points into the document itself, so it stays usable after its parent Fields is gone.
    Fields object(const std::string& field) const { return Fields(at(field), where_ + "." + field); }

private:
    std::string wrongType(const std::string& field, const char* wanted, const json& value) const {
        return "\"" + where_ + "." + field + "\" must be " + wanted + ", but is " + value.type_name();
    }

    std::string where_;
    std::map<std::string, const json*> fields_;
};

// The name serves only the error path. When slices are given, all four insets are required.
HiFiCardSpec::Sprite spriteFrom(const json& value, const std::string& name) {
    const Fields f(value, "sprites." + name);
    HiFiCardSpec::Sprite sprite{f.string("file"), f.integer("w"), f.integer("h"), std::nullopt};
    if (f.hasValue("slices")) {
        const Fields s = f.object("slices");
        sprite.slices = HiFiCardSpec::Slices{s.integer("left"), s.integer("top"), s.integer("right"), s.integer("bottom")};
    }
    return sprite;
}

}  // namespace

// Leading and trailing underscores are set aside and put back at the end, so "_bar_seg_w" becomes
// "_barSegW".
std::string fieldNameFromSnakeCase(const std::string& key) {
    const auto first = key.find_first_not_of('_');
    if (first == std::string::npos) return key;
    const auto last = key.find_last_not_of('_');
    const std::string middle = key.substr(first, last - first + 1);
    // Returning here protects keys already written as field names: the loop below lowercases each
    // word, so "barSegW" would lose its capitals. A mixed key does lose them: "barSeg_w" becomes
    // "barsegW".
    if (middle.find('_') == std::string::npos) return key;
    std::string joined;
    std::size_t start = 0;
    bool firstWord = true;
    while (start <= middle.size()) {
        // For the last word find gives npos, which min turns into the length; start then lies one
        // past it and ends the loop.
        const auto end = std::min(middle.find('_', start), middle.size());
        std::string word = middle.substr(start, end - start);
        start = end + 1;
        // Two underscores in a row leave an empty word, so "a__b" gives "aB" just as "a_b" does.
        if (word.empty()) continue;
        word = text::lowercased(word);
        if (!firstWord) {
            const std::string head = text::uppercased(word.substr(0, 1));
            word = head + word.substr(1);
        }
        joined += word;
        firstWord = false;
    }
    return key.substr(0, first) + joined + key.substr(last + 1);
}

HiFiCardSpec HiFiCardSpec::decode(const json& j) {
    const Fields top(j, "layout");
    HiFiCardSpec spec;
    const json& sprites = top.at("sprites");
    if (!sprites.is_object())
        throw json::type_error::create(302, std::string("\"sprites\" must be an object, but is ") + sprites.type_name(),
                                       &sprites);
    // Sprite names are taken straight from the document instead of through Fields, because they
    // are lookup keys that must keep their underscores.
    for (const auto& [name, sprite] : sprites.items()) spec.sprites.emplace(name, spriteFrom(sprite, name));

    const Fields m = top.object("metrics");
    Metrics& metrics = spec.metrics;
    metrics.titleBar = m.integer("titleBar");
    metrics.margin = m.integer("margin");
    const Fields plate = m.object("plate");
    // The braces fill Plate by position, here and in the groups below, so the order must follow
    // the struct's declaration. All members share one type, so two swapped values would still
    // compile.
    metrics.plate = {plate.integer("x"), plate.integer("y"), plate.integer("h"), plate.integer("padX"),
                     plate.integer("ledGap")};
    const Fields close = m.object("close");
    metrics.close = {close.integer("right"), close.integer("y"), close.integer("hitW"), close.integer("hitH")};
    const Fields vfd = m.object("vfd");
    metrics.vfd = {vfd.integer("gapTop"), vfd.integer("ring"),   vfd.integer("padX"),
                   vfd.integer("padY"),   vfd.integer("lineGap"), vfd.integer("barGap"),
                   vfd.integer("barH"),   vfd.integer("barSegW"), vfd.integer("barSegGap")};
    const Fields button = m.object("button");
    metrics.button = {button.integer("h"),   button.integer("minW"),   button.integer("padX"),
                      button.integer("gap"), button.integer("gapTop"), button.integer("labelPressedDy")};
    metrics.bottomPad = m.integer("bottomPad");
    metrics.maxLines = m.integer("maxLines");

    const Fields c = top.object("colors");
    // Sixteen strings in the order Colors declares them. Only their type is checked; the text is
    // stored as written.
    spec.colors = {c.string("metal"),    c.string("metalHi"),    c.string("metalLo"),   c.string("metalEdge"),
                   c.string("engrave"),  c.string("engraveDim"), c.string("engraveHi"), c.string("cap"),
                   c.string("capHi"),    c.string("capLo"),      c.string("ink"),       c.string("vfdBg"),
                   c.string("vfd"),      c.string("ledOn"),      c.string("ledHi"),     c.string("segOff")};
    return spec;
}

// Covers the metrics only; sprite sizes and slices are not looked at.
void HiFiCardSpec::checkMetrics() const {
    const Metrics& m = metrics;
    // The order of this table decides which metric is named when several are out of range. A new
    // metric needs a row here to be checked.
    const std::pair<const char*, std::int64_t> values[] = {
        {"titleBar", m.titleBar},
        {"margin", m.margin},
        {"plate.x", m.plate.x},
        {"plate.y", m.plate.y},
        {"plate.h", m.plate.h},
        {"plate.padX", m.plate.padX},
        {"plate.ledGap", m.plate.ledGap},
        {"close.right", m.close.right},
        {"close.y", m.close.y},
        {"close.hitW", m.close.hitW},
        {"close.hitH", m.close.hitH},
        {"vfd.gapTop", m.vfd.gapTop},
        {"vfd.ring", m.vfd.ring},
        {"vfd.padX", m.vfd.padX},
        {"vfd.padY", m.vfd.padY},
        {"vfd.lineGap", m.vfd.lineGap},
        {"vfd.barGap", m.vfd.barGap},
        {"vfd.barH", m.vfd.barH},
        {"vfd.barSegW", m.vfd.barSegW},
        {"vfd.barSegGap", m.vfd.barSegGap},
        {"button.h", m.button.h},
        {"button.minW", m.button.minW},
        {"button.padX", m.button.padX},
        {"button.gap", m.button.gap},
        {"button.gapTop", m.button.gapTop},
        {"button.labelPressedDy", m.button.labelPressedDy},
        {"bottomPad", m.bottomPad},
        {"maxLines", m.maxLines},
    };
    for (const auto& [name, value] : values)
        if (value < 0 || value >= 4096)
            throw json::out_of_range::create(406, std::string("metric \"") + name + "\" is outside 0 ... 4095",
                                             nullptr);
    // The range test above lets 0 through, but a card with text must be able to show at least one
    // line.
    if (m.maxLines < 1) throw json::out_of_range::create(406, "metric \"maxLines\" is below 1", nullptr);
    // Neither value can be negative by now, so the sum is 0 only when both are. One of them alone
    // may be 0: segments of 2 without a gap pass.
    if (m.vfd.barSegW + m.vfd.barSegGap <= 0)
        throw json::out_of_range::create(406, "metrics \"vfd.barSegW\" and \"vfd.barSegGap\" add up to 0", nullptr);
}

}  // namespace quillbox
