/*
 * Checks how an editor's window title is taken apart into a file and a project. The table runs
 * whole titles through parseTitle() in both title styles, while the two plain tests below pin down
 * the cleaning of a single part and the file-name test. Rows are independent of each other, and an
 * absent file or project is expected as an empty optional, not as an empty string.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/Speech/EditorHints.hpp"

using namespace quillbox;
using Style = EditorHints::TitleStyle;

namespace {

struct TitleCase {
    std::string title;
    Style style;
    std::optional<std::string> file;
    std::optional<std::string> project;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside TitleCase.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.title; }

class ParseTitle : public testing::TestWithParam<TitleCase> {};

}  // namespace

TEST_P(ParseTitle, FindsFileAndProject) {
    const TitleCase& c = GetParam();
    const EditorHints::ParsedTitle parsed = EditorHints::parseTitle(c.title, c.style);
    EXPECT_EQ(parsed.file, c.file);
    EXPECT_EQ(parsed.project, c.project);
}

// In the first row the mark and the editor name go, leaving "main.ts" and "orchard" as file and
// project. The Xcode style puts the project first, and its second part counts as a file only if it
// looks like one: "Build Settings" does not. A single part in the vscode style becomes the file if
// it looks like one, otherwise the project.
INSTANTIATE_TEST_SUITE_P(
    Titles, ParseTitle,
    testing::Values(
        TitleCase{"\u25CF main.ts \u2014 orchard \u2014 Visual Studio Code", Style::vscode, "main.ts", "orchard"},
        // With two parts there is no file-name test.
        TitleCase{"Welcome \u2014 notes \u2014 Cursor", Style::vscode, "Welcome", "notes"},
        // Both editor names go; the one part left looks like a file.
        TitleCase{"settings.json - Code - Insiders", Style::vscode, "settings.json", std::nullopt},
        TitleCase{"proj (Workspace) \u2014 Visual Studio Code", Style::vscode, std::nullopt, "proj"},
        TitleCase{"App \u2014 SceneView.m \u2014 Edited", Style::xcode, "SceneView.m", "App"},
        TitleCase{"App \u2014 Build Settings", Style::xcode, std::nullopt, "App"},
        TitleCase{"README", Style::xcode, std::nullopt, "README"},
        TitleCase{"[Extension Host] index.ts \u2014 web", Style::vscode, "index.ts", "web"},
        TitleCase{"Visual Studio Code", Style::vscode, std::nullopt, std::nullopt},
        TitleCase{" \u2014  \u2014 Cursor", Style::vscode, std::nullopt, std::nullopt},
        // A dash without spaces does not split.
        TitleCase{"my-app", Style::vscode, std::nullopt, "my-app"},
        TitleCase{"archive.backup12345", Style::vscode, std::nullopt, "archive.backup12345"},
        TitleCase{".env", Style::vscode, std::nullopt, ".env"},
        // En dash, tabs around a part, a bracketed note at the end and a bullet mark.
        TitleCase{"\u2022 lib.rs \u2013 \tcrate [SSH: box]\t \u2013 VSCodium", Style::vscode, "lib.rs", "crate"},
        TitleCase{"* Untitled-1 (Untitled) - Windsurf", Style::vscode, std::nullopt, "Untitled-1"},
        // "Edited" goes once, and only in the Xcode style.
        TitleCase{"App \u2014 main.swift \u2014 edited \u2014 Xcode", Style::xcode, "main.swift", "App"},
        TitleCase{"notes.md \u2014 Edited", Style::vscode, "notes.md", "Edited"},
        // The editor names are looked at before the parts are cleaned.
        TitleCase{"main.c \u2014 [x] code", Style::vscode, "main.c", "code"},
        // Further parts are ignored.
        TitleCase{"a.txt \u2014 proj \u2014 extra \u2014 Visual Studio Code", Style::vscode, "a.txt", "proj"},
        TitleCase{"Proj \u2014 Docs \u2014 a.txt", Style::xcode, std::nullopt, "Proj"}));

TEST(CleanTitlePart, RemovesOneMarkNotesAndBlanks) {
    EXPECT_EQ(EditorHints::cleanTitlePart("\u25CF\u25CF x"), "\u25CF x");
    // One note goes from each end, so "[b]" is left standing.
    EXPECT_EQ(EditorHints::cleanTitlePart("[a] [b] name [c]"), "[b] name");
    EXPECT_EQ(EditorHints::cleanTitlePart(" proj (Workspace: dev)"), "proj");
    // Only certain notes in round brackets are dropped; this one is kept as part of the name.
    EXPECT_EQ(EditorHints::cleanTitlePart("proj (Remote)"), "proj (Remote)");
    // A no-break space and an ideographic space count as blanks too, which an ASCII-only trim
    // would miss.
    EXPECT_EQ(EditorHints::cleanTitlePart("\u00A0 name\u3000"), "name");
    EXPECT_EQ(EditorHints::cleanTitlePart("[only a note]"), "");
}

TEST(LooksLikeFileName, NeedsAShortExtensionAfterANonLeadingDot) {
    EXPECT_TRUE(EditorHints::looksLikeFileName("main.ts"));
    EXPECT_TRUE(EditorHints::looksLikeFileName("archive.tar.gz"));
    // "backup1234" has 10 characters, the longest extension accepted; the 11 of "backup12345"
    // below are too many.
    EXPECT_TRUE(EditorHints::looksLikeFileName("a.backup1234"));
    // Letters outside ASCII are allowed in the extension.
    EXPECT_TRUE(EditorHints::looksLikeFileName("résumé.tëx"));
    EXPECT_FALSE(EditorHints::looksLikeFileName("a.backup12345"));
    EXPECT_FALSE(EditorHints::looksLikeFileName(".env"));
    EXPECT_FALSE(EditorHints::looksLikeFileName("README"));
    EXPECT_FALSE(EditorHints::looksLikeFileName("my file.txt"));
    EXPECT_FALSE(EditorHints::looksLikeFileName("file."));
    // A hyphen is not accepted in an extension.
    EXPECT_FALSE(EditorHints::looksLikeFileName("file.t-s"));
}
