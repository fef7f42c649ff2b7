// Feeds arbitrary bytes to the cleanup output guard, the copied-context test,
// the final-mark repair and the transform sanitizer. The input is cut at 0x01
// bytes: the model's input, its output, then texts that serve as the text
// around the caret, as nearby spellings, and (cut at 0x02) as saved
// spellings and snippets. Nothing may crash, and every text that comes back
// must be well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxCore/Cleanup/CleanupTypes.hpp"
#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "QuillboxCore/Cleanup/TextTransform.hpp"
#include "Support/Text/Utf8.hpp"

using namespace quillbox;

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

void wellFormed(std::string_view text) {
    if (!text::isValidUtf8(text)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts = split(std::string_view(reinterpret_cast<const char*>(data), size), '\x01');
    const std::string_view input = parts[0];
    const std::string_view output = parts.size() > 1 ? parts[1] : std::string_view();

    std::vector<std::string> contexts;
    std::vector<DictionaryRule> rules;
    std::vector<Snippet> snippets;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        contexts.emplace_back(parts[i]);
        const std::vector<std::string_view> pair = split(parts[i], '\x02');
        const std::string first(pair[0]);
        const std::string second(pair.size() > 1 ? pair[1] : std::string_view());
        if (i % 2 == 0) {
            rules.emplace_back(first, second, i % 4 == 0);
        } else {
            snippets.emplace_back(first, second);
        }
    }

    const std::string repaired = SmartCleanupGuard::restoringTerminal(input, output);
    wellFormed(repaired);
    (void)SmartCleanupGuard::copiedSurroundingText(input, repaired, contexts);
    const std::optional<std::string> resolved =
        contexts.empty() ? std::nullopt : std::optional<std::string>(contexts.back());
    for (const CleanupLevel level : allCases<CleanupLevel>()) {
        const std::optional<std::string> reason =
            SmartCleanupGuard::rejection(input, repaired, level, rules, snippets, contexts, resolved);
        if (reason) wellFormed(*reason);
    }
    wellFormed(TextTransforms::sanitize(output, input));
    wellFormed(SmartCleanupGuard::canonicalForm(input));
    (void)CleanupLimits::isImplausiblyLong(output, input);
    return 0;
}
