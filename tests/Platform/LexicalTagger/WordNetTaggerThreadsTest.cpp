// Eight threads asking a fresh WordNet tagger at once: the files are read
// once, and every thread gets the answers one thread gets.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/LexicalTagger/WordNetLexicalTagger.hpp"

using namespace quillbox;

TEST(WordNetLexicalTaggerThreads, FirstUseFromEightThreads) {
    const std::vector<std::string> words = {"great", "idiot", "ran", "quickly", "the", "it's", "xyzzy", "agents"};
    std::vector<std::optional<LexicalClass>> expected;
    {
        const WordNetLexicalTagger single;
        for (const std::string& word : words) expected.push_back(single.lexicalClass(word));
    }
    const WordNetLexicalTagger shared;
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t round = 0; round < 50; ++round) {
                const std::size_t k = (t + round) % words.size();
                if (shared.lexicalClass(words[k]) != expected[k]) ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < mismatches.size(); ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
