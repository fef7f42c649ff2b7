#pragma once

#include <cstdint>
#include <optional>

namespace quillbox {

// The one table between the HID usages that key-mapping entries name (usage
// page in the upper 32 bits, usage id in the lower) and the X keyboard: the
// keys of the keyboard page (0x07) with their X key codes (Linux's evdev
// numbers plus 8) and the key symbol each gives unshifted on a US layout.
namespace X11KeyUsages {

// Fn/Globe (page 0xFF, usage 0x03). Linux keyboards rarely deliver it to X11
// (its evdev code lies beyond the X key codes), so it has no key code in the
// table: a configured stand-in key plays it.
inline constexpr std::int64_t fn = 0xFF00000003;

// The X key code of the key with this usage; nullopt for Fn and for usages
// the table does not hold.
std::optional<std::uint8_t> keyCode(std::int64_t usage);

// The key symbol that a key mapped to this usage gives; nullopt for Fn and
// for usages the table does not hold.
std::optional<std::uint32_t> keySymbol(std::int64_t usage);

}  // namespace X11KeyUsages

}  // namespace quillbox
