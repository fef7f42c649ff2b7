#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "QuillboxCore/Support/Files/Files.hpp"
#include "QuillboxApp/Libraries/FilePhrases.hpp"
#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "QuillboxApp/Libraries/VocabularyProviding.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// Dictations read the libraries from their own threads while the files are
// replaced: every reading is one whole version of a file, never a mix.
TEST(LibrariesThreads, ReadersSeeWholeVersionsWhileTheFilesAreReplaced) {
    test::TempDir dir;
    const std::string spellingsA = R"([{"heard":"quill box","written":"Quillbox"}])";
    const std::string spellingsB = R"([{"heard":"hush well","written":"Hushwell"},{"heard":"a b","written":"AB"}])";
    const std::string phrasesA = R"([{"trigger":"sign off","expansion":"Thanks"}])";
    const std::string phrasesB =
        R"([{"trigger":"my address","expansion":"1 Main St"},{"trigger":"x y","expansion":"z"}])";
    writeFileAtomically(dir / "dictionary.json", spellingsA);
    writeFileAtomically(dir / "phrases.json", phrasesA);
    auto words = std::make_shared<FileVocabulary>(dir / "dictionary.json");
    auto phrases = std::make_shared<FilePhrases>(dir / "phrases.json");
    SavedVocabulary saved(words, phrases);

    const std::vector<DictionaryRule> rulesA = {{"quill box", "Quillbox", false}};
    const std::vector<DictionaryRule> rulesB = {{"hush well", "Hushwell", false}, {"a b", "AB", false}};
    const std::vector<Snippet> snippetsA = {{"sign off", "Thanks"}};
    const std::vector<Snippet> snippetsB = {{"my address", "1 Main St"}, {"x y", "z"}};

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                std::vector<DictionaryRule> rules = saved.currentRules();
                if (rules != rulesA && rules != rulesB) ++torn;
                std::vector<Snippet> snippets = saved.currentSnippets();
                if (snippets != snippetsA && snippets != snippetsB) ++torn;
                (void)words->status();
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        bool second = round % 2 == 0;
        writeFileAtomically(dir / "dictionary.json", second ? spellingsB : spellingsA);
        writeFileAtomically(dir / "phrases.json", second ? phrasesB : phrasesA);
    }
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(torn.load(), 0);
    // The last version written is the one in force.
    EXPECT_EQ(saved.currentRules(), rulesA);
    EXPECT_EQ(saved.currentSnippets(), snippetsA);
}

}  // namespace
}  // namespace quillbox
