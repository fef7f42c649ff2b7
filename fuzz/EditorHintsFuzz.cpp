// Feeds arbitrary text to the editor-hint analysis: the input is cut at 0x01
// bytes into a window title, the text before the caret, the text after it
// and a list of file paths (cut at 0x02). Text reaches this code as
// well-formed UTF-8, so the bytes are repaired first. Nothing may crash, and
// the terms must keep their limits: at most 40, each 4 to 64 characters,
// distinct ignoring case, with at most one alias.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "QuillboxCore/Speech/EditorHints.hpp"
#include "Support/Text/Text.hpp"

using namespace quillbox;

namespace {

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = text::repairUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> parts = split(input, '\x01');
    parts.resize(4);

    std::vector<std::string> titleCandidates;
    for (const auto style : {EditorHints::TitleStyle::vscode, EditorHints::TitleStyle::xcode}) {
        const EditorHints::ParsedTitle parsed = EditorHints::parseTitle(parts[0], style);
        if (parsed.file) {
            check(text::isValidUtf8(*parsed.file) && !parsed.file->empty());
            for (std::string& stem : EditorHints::candidates(*parsed.file)) titleCandidates.push_back(std::move(stem));
        }
        if (parsed.project) {
            check(text::isValidUtf8(*parsed.project) && !parsed.project->empty());
            titleCandidates.push_back(*parsed.project);
        }
    }
    const std::vector<std::string> cursor = EditorHints::identifiers(parts[1], parts[2]);
    const std::vector<std::string> files = EditorHints::nameCandidates(split(parts[3], '\x02'));
    const std::vector<VocabularyBias::Term> terms = EditorHints::terms(cursor, titleCandidates, files);

    check(terms.size() <= EditorHints::maxTerms);
    std::unordered_set<std::string> seen;
    for (const VocabularyBias::Term& term : terms) {
        const std::size_t length = text::characterCount(term.text);
        check(length >= EditorHints::minLength && length <= EditorHints::maxLength);
        check(text::isValidUtf8(term.text));
        check(term.aliases.size() <= 1);
        check(seen.insert(text::lowercased(term.text)).second);
    }
    return 0;
}
