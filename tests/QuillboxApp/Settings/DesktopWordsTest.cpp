// Every text the application shows is worded for this desktop: no text of
// the application's sources, and no how-to page for any shortcut or mode,
// names another platform's keys, settings, applications or menu bar.
//
// The sources are read as they are: every string literal of QuillboxApp and
// app (adjacent literals joined) outside comments, leaving out identifiers
// (literals without a space that hold '.', '/', ':' or '_': bundle
// identifiers, include paths, keys) and the texts of log lines and self-test
// reports, which go to the journal in the system's own terms.

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxApp/Settings/HowToText.hpp"
#include "QuillboxCore/Gestures/DictationShortcut.hpp"
#include "QuillboxCore/Gestures/EventFlags.hpp"

namespace quillbox {
namespace {

struct Literal {
    std::string file;
    int line = 0;
    std::string text;
    // The statement the literal stands in, literals left out.
    std::string statement;
};

// The string literals of a C++ source, adjacent ones joined.
std::vector<Literal> literalsOf(const std::string& file, const std::string& source) {
    std::vector<Literal> found;
    std::string code;  // the source without comments and literals
    bool joinable = false;
    std::size_t statementStart = 0;
    int line = 1;
    for (std::size_t i = 0; i < source.size();) {
        const char c = source[i];
        if (c == '\n') ++line;
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (source.compare(i, 2, "/*") == 0) {
            const std::size_t end = source.find("*/", i + 2);
            for (std::size_t k = i; k < std::min(end, source.size()); ++k) line += source[k] == '\n';
            i = end == std::string::npos ? source.size() : end + 2;
            continue;
        }
        if (c == '\'') {
            std::size_t k = i + 1;
            while (k < source.size() && source[k] != '\'') k += source[k] == '\\' ? 2 : 1;
            code += "' '";
            joinable = false;
            i = k + 1;
            continue;
        }
        const bool raw = c == 'R' && i + 1 < source.size() && source[i + 1] == '"' &&
                         (i == 0 || !(std::isalnum(static_cast<unsigned char>(source[i - 1])) || source[i - 1] == '_'));
        if (c == '"' || raw) {
            std::string text;
            const int startLine = line;
            std::size_t k;
            if (raw) {
                const std::size_t open = source.find('(', i + 2);
                const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
                const std::size_t end = source.find(close, open);
                text = source.substr(open + 1, end - open - 1);
                for (char t : text) line += t == '\n';
                k = end + close.size();
            } else {
                k = i + 1;
                while (k < source.size() && source[k] != '"') {
                    if (source[k] == '\\' && k + 1 < source.size()) {
                        text += source.substr(k, 2);
                        k += 2;
                    } else {
                        text += source[k++];
                    }
                }
                ++k;
            }
            if (joinable && !found.empty()) {
                found.back().text += text;
            } else {
                found.push_back({file, startLine, text, code.substr(statementStart)});
            }
            code += "\"\"";
            joinable = true;
            i = k;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c))) joinable = false;
        if (c == ';' || c == '{' || c == '}') statementStart = code.size() + 1;
        code += c;
        ++i;
    }
    // The statement of each literal runs on to its end.
    std::size_t searched = 0;
    for (Literal& literal : found) {
        const std::size_t at = code.find(literal.statement, searched);
        if (at == std::string::npos) continue;
        const std::size_t end = code.find_first_of(";{}", at + literal.statement.size());
        literal.statement = code.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return found;
}

bool isIdentifier(const std::string& text) {
    return text.find(' ') == std::string::npos && text.find_first_of("./:_") != std::string::npos;
}

// Literals that are matched against outside data and never shown.
bool isMatchedData(const Literal& literal) {
    // Product names of attached keyboards.
    return literal.file == "QuillboxApp/Settings/GlobeKeyCheck.cpp" &&
           (literal.text == "Apple" || literal.text == "Magic Keyboard");
}

bool isLogOrReport(const std::string& statement) {
    static const std::regex logCall(R"(->\s*(trace|debug|info|warn|error|critical)\s*\(|reportCheck\s*\(|spdlog::)");
    return std::regex_search(statement, logCall);
}

// What another platform calls its keys, settings, applications and menu bar.
struct Word {
    const char* what;
    std::regex pattern;
};

const std::vector<Word>& otherPlatformWords() {
    static const std::vector<Word> words = [] {
        std::vector<Word> made;
        for (const auto& [what, pattern] : std::vector<std::pair<const char*, const char*>>{
                 {"a key", R"(\bFn\b|\bGlobe\b|⌘|⌥|⌃|⇧|\bCommand\b|\bOption\b|\bCmd\b)"},
                 {"a setting", R"(System Settings|System Preferences|Reduce Transparency|Login Items|Privacy &)"},
                 {"an application", R"(\bFinder\b|iTerm|Xcode|Safari|\bMessages\b|\bTerminal\b|Spotlight)"},
                 {"the menu bar", R"(menu bar|\bMac\b|macOS|\bApple\b|\bDock\b)"},
             })
            made.push_back({what, std::regex(pattern)});
        return made;
    }();
    return words;
}

// The first word of another platform in the text; "" when none.
std::string otherPlatformWord(std::string text) {
    // This desktop's terminals by their own names.
    for (const char* own : {"GNOME Terminal", "Xfce Terminal"}) {
        for (std::size_t at; (at = text.find(own)) != std::string::npos;) text.erase(at, std::string(own).size());
    }
    for (const Word& word : otherPlatformWords()) {
        std::smatch match;
        if (std::regex_search(text, match, word.pattern)) return std::string(word.what) + " \"" + match.str() + "\"";
    }
    return {};
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DesktopWords, TheScanFindsTextsAndLeavesIdentifiersCommentsAndLogsOut) {
    const std::string source = R"src(
        // A comment naming the menu bar.
        inline constexpr std::string_view title = "Keep Quillbox ready "
                                                  "in your menu bar.";
        const char* id = "com.apple.Terminal"; /* System Settings */
        appLog()->info("hotkey source {}", "the Fn key");
        throw QuillboxError("Press Cmd-Z to undo");
        char quote = '"'; auto json = R"({"a": "Xcode"})";
    )src";
    std::vector<std::string> flagged;
    for (const Literal& literal : literalsOf("sample.cpp", source)) {
        if (isIdentifier(literal.text) || isLogOrReport(literal.statement)) continue;
        if (!otherPlatformWord(literal.text).empty()) flagged.push_back(literal.text);
    }
    EXPECT_EQ(flagged, (std::vector<std::string>{"Keep Quillbox ready in your menu bar.", "Press Cmd-Z to undo",
                                                 R"({"a": "Xcode"})"}));
    EXPECT_EQ(otherPlatformWord("Paste into GNOME Terminal, Konsole or Xfce Terminal"), "");
    EXPECT_NE(otherPlatformWord("Paste into Terminal"), "");
    EXPECT_EQ(otherPlatformWord("Press F13 or Ctrl+Space; options and commands"), "");
}

