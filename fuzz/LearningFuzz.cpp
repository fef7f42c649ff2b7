// Feeds arbitrary bytes to the readers of correction learning: the ledger
// file's decoder (it must decode the bytes or refuse them with QuillboxError,
// and what it decodes must encode and decode back the same), and the learner
// and the spelling suggester on texts from other applications and from the
// history (they must never crash, whatever the bytes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "QuillboxCore/Learning/CorrectionLearner.hpp"
#include "QuillboxCore/Learning/CorrectionLedger.hpp"
#include "QuillboxCore/Learning/SpellingSuggester.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillbox;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        const CorrectionLedger::File file = CorrectionLedger::decode(bytes);
        const std::string encoded = CorrectionLedger::encode(file);
        if (CorrectionLedger::encode(CorrectionLedger::decode(encoded)) != encoded) __builtin_trap();
    } catch (const QuillboxError&) {
    }

    // The bytes split in two: a pasted text and a field, a raw and a final text.
    const std::size_t half = size / 2;
    const std::string first = bytes.substr(0, half);
    const std::string second = bytes.substr(half);
    (void)CorrectionLearner::analyse(first, second, {DictionaryRule(second, first, false)});
    SuggestionTake take;
    take.id = "fuzz";
    take.rawText = first;
    take.finalText = second;
    take.boostTermsApplied = {second};
    const std::vector<DictionaryRule> rules = {DictionaryRule(first, second, false), DictionaryRule(second, first, false)};
    (void)SpellingSuggester::suggest({take, take}, rules, {{first, second}}, SpellingSuggester::defaultLimit,
                                     [](const std::string& word) { return word.size() % 2 == 0; });
    return 0;
}
