// Every text the application shows is worded for this desktop: no text of
// the application's sources, and no how-to page for any shortcut or mode,
// names another platform's keys, settings, applications or menu bar.
//
// The sources are read as they are: every string literal (adjacent literals
// joined) outside comments of QuillboxApp, app and the folders of the core and
// platform layers whose texts reach a window (model and engine names, their
// errors and statuses, key names, the sound server's stream name), leaving out
// identifiers (literals without a space that hold '.', '/', ':' or '_':
// application identities, include paths, keys), the key names a stored
// shortcut keeps (shown through its display name, checked on its own) and the
// texts of log lines and self-test reports, which go to the journal in the
// system's own terms.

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
#include "QuillboxCore/Gestures/ShortcutRecorder.hpp"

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

// The folders whose texts are scanned.
constexpr const char* scannedFolders[] = {
    "QuillboxApp",
    "app",
    "QuillboxCore/Cleanup",
    "QuillboxCore/Gestures",
    "QuillboxCore/Speech",
    "Platform/AudioFile",
    "Platform/AudioHardware",
    "Platform/LanguageModelRuntime",
    "Platform/ModelHub",
    "Platform/SpeechRuntime",
    "Platform/SystemLanguageModel",
};

// Literals that are matched against outside data or stored, and never shown
// as they stand.
bool isDataNotShown(const Literal& literal) {
    // Product names of attached keyboards.
    if (literal.file == "QuillboxApp/Settings/GlobeKeyCheck.cpp")
        return literal.text == "Apple" || literal.text == "Magic Keyboard";
    // A stored shortcut's key name that its display name shows otherwise.
    if (literal.file == "QuillboxCore/Gestures/ShortcutRecorder.cpp" ||
        literal.file == "QuillboxCore/Gestures/DictationShortcut.cpp")
        return DictationShortcut(0, 0, literal.text).displayName() != literal.text;
    // The cleaner of the other platform's own language model, which the
    // application never makes: its texts name that model.
    return literal.file.starts_with("QuillboxCore/Cleanup/AppleCleaner.");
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
                 {"a setting", R"(System Settings|System Preferences|Reduce Transparency|Login Items|Privacy &|)"
                               R"(Secure Input)"},
                 {"a grant to one application", R"(Enable Quillbox in)"},
                 {"an application", R"(\bFinder\b|iTerm|Xcode|Safari|\bMessages\b|\bTerminal\b|Spotlight|)"
                                    R"(Emoji & Symbols)"},
                 {"an application's identity", R"([Bb]undle (identifier|ID))"},
                 {"a model download", R"(Models download when needed)"},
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
    for (const char* text : {"Quillbox won’t bypass Secure Input.", "Enable Quillbox in your desktop settings.",
                             "That application has no readable bundle identifier.",
                             "Globe key opens Emoji & Symbols", "Models download when needed."}) {
        EXPECT_NE(otherPlatformWord(text), "") << text;
    }
}

// Calls `each` with every text of the scanned sources that the user may
// read; answers how many there were.
template <class Each>
std::size_t forEachShownText(Each each) {
    const std::filesystem::path root = QB_SOURCE_ROOT;
    std::size_t scanned = 0;
    for (const char* folder : scannedFolders) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
            const std::string file = entry.path().lexically_relative(root).string();
            for (const Literal& literal : literalsOf(file, readFile(entry.path()))) {
                if (isIdentifier(literal.text) || isLogOrReport(literal.statement) || isDataNotShown(literal))
                    continue;
                ++scanned;
                each(literal);
            }
        }
    }
    return scanned;
}

TEST(DesktopWords, NoTextOfTheApplicationNamesAnotherPlatform) {
    const std::size_t scanned = forEachShownText([](const Literal& literal) {
        EXPECT_EQ(otherPlatformWord(literal.text), "")
            << literal.file << ":" << literal.line << ": \"" << literal.text << "\"";
    });
    EXPECT_GT(scanned, 1000u) << "the sources were not found under " << QB_SOURCE_ROOT;
}

// The British form of a word in a text the user reads; "" when none. The
// texts follow the US spelling of the speech model they sit beside
// ("favor", "recognizing"). Only texts of several words are read: a single
// word is a stored value or a key as often as a text.
std::string britishSpelling(const std::string& text) {
    if (text.find(' ') == std::string::npos) return {};
    static const std::regex british(
        R"(\b([Ff]avour|[Cc]olour|[Bb]ehaviour|[Hh]onour|[Nn]eighbour|[Rr]ecognis|[Cc]apitalis|[Oo]rganis|)"
        R"([Cc]ustomis|[Ss]ummaris|[Nn]ormalis|[Aa]uthoris|[Oo]ptimis|[Pp]rioritis|[Cc]entre\b|[Ll]icence|)"
        R"([Gg]rey\b|[Dd]ialogue))");
    std::smatch match;
    return std::regex_search(text, match, british) ? match.str() : std::string();
}

TEST(DesktopWords, EveryTextIsInUSSpelling) {
    for (const char* text : {"Favour while recognising", "Readout colour", "The speech recogniser failed.",
                             "Recording behaviour", "A grey swatch"})
        EXPECT_NE(britishSpelling(text), "") << text;
    for (const char* text : {"Favor while recognizing", "Readout color", "capitalisation", "Favored: Quillbox"})
        EXPECT_EQ(britishSpelling(text), "") << text;

    const std::size_t scanned = forEachShownText([](const Literal& literal) {
        EXPECT_EQ(britishSpelling(literal.text), "")
            << literal.file << ":" << literal.line << ": \"" << literal.text << "\"";
    });
    EXPECT_GT(scanned, 1000u);
}

// Every key the recorder can take, alone and with every modifier, as the
// shortcut shows it.
TEST(DesktopWords, EveryRecordedKeyIsShownByThisKeyboardsName) {
    for (std::uint16_t code = 0; code < 128; ++code) {
        const std::string stored = ShortcutRecorder::keyName(code, std::nullopt);
        for (std::uint64_t modifiers : {std::uint64_t{0}, EventFlags::shortcutModifiers}) {
            const std::string shown = DictationShortcut(code, modifiers, stored).displayName();
            EXPECT_EQ(otherPlatformWord(shown), "") << code << " \"" << stored << "\" shown as \"" << shown << "\"";
        }
    }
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
            // Which settings choose the input and turn assistive technologies on.
            for (const char* named : {"sound settings", "Sound in GNOME Settings", "PulseAudio Volume Control",
                                      "accessibility settings", "Accessibility in GNOME Settings",
                                      "“Enable assistive technologies” in Xfce"}) {
                EXPECT_NE(text.find(named), std::string::npos) << named;
            }
            if (!shortcut) {
                EXPECT_NE(text.find("F13"), std::string::npos);
            }
        }
    }
}

}  // namespace
}  // namespace quillbox
