#pragma once

// The Hi-Fi card's art file "layout.json": the six sprite images by name with
// their nine-slice insets, the geometry in art pixels and the palette. Read
// strictly: every key is required (a sprite's "slices" may be absent or null),
// keys may be written in snake case or as the field names, unknown keys are
// ignored.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quillbox {

struct HiFiCardSpec {
    struct Slices {
        std::int64_t left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Slices&) const = default;
    };
    struct Sprite {
        std::string file;
        std::int64_t w = 0, h = 0;
        std::optional<Slices> slices;
        bool operator==(const Sprite&) const = default;
    };
    struct Plate {
        std::int64_t x = 0, y = 0, h = 0, padX = 0, ledGap = 0;
        bool operator==(const Plate&) const = default;
    };
    struct Close {
        std::int64_t right = 0, y = 0, hitW = 0, hitH = 0;
        bool operator==(const Close&) const = default;
    };
    struct VFD {
        std::int64_t gapTop = 0, ring = 0, padX = 0, padY = 0, lineGap = 0, barGap = 0, barH = 0, barSegW = 0,
                     barSegGap = 0;
        bool operator==(const VFD&) const = default;
    };
    struct Button {
        std::int64_t h = 0, minW = 0, padX = 0, gap = 0, gapTop = 0, labelPressedDy = 0;
        bool operator==(const Button&) const = default;
    };
    struct Metrics {
        std::int64_t titleBar = 0, margin = 0;
        Plate plate;
        Close close;
        VFD vfd;
        Button button;
        std::int64_t bottomPad = 0, maxLines = 1;
        bool operator==(const Metrics&) const = default;
    };
    struct Colors {
        std::string metal, metalHi, metalLo, metalEdge, engrave, engraveDim, engraveHi, cap, capHi, capLo, ink, vfdBg,
            vfd, ledOn, ledHi, segOff;
        bool operator==(const Colors&) const = default;
    };

    std::map<std::string, Sprite> sprites;  // names as written
    Metrics metrics;
    Colors colors;

    bool operator==(const HiFiCardSpec&) const = default;

    // Throws nlohmann's errors for a missing key, a null or a wrong type.
    static HiFiCardSpec decode(const nlohmann::json& json);

    // Throws nlohmann's out_of_range naming the first metric that is negative,
    // 4096 or more, a line count below 1, or a bar whose segment and gap add up
    // to nothing: values the layout's integer arithmetic cannot take.
    void checkMetrics() const;
};

// "bar_seg_w" as "barSegW"; a key without an inner underscore as written.
std::string fieldNameFromSnakeCase(const std::string& key);

}  // namespace quillbox
