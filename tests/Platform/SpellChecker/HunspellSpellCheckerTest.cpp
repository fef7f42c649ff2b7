/*
 * Checks Hunspell spelling with the US English dictionary from the checker's default folder; four
 * of the five tests need that dictionary, since the constructor throws without one. The first
 * tests ask the checker directly, with and without a personal word list. The last two put it
 * behind SystemWordChecker, where a learned word is no misspelling and yet does not count as
 * known.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/SpellChecker/HunspellSpellChecker.hpp"
#include "QuillboxApp/Libraries/SystemWordChecker.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

TEST(HunspellSpellChecker, EverydayWordsPassAndMisspellingsDoNot) {
    HunspellSpellChecker checker(HunspellSpellChecker::defaultFolder(), std::nullopt);
    for (std::string_view word : {"table", "Table", "running", "children", "don't", "don\u2019t", "London", "color",
                                  "it's", "hello,", "(yesterday)", "well-known"}) {
        EXPECT_FALSE(checker.hasMisspelling(word)) << word;
    }
    // The dictionary is US English: British spellings count as misspelled.
    for (std::string_view word : {"tabel", "recieve", "Quillbox", "Hushwell", "parseConfig", "teh", "colour"}) {
        EXPECT_TRUE(checker.hasMisspelling(word)) << word;
    }
    EXPECT_TRUE(checker.hasMisspelling("the quick brwn fox"));
    EXPECT_FALSE(checker.hasMisspelling("the quick brown fox"));
    EXPECT_FALSE(checker.hasLearnedWord("table"));
}

TEST(HunspellSpellChecker, ThePersonalWordListTeachesWords) {
    test::TempDir dir;
    std::filesystem::path list = dir / ".hunspell_en_US";
    // The temporary stream closes at the end of this statement, so the list is on disk before the
    // checker is built. Spaces around an entry are dropped, the starred line teaches no word, and
    // "kubectl/example" teaches "kubectl".
    std::ofstream(list) << "Quillbox\n  Hushwell  \n*forbidden\n\nkubectl/example\n";
    HunspellSpellChecker checker(HunspellSpellChecker::defaultFolder(), list);
    EXPECT_FALSE(checker.hasMisspelling("Quillbox"));
    EXPECT_FALSE(checker.hasMisspelling("Hushwell"));
    EXPECT_FALSE(checker.hasMisspelling("kubectl"));
    EXPECT_TRUE(checker.hasLearnedWord("Quillbox"));
    EXPECT_TRUE(checker.hasLearnedWord("kubectl"));
    // Learned words are matched by case: the list holds "Quillbox", so the lower-case form is not
    // found.
    EXPECT_FALSE(checker.hasLearnedWord("quillbox"));
    EXPECT_FALSE(checker.hasLearnedWord("forbidden"));

    // A word list that does not exist teaches nothing.
    HunspellSpellChecker without(HunspellSpellChecker::defaultFolder(), dir / "absent");
    EXPECT_TRUE(without.hasMisspelling("Quillbox"));
}

TEST(HunspellSpellChecker, AMissingDictionarySaysWhatToInstall) {
    test::TempDir dir;
    try {
        // The folder is empty, so the constructor itself has to throw; reaching the next line is
        // the failure.
        HunspellSpellChecker checker(dir.path(), std::nullopt);
        ADD_FAILURE() << "built without a dictionary";
    } catch (const SpellCheckerError& error) {
        EXPECT_NE(std::string(error.what()).find("hunspell-en-us"), std::string::npos) << error.what();
    }
}

TEST(SystemWordCheckerOnHunspell, LearnedWordsAreNoEverydayWords) {
    test::TempDir dir;
    std::ofstream(dir / "words") << "Quillbox\n";
    SystemWordChecker checker(
        std::make_shared<HunspellSpellChecker>(HunspellSpellChecker::defaultFolder(), dir / "words"));
    EXPECT_TRUE(checker.isKnownWord("garden"));
    EXPECT_TRUE(checker.isKnownWord("Garden"));
    EXPECT_FALSE(checker.isKnownWord("gardne"));
    EXPECT_FALSE(checker.isKnownWord("Quillbox"));
}

TEST(SystemWordCheckerOnHunspell, ThreadsShareOneChecker) {
    SystemWordChecker checker(
        std::make_shared<HunspellSpellChecker>(HunspellSpellChecker::defaultFolder(), std::nullopt));
    const std::vector<std::string> known = {"garden", "window", "happily", "mountain", "yellow"};
    const std::vector<std::string> unknown = {"gardne", "windwo", "hapily", "mountian", "yelow"};
    std::vector<std::thread> threads;
    // One slot per thread: each writes only its own element, so the counts need no lock, and they
    // are read after every thread has joined.
    std::vector<int> mistakes(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (std::size_t i = 0; i < known.size(); ++i) {
                    // Offsetting by the thread number makes the threads ask for different words in
                    // the same step: with i = 4, thread 2 takes index 6 % 5 = 1, "window".
                    if (!checker.isKnownWord(known[(i + t) % known.size()])) ++mistakes[t];
                    if (checker.isKnownWord(unknown[(i + round) % unknown.size()])) ++mistakes[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int count : mistakes) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace quillbox
