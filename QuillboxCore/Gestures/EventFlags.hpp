#pragma once

#include <cstdint>

namespace quillbox {

// The event-flag bits of keyboard events, in an unsigned 64-bit word. The
// platform keyboard layer translates its own modifier state into these.
namespace EventFlags {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t numericPad = 0x200000;
inline constexpr std::uint64_t function = 0x800000;

// Shift, control, option and command: the modifiers other than Fn.
inline constexpr std::uint64_t standardModifiers = shift | control | option | command;
// Every bit a dictation shortcut may carry.
inline constexpr std::uint64_t shortcutModifiers = standardModifiers | function;
}  // namespace EventFlags

}  // namespace quillbox
