#pragma once

// The Linux spell checker: hunspell with Debian's US-English dictionary
// (package hunspell-en-us) and the user's personal word list, the plain-text
// file of one word per line that hunspell itself keeps ("~/.hunspell_en_US").
// Words of the personal list are learned words: the checker accepts them and
// hasLearnedWord() answers true for them.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "Platform/SpellChecker/SpellChecker.hpp"

class Hunspell;

namespace quillbox {

class HunspellSpellChecker final : public SpellChecker {
public:
    // "/usr/share/hunspell".
    static std::filesystem::path defaultFolder();
    // ".hunspell_en_US" in the home folder (Paths::home()).
    static std::filesystem::path defaultPersonalWordList();

    // Reads `<folder>/en_US.aff` and `<folder>/en_US.dic`, and the personal
    // word list when one is given and exists. Throws SpellCheckerError naming
    // the missing file and the package when a dictionary file is missing.
    explicit HunspellSpellChecker(std::filesystem::path folder = defaultFolder(),
                                  std::optional<std::filesystem::path> personalWordList = defaultPersonalWordList());
    ~HunspellSpellChecker() override;
    HunspellSpellChecker(const HunspellSpellChecker&) = delete;
    HunspellSpellChecker& operator=(const HunspellSpellChecker&) = delete;

    bool hasMisspelling(std::string_view text) const override;
    bool hasLearnedWord(std::string_view word) const override;

private:
    // hunspell is not safe to use from two threads at once.
    mutable std::mutex mutex_;
    std::unique_ptr<Hunspell> hunspell_;
    std::unordered_set<std::string> learned_;
};

}  // namespace quillbox
