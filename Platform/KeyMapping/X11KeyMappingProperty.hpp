#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/KeyMapping/KeyMappingProperty.hpp"

namespace quillbox {

// The user key-mapping property on X11. Setting it changes the X server's
// keyboard map, so every client sees the change: the key of each entry's
// source gives the key symbol of its destination (X11KeyUsages; Fn is played
// by the stand-in key). The value, the stand-in and the key symbols that each
// changed key gave before are kept in the X server itself, in a property of
// the root window ("_QUILLBOX_KEY_MAPPING", UTF-8 JSON of at most 64 KiB), so
// that they live exactly as long as the keyboard map they describe: a program
// started after the application died (the guard tool) finds them there and
// can put back exactly what was there. A key that no entry names any more gets
// its earlier key symbols back, unless something else changed it meanwhile
// (a new layout), which is then left alone.
//
// Each call opens its own connection (libxcb: errors come back per request,
// nothing process-wide is installed) and a write holds the server grabbed
// while it reads, changes and records, so the map and the record never
// disagree for another client.
class X11KeyMappingProperty final : public KeyMappingProperty {
public:
    struct Configuration {
        // The display name; empty uses $DISPLAY.
        std::string display;
        // The X key code that plays Fn. Unset: the stand-in the X server's
        // record names (the guard tool learns it that way); with neither, an
        // entry for Fn cannot be applied.
        std::optional<std::uint8_t> fnStandIn;
        // The lock file; empty uses "key-mapping.lock" in the application's
        // runtime folder.
        std::filesystem::path lockFile;
    };

    X11KeyMappingProperty() = default;
    explicit X11KeyMappingProperty(Configuration configuration) : configuration_(std::move(configuration)) {}

    // Throws KeyMappingUnavailable when there is no display or it cannot be
    // opened, JsonError when the root window holds a record this layer did
    // not write (another type, too long, not JSON, another shape).
    std::optional<Json> copy() override;
    // The value must be a list of objects, each with an integer source and
    // destination usage that the table knows (Fn needs a stand-in); anything
    // else is refused (logged, false) and changes nothing. An empty list puts
    // every changed key back and stays set.
    bool set(const Json& value) override;
    KeyMappingLock lock() override;

private:
    Configuration configuration_;
};

}  // namespace quillbox
