/*
 * Answers whether a word is an everyday word by asking a spell checker and remembering the answer.
 * SystemWordChecker takes a finished spell checker or a function that makes one at the first
 * question; everydayWordTest wraps it into a plain function that answers false where the checker
 * would throw. The fake keeps the texts it was asked about, which makes the cache visible from
 * outside.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "Platform/SpellChecker/Fake/FakeSpellChecker.hpp"
#include "QuillboxApp/Libraries/SystemWordChecker.hpp"

namespace quillbox {
namespace {

TEST(SystemWordChecker, KnownWordsAreThoseWithoutMisspellingThatTheUserDidNotTeach) {
    // The first list holds the words the fake accepts, the second those learned by the user.
    auto spelling = std::make_shared<FakeSpellChecker>(std::initializer_list<std::string>{"table", "Table", "chair"},
                                                       std::initializer_list<std::string>{"Quillbox"});
    SystemWordChecker checker(spelling);
    EXPECT_TRUE(checker.isKnownWord("table"));
    EXPECT_FALSE(checker.isKnownWord("tabel"));
    EXPECT_FALSE(checker.isKnownWord("Quillbox"));  // learned by the user, so no everyday word
    // One misspelled word is enough to make a text of several words unknown.
    EXPECT_FALSE(checker.isKnownWord("table tabel"));
    EXPECT_TRUE(checker.isKnownWord("table chair"));
}

TEST(SystemWordChecker, AnswersAreCachedByTheExactWord) {
    auto spelling = std::make_shared<FakeSpellChecker>(std::initializer_list<std::string>{"table", "Table"});
    SystemWordChecker checker(spelling);
    EXPECT_TRUE(checker.isKnownWord("Table"));
    EXPECT_TRUE(checker.isKnownWord("table"));
    EXPECT_TRUE(checker.isKnownWord("Table"));
    EXPECT_FALSE(checker.isKnownWord("tabel"));
    EXPECT_FALSE(checker.isKnownWord("tabel"));
    // Five questions reach the spell checker as three texts. "Table" and "table" are cached apart,
    // and a negative answer is cached like a positive one.
    EXPECT_EQ(spelling->checkedTexts(), (std::vector<std::string>{"Table", "table", "tabel"}));
}

TEST(SystemWordChecker, MakesTheSpellCheckerOnFirstUseAndTriesAgainAfterAFailure) {
    int made = 0;
    // The first call throws and the second succeeds, so the count shows how often a spell checker
    // was asked for.
    SystemWordChecker checker([&made]() -> std::shared_ptr<const SpellChecker> {
        if (++made == 1) throw SpellCheckerError("the dictionary is missing");
        return std::make_shared<FakeSpellChecker>(std::initializer_list<std::string>{"table"});
    });
    EXPECT_EQ(made, 0);
    EXPECT_THROW(checker.isKnownWord("table"), SpellCheckerError);
    EXPECT_TRUE(checker.isKnownWord("table"));
    EXPECT_FALSE(checker.isKnownWord("tabel"));
    // Three questions, two calls: the failure was not kept as an answer, and the checker made the
    // second time served the third question as well.
    EXPECT_EQ(made, 2);
}

// The test the spelling suggestions are handed: a dictionary that cannot be
// read, or no checker at all, knows no word instead of failing the
// suggestions' computation.
TEST(SystemWordChecker, TheEverydayWordTestKnowsNoWordWithoutADictionary) {
    auto spelling = std::make_shared<FakeSpellChecker>(std::initializer_list<std::string>{"table"});
    const auto known = SystemWordChecker::everydayWordTest(std::make_shared<SystemWordChecker>(spelling));
    EXPECT_TRUE(known("table"));
    EXPECT_FALSE(known("tabel"));

    // The return type must be spelled out, because a lambda that only throws would otherwise
    // return void.
    const auto missing = SystemWordChecker::everydayWordTest(std::make_shared<SystemWordChecker>(
        []() -> std::shared_ptr<const SpellChecker> { throw SpellCheckerError("the dictionary is missing"); }));
    EXPECT_FALSE(missing("table"));
    EXPECT_FALSE(SystemWordChecker::everydayWordTest(nullptr)("table"));
}

TEST(SystemWordChecker, ManyThreadsAskAtOnce) {
    auto spelling = std::make_shared<FakeSpellChecker>(std::initializer_list<std::string>{"alpha", "beta"});
    SystemWordChecker checker(spelling);
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so the counts
    // need no lock.
    std::vector<int> known(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (checker.isKnownWord(i % 2 ? "alpha" : "gamma")) ++known[t];
                if (checker.isKnownWord("beta")) ++known[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Per thread, "alpha" is asked 100 times and "beta" 200 times, both known; the 100 questions
    // for "gamma" add nothing.
    for (int count : known) EXPECT_EQ(count, 300);
    // Each distinct word reaches the spell checker at most once per thread that missed the cache at the same time.
    EXPECT_LE(spelling->checkedTexts().size(), 3u * 8u);
}

}  // namespace
}  // namespace quillbox
