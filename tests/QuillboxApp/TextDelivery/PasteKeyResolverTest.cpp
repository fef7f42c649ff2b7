/*
 * Checks that the paste key is found by searching a keyboard layout for a lowercase v, in the
 * current group first and then in a Latin one. Small hand-built groups feed resolve() directly,
 * and a second test goes through the fake keyboard to show that a changed layout is noticed by the
 * next call.
 */
#include <gtest/gtest.h>

#include "Platform/KeyboardEvents/Fake/FakeKeyboardEvents.hpp"
#include "QuillboxApp/TextDelivery/PasteKeyResolver.hpp"

namespace quillbox {
namespace {

// The first-level symbols of a few keys of real layouts (X key codes, evdev).
KeyboardLayout::Group us() {
    // Keys not filled in stay 0. The bottom row starts at 52, so v, its fourth letter, lands on 52
    // + 3 = 55.
    KeyboardLayout::Group group{};
    const char* row = "qwertyuiop";
    for (int i = 0; i < 10; ++i) group[24 + i] = static_cast<std::uint32_t>(row[i]);
    const char* bottom = "zxcvbnm";
    for (int i = 0; i < 7; ++i) group[52 + i] = static_cast<std::uint32_t>(bottom[i]);
    return group;
}
KeyboardLayout::Group russian() {
    KeyboardLayout::Group group{};
    group[52] = 0x6d1;  // Cyrillic_ya
    group[55] = 0x6cd;  // Cyrillic_em
    return group;
}
KeyboardLayout::Group capitalOnly() {
    KeyboardLayout::Group group = us();
    group[55] = 'V';
    return group;
}

TEST(PasteKeyResolver, FindsVInTheCurrentGroupElseTheFirstLatinGroup) {
    struct Case {
        const char* name;
        KeyboardLayout layout;
        std::optional<std::uint16_t> key;
    };
    // Key 55 now gives b, so a resolver that assumed 55 would fail this case.
    KeyboardLayout::Group moved = us();
    moved[55] = 'b';
    moved[40] = 'v';
    // The number after the groups is the index of the current group. An index past the end, 3 with
    // one group, still finds 55 rather than failing.
    const std::vector<Case> cases{
        {"us", {{us()}, 0}, 55},
        {"v on another key", {{moved}, 0}, 40},
        {"russian first, us second", {{russian(), us()}, 0}, 55},
        {"us then russian, russian current", {{us(), russian()}, 1}, 55},
        {"russian alone", {{russian()}, 0}, std::nullopt},
        {"only a capital V", {{capitalOnly()}, 0}, std::nullopt},
        {"no groups", {{}, 0}, std::nullopt},
        {"current group out of range", {{us()}, 3}, 55},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemPasteKeyResolver::resolve(c.layout), c.key) << c.name;
}

TEST(PasteKeyResolver, ReadsTheLayoutAfreshEachTime) {
    FakeKeyboardEvents keyboard;
    SystemPasteKeyResolver resolver(keyboard);
    EXPECT_EQ(resolver.pasteKeyCode(), std::nullopt);
    keyboard.setKeyboardLayout(KeyboardLayout{{us()}, 0});
    EXPECT_EQ(resolver.pasteKeyCode(), 55);
    KeyboardLayout::Group moved = us();
    moved[55] = 0;
    moved[41] = 'v';
    keyboard.setKeyboardLayout(KeyboardLayout{{moved}, 0});
    EXPECT_EQ(resolver.pasteKeyCode(), 41);
}

}  // namespace
}  // namespace quillbox
