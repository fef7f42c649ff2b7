/*
 * Checks the per-application paste rules: whether text goes in pieces, which chord a terminal
 * takes, and whether a field's contents can be relied on when read back. The choice of chunked
 * pasting is a list of identifiers in preferences, held in memory here. pasteChunks() is tested as
 * a plain function from text to pieces of at most 1024 bytes that join back to the same text.
 */
#include <gtest/gtest.h>

#include "Platform/Workspace/Workspace.hpp"
#include "QuillboxApp/TextDelivery/PasteSettings.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {
namespace {

using PasteSettings::pasteChunks;

TEST(PasteSettings, ChunkedPasteIsOnlyForTerminalsAndStoresSortedIdentifiers) {
    InMemoryPreferences defaults;
    EXPECT_FALSE(PasteSettings::chunkedPasteEnabled("com.github.wez.wezterm", defaults));
    EXPECT_FALSE(PasteSettings::chunkedPasteEnabled(std::nullopt, defaults));

    // Writes the preference directly, past the check in setChunkedPaste(). The identifier is now
    // stored, yet the reader still answers false because it isn't a terminal's, so both reading
    // and writing apply that rule.
    prefs::setChunkedPasteApps(defaults, {"com.example.editor"});
    EXPECT_FALSE(PasteSettings::chunkedPasteEnabled("com.example.editor", defaults));
    PasteSettings::setChunkedPaste(true, "com.example.editor", defaults);  // not a terminal: nothing changes

    PasteSettings::setChunkedPaste(true, "com.github.wez.wezterm", defaults);
    PasteSettings::setChunkedPaste(true, "com.apple.Terminal", defaults);
    // Enabling twice must not store the identifier twice; the array compared below has it once.
    PasteSettings::setChunkedPaste(true, "com.apple.Terminal", defaults);
    EXPECT_EQ(defaults.object(prefs::keys::chunkedPasteApps),
              PreferenceValue(PreferenceValue::Array{"com.apple.Terminal", "com.example.editor",
                                                     "com.github.wez.wezterm"}));
    EXPECT_TRUE(PasteSettings::chunkedPasteEnabled("com.apple.Terminal", defaults));

    // Turning one terminal off leaves the others in the list as they were.
    PasteSettings::setChunkedPaste(false, "com.apple.Terminal", defaults);
    EXPECT_FALSE(PasteSettings::chunkedPasteEnabled("com.apple.Terminal", defaults));
    EXPECT_TRUE(PasteSettings::chunkedPasteEnabled("com.github.wez.wezterm", defaults));
}

TEST(PasteSettings, TablesHoldTheDesktopsTerminalsAndElevenRoles) {
    std::vector<std::string> names;
    for (const auto& terminal : PasteSettings::terminals()) names.push_back(terminal.name);
    // Compares vectors, so the order of the table matters as well as its contents.
    EXPECT_EQ(names, (std::vector<std::string>{"GNOME Terminal", "Konsole", "Xfce Terminal", "Alacritty", "kitty",
                                               "WezTerm", "Ghostty", "xterm"}));
    EXPECT_EQ(PasteSettings::terminalBundleIDs().size(), 8u);
    // Each listed terminal is one the workspace names that way, and keeps its paste key.
    using PasteSettings::PasteChord;
    for (const auto& [linuxID, chord] : std::vector<std::pair<std::string, PasteChord>>{
             {"org.gnome.Terminal", PasteChord::controlShiftV}, {"konsole", PasteChord::controlShiftV},
             {"xfce4-terminal", PasteChord::controlShiftV},     {"Alacritty", PasteChord::controlShiftV},
             {"kitty", PasteChord::controlShiftV},              {"org.wezfurlong.wezterm", PasteChord::controlShiftV},
             {"ghostty", PasteChord::controlShiftV},            {"debian-xterm", PasteChord::shiftInsert}}) {
        // The table and applicationIdentity() must agree: an identity missing from
        // terminalBundleIDs() would fail here even if the terminal is listed under another name.
        const std::string identity = applicationIdentity(linuxID);
        EXPECT_TRUE(PasteSettings::terminalBundleIDs().contains(identity)) << linuxID;
        EXPECT_EQ(PasteSettings::pasteChord(identity, true), chord) << linuxID;
    }
    EXPECT_TRUE(PasteSettings::terminalBundleIDs().contains("net.kovidgoyal.kitty"));
    EXPECT_EQ(PasteSettings::nonTextRoles().size(), 11u);
    EXPECT_TRUE(PasteSettings::nonTextRoles().contains("AXButton"));
    EXPECT_FALSE(PasteSettings::nonTextRoles().contains("AXTextField"));
    // Being a terminal doesn't settle this: kitty is one and its readback is reliable, while
    // com.apple.Terminal's isn't. An unknown application counts as reliable.
    EXPECT_FALSE(PasteSettings::fieldReadbackReliable("com.apple.Terminal"));
    EXPECT_FALSE(PasteSettings::fieldReadbackReliable("com.stablyai.orca"));
    EXPECT_TRUE(PasteSettings::fieldReadbackReliable("net.kovidgoyal.kitty"));
    EXPECT_TRUE(PasteSettings::fieldReadbackReliable(std::nullopt));
}

std::vector<std::size_t> sizes(const std::vector<std::string>& pieces) {
    std::vector<std::size_t> result;
    for (const auto& piece : pieces) result.push_back(piece.size());
    return result;
}

TEST(PasteSettings, ChunksNeverSplitACharacterAndJoinToTheText) {
    // Four emoji of 4 bytes and three zero-width joiners of 3 bytes: 16 + 9 = 25. Text
    // segmentation treats the whole sequence as one character.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
                               "\xF0\x9F\x91\xA6";  // 25 bytes, one character
    ASSERT_EQ(family.size(), 25u);
    struct Case {
        std::string text;
        std::vector<std::size_t> pieces;
    };
    // In the third case the text is 1025 bytes, so a cut at 1024 would fall inside the last emoji.
    // The cut moves back to 1000 and the family goes whole into the second piece.
    const std::vector<Case> cases{
        {std::string(1024, 'a'), {1024}},
        {std::string(1025, 'a'), {1024, 1}},
        {std::string(1000, 'a') + family, {1000, 25}},
        {std::string(2050, 'b'), {1024, 1024, 2}},
    };
    for (const auto& c : cases) {
        auto pieces = pasteChunks(c.text);
        // An assertion, because the pieces are dereferenced on the next line and no value means
        // the text couldn't be cut.
        ASSERT_TRUE(pieces) << c.text.size();
        EXPECT_EQ(sizes(*pieces), c.pieces) << c.text.size();
        std::string joined;
        for (const auto& piece : *pieces) joined += piece;
        EXPECT_EQ(joined, c.text);
    }
    EXPECT_EQ((*pasteChunks(std::string(1000, 'a') + family))[1], family);
}

TEST(PasteSettings, ACharacterLongerThanThePieceLimitMakesTheTextUncuttable) {
    std::string cluster = "e";
    // One base letter with 520 accents is a single character of 1 + 520 * 2 = 1041 bytes, more
    // than a piece may hold.
    for (int i = 0; i < 520; ++i) cluster += "\xCC\x81";  // combining acute, 2 bytes each
    EXPECT_FALSE(pasteChunks("start " + cluster + " end"));
    // Empty text gives one empty piece, which keeps it distinct from the missing value returned
    // for text that can't be cut.
    EXPECT_EQ(pasteChunks(""), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace quillbox