TEST(DesktopWords, NoTextOfTheApplicationNamesAnotherPlatform) {
    const std::filesystem::path root = QB_SOURCE_ROOT;
    std::size_t scanned = 0;
    for (const char* folder : {"QuillboxApp", "app"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
            const std::string file = entry.path().lexically_relative(root).string();
            for (const Literal& literal : literalsOf(file, readFile(entry.path()))) {
                if (isIdentifier(literal.text) || isLogOrReport(literal.statement) || isMatchedData(literal))
                    continue;
                ++scanned;
                const std::string word = otherPlatformWord(literal.text);
                EXPECT_EQ(word, "") << literal.file << ":" << literal.line << ": \"" << literal.text << "\"";
            }
        }
    }
    EXPECT_GT(scanned, 1000u) << "the sources were not found under " << root;
}

TEST(DesktopWords, TheHowToPageNamesThisDesktopsKeysAndSettingsForEveryShortcut) {
    const std::vector<std::optional<DictationShortcut>> shortcuts{
        std::nullopt,
        DictationShortcut(96, 0, "F5"),
        DictationShortcut(2, EventFlags::control | EventFlags::command, "D"),
        DictationShortcut(49, EventFlags::option, "Space"),
        DictationShortcut(53, EventFlags::shift, "Escape"),
        DictationShortcut(57, 0, "Caps Lock"),
        DictationShortcut(55, 0, "Left Command"),
        DictationShortcut(61, 0, "Right Option"),
        DictationShortcut(63, EventFlags::control, "Fn / Globe"),
    };
    for (const auto& shortcut : shortcuts) {
        for (RecordingMode mode : {RecordingMode::hold, RecordingMode::toggle}) {
            const std::string text = HowToText::usageText(shortcut, mode);
            SCOPED_TRACE(text);
            EXPECT_EQ(otherPlatformWord(text), "");
            EXPECT_NE(text.find("sound settings"), std::string::npos);
            EXPECT_NE(text.find("accessibility settings"), std::string::npos);
            if (!shortcut) {
                EXPECT_NE(text.find("F13"), std::string::npos);
            }
        }
    }
}

}  // namespace
}  // namespace quillbox
