/*
 * Looks up keyboard usages in one constant table and answers with the X key code or the key symbol
 * of the matching row. Both lookups go through find(), so a usage it does not match gives nullopt
 * from either. The table is never changed, so calls need no lock and no order.
 */
#include "Platform/KeyMapping/X11KeyUsages.hpp"

#include <X11/keysym.h>

namespace quillbox {

namespace {

struct KeyUsage {
    std::uint16_t usage;  // on the keyboard page
    // Stored without the X offset; the largest here, 194, still fits a byte after adding 8 (202).
    std::uint8_t evdev;
    std::uint32_t keySymbol;
};

constexpr std::int64_t keyboardPage = 0x07;

// Rows run by usage, but find() does not rely on that: it scans them and takes the first match, so
// a usage belongs here once. The evdev numbers follow the key's place on the keyboard, hence 30
// for A and 48 for B. Usages 0x32 and 0x66 have no row.
constexpr KeyUsage keyboardPageKeys[] = {
    {0x04, 30, XK_a},  {0x05, 48, XK_b},  {0x06, 46, XK_c},  {0x07, 32, XK_d},  {0x08, 18, XK_e},
    {0x09, 33, XK_f},  {0x0A, 34, XK_g},  {0x0B, 35, XK_h},  {0x0C, 23, XK_i},  {0x0D, 36, XK_j},
    {0x0E, 37, XK_k},  {0x0F, 38, XK_l},  {0x10, 50, XK_m},  {0x11, 49, XK_n},  {0x12, 24, XK_o},
    {0x13, 25, XK_p},  {0x14, 16, XK_q},  {0x15, 19, XK_r},  {0x16, 31, XK_s},  {0x17, 20, XK_t},
    {0x18, 22, XK_u},  {0x19, 47, XK_v},  {0x1A, 17, XK_w},  {0x1B, 45, XK_x},  {0x1C, 21, XK_y},
    {0x1D, 44, XK_z},  {0x1E, 2, XK_1},   {0x1F, 3, XK_2},   {0x20, 4, XK_3},   {0x21, 5, XK_4},
    {0x22, 6, XK_5},   {0x23, 7, XK_6},   {0x24, 8, XK_7},   {0x25, 9, XK_8},   {0x26, 10, XK_9},
    {0x27, 11, XK_0},
    {0x28, 28, XK_Return},       {0x29, 1, XK_Escape},        {0x2A, 14, XK_BackSpace},
    {0x2B, 15, XK_Tab},          {0x2C, 57, XK_space},        {0x2D, 12, XK_minus},
    {0x2E, 13, XK_equal},        {0x2F, 26, XK_bracketleft},  {0x30, 27, XK_bracketright},
    {0x31, 43, XK_backslash},    {0x33, 39, XK_semicolon},    {0x34, 40, XK_apostrophe},
    {0x35, 41, XK_grave},        {0x36, 51, XK_comma},        {0x37, 52, XK_period},
    {0x38, 53, XK_slash},        {0x39, 58, XK_Caps_Lock},
    {0x3A, 59, XK_F1},  {0x3B, 60, XK_F2},  {0x3C, 61, XK_F3},  {0x3D, 62, XK_F4},  {0x3E, 63, XK_F5},
    {0x3F, 64, XK_F6},  {0x40, 65, XK_F7},  {0x41, 66, XK_F8},  {0x42, 67, XK_F9},  {0x43, 68, XK_F10},
    {0x44, 87, XK_F11}, {0x45, 88, XK_F12},
    {0x46, 99, XK_Print},        {0x47, 70, XK_Scroll_Lock},  {0x48, 119, XK_Pause},
    {0x49, 110, XK_Insert},      {0x4A, 102, XK_Home},        {0x4B, 104, XK_Prior},
    {0x4C, 111, XK_Delete},      {0x4D, 107, XK_End},         {0x4E, 109, XK_Next},
    {0x4F, 106, XK_Right},       {0x50, 105, XK_Left},        {0x51, 108, XK_Down},
    {0x52, 103, XK_Up},          {0x53, 69, XK_Num_Lock},
    {0x54, 98, XK_KP_Divide},    {0x55, 55, XK_KP_Multiply},  {0x56, 74, XK_KP_Subtract},
    {0x57, 78, XK_KP_Add},       {0x58, 96, XK_KP_Enter},
    {0x59, 79, XK_KP_1}, {0x5A, 80, XK_KP_2}, {0x5B, 81, XK_KP_3}, {0x5C, 75, XK_KP_4}, {0x5D, 76, XK_KP_5},
    {0x5E, 77, XK_KP_6}, {0x5F, 71, XK_KP_7}, {0x60, 72, XK_KP_8}, {0x61, 73, XK_KP_9}, {0x62, 82, XK_KP_0},
    {0x63, 83, XK_KP_Decimal},   {0x64, 86, XK_less},         {0x65, 127, XK_Menu},
    {0x67, 117, XK_KP_Equal},
    {0x68, 183, XK_F13}, {0x69, 184, XK_F14}, {0x6A, 185, XK_F15}, {0x6B, 186, XK_F16},
    {0x6C, 187, XK_F17}, {0x6D, 188, XK_F18}, {0x6E, 189, XK_F19}, {0x6F, 190, XK_F20},
    {0x70, 191, XK_F21}, {0x71, 192, XK_F22}, {0x72, 193, XK_F23}, {0x73, 194, XK_F24},
    {0xE0, 29, XK_Control_L},    {0xE1, 42, XK_Shift_L},      {0xE2, 56, XK_Alt_L},
    {0xE3, 125, XK_Super_L},     {0xE4, 97, XK_Control_R},    {0xE5, 54, XK_Shift_R},
    {0xE6, 100, XK_Alt_R},       {0xE7, 126, XK_Super_R},
};

const KeyUsage* find(std::int64_t usage) {
    // The whole upper half is compared: 0x700000039 >> 32 is 7 and passes, while Fn gives 0xFF and
    // a negative usage stays negative, so neither matches.
    if ((usage >> 32) != keyboardPage) return nullptr;
    // Kept at 64 bits: cut to the 16 of the table, an id of 0x10039 would match 0x39.
    const std::int64_t id = usage & 0xFFFFFFFF;
    for (const auto& key : keyboardPageKeys) {
        if (key.usage == id) return &key;
    }
    return nullptr;
}

}  // namespace

std::optional<std::uint8_t> X11KeyUsages::keyCode(std::int64_t usage) {
    // Caps Lock, 0x700000039, has evdev 58 and so key code 66.
    if (const KeyUsage* key = find(usage)) return static_cast<std::uint8_t>(key->evdev + 8);
    return std::nullopt;
}

// A letter gives its lowercase symbol: usage 0x700000004 gives XK_a.
std::optional<std::uint32_t> X11KeyUsages::keySymbol(std::int64_t usage) {
    if (const KeyUsage* key = find(usage)) return key->keySymbol;
    return std::nullopt;
}

}  // namespace quillbox
