/*
 * Checks words against a Hunspell dictionary extended at construction with the user's personal
 * word list. Each personal word goes both to hunspell, which then accepts it, and to a separate
 * set that answers whether the word was taught. Only hunspell needs the lock: the set no longer
 * changes once the constructor ends.
 */
#include "Platform/SpellChecker/HunspellSpellChecker.hpp"

#include <hunspell.hxx>

#include "Support/Files/Files.hpp"
#include "Support/Paths/Paths.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

std::filesystem::path HunspellSpellChecker::defaultFolder() { return "/usr/share/hunspell"; }

std::filesystem::path HunspellSpellChecker::defaultPersonalWordList() { return Paths::home() / ".hunspell_en_US"; }

HunspellSpellChecker::HunspellSpellChecker(std::filesystem::path folder,
                                           std::optional<std::filesystem::path> personalWordList) {
    std::filesystem::path aff = folder / "en_US.aff";
    std::filesystem::path dic = folder / "en_US.dic";
    for (const std::filesystem::path& file : {aff, dic}) {
        std::error_code error;
        // The error_code overload reports false instead of throwing, so an unreachable path also
        // ends in the SpellCheckerError below.
        if (!std::filesystem::is_regular_file(file, error)) {
            throw SpellCheckerError("The English dictionary " + file.string() +
                                    " is missing: install the hunspell-en-us package.");
        }
    }
    hunspell_ = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
    if (!personalWordList) return;
    std::string contents;
    try {
        // One word a line: 16 MiB is far above any list a person keeps.
        contents = readUserFile(*personalWordList, 16 * 1024 * 1024);
    } catch (const UserFileError&) {
        return;  // a missing, unreadable or oversized word list teaches nothing
    }
    std::string_view rest = contents;
    while (!rest.empty()) {
        // Without a final newline, end is npos: substr takes all that is left and rest becomes
        // empty, ending the loop.
        std::size_t end = rest.find('\n');
        std::string_view line = text::trimWhiteSpace(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // hunspell's format: "word" or "word/model"; a leading "*" forbids a word.
        if (line.empty() || line.front() == '*') continue;
        // "colour/labour" gives "colour": the model after the slash is dropped. A line such as
        // "/labour" leaves an empty word, skipped below.
        std::string word(line.substr(0, line.find('/')));
        if (word.empty()) continue;
        hunspell_->add(word);
        // Moved only here, after hunspell has read the word.
        learned_.insert(std::move(word));
    }
}

// Defined here because unique_ptr needs the complete Hunspell type to delete it, and the header
// only forward-declares it.
HunspellSpellChecker::~HunspellSpellChecker() = default;

bool HunspellSpellChecker::hasMisspelling(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (std::string_view word : spellingWords(text)) {
        if (!hunspell_->spell(std::string(word))) return true;
    }
    return false;
}

bool HunspellSpellChecker::hasLearnedWord(std::string_view word) const { return learned_.contains(std::string(word)); }

}  // namespace quillbox
