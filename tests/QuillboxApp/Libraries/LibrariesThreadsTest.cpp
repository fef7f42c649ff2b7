/*
 * Runs reader threads against the saved spellings and phrases while the main thread keeps changing
 * the files under them. One test replaces both files from outside, the other writes through add()
 * and save(). The readers compare what they get with the versions that can exist and count
 * mismatches in an atomic. After its last write the main thread raises the stop flag, joins the
 * readers and only then checks the count and the final contents.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Support/Files/Files.hpp"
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
    // Both files must be there before the readers start: a missing file gives an empty list, which
    // matches neither version and would be counted as torn.
    writeFileAtomically(dir / "dictionary.json", spellingsA);
    writeFileAtomically(dir / "phrases.json", phrasesA);
    auto words = std::make_shared<FileVocabulary>(dir / "dictionary.json");
    auto phrases = std::make_shared<FilePhrases>(dir / "phrases.json");
    SavedVocabulary saved(words, phrases);

    // The two versions share no entry and differ in length, so a mix of them equals neither.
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
                RulesSnapshot rules = saved.currentRules();
                // Rules and phrases are judged apart, because the files are replaced one after the
                // other: new spellings beside old phrases are a legal moment.
                if (rules != rulesA && rules != rulesB) ++torn;
                std::vector<Snippet> snippets = saved.currentSnippets();
                if (snippets != snippetsA && snippets != snippetsB) ++torn;
                (void)words->status();
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        // Even rounds write the B versions and odd rounds the A versions, so the last one, round
        // 199, leaves A in both files.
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

// The editors write through the libraries while dictations read them: each
// reading is one of the versions written, and never an older one than a
// reading before it on the same thread.
TEST(LibrariesThreads, ReadersFollowTheLibrariesOwnWritesInOrder) {
    test::TempDir dir;
    auto words = std::make_shared<FileVocabulary>(dir / "dictionary.json");
    auto phrases = std::make_shared<FilePhrases>(dir / "phrases.json");
    constexpr int writes = 40;
    // Ties the text of an entry to its position: a list of three must be "heard 0", "heard 1",
    // "heard 2". A reader can thus check any version without knowing how far the writer has come.
    auto heard = [](std::size_t i) { return "heard " + std::to_string(i); };

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            // Kept per thread, since the order is checked only between readings of the same
            // thread.
            std::size_t seenRules = 0;
            std::size_t seenSnippets = 0;
            while (!stop.load()) {
                RulesSnapshot rules = words->currentRules();
                for (std::size_t i = 0; i < rules.size(); ++i) {
                    if (rules[i] != DictionaryRule(heard(i), "W", false)) ++wrong;
                }
                // Entries are only added in this test, so a list shorter than the one before it
                // would be an older version. Before the first write both lists are empty, which
                // passes.
                if (rules.size() < seenRules) ++wrong;
                seenRules = rules.size();
                std::vector<Snippet> snippets = phrases->currentSnippets();
                for (std::size_t i = 0; i < snippets.size(); ++i) {
                    if (snippets[i] != Snippet(heard(i), "E")) ++wrong;
                }
                if (snippets.size() < seenSnippets) ++wrong;
                seenSnippets = snippets.size();
            }
        });
    }
    for (std::size_t i = 0; i < writes; ++i) {
        words->add(heard(i), "W");
        phrases->save({heard(i), "E"}, std::nullopt);
    }
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    // The braces compile because writes is a constant whose value fits std::size_t, so this is no
    // narrowing conversion.
    EXPECT_EQ(words->currentRules().size(), std::size_t{writes});
    EXPECT_EQ(phrases->currentSnippets().size(), std::size_t{writes});
}

}  // namespace
}  // namespace quillbox
