/*
 * Checks that one compiled regex shared by four threads gives the answers it gives on one. The
 * main thread works out the expected answers alone, then each thread repeats the work 200 times
 * and counts its differences, which are checked after the join.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Text/Text.hpp"

using namespace quillbox::text;

namespace {

struct Answers {
    std::size_t characters = 0;
    std::string folded;
    std::vector<RegexMatch> matches;
    std::string trimmed;
    // Compares every member, so a difference in any one helper's result counts as a mismatch.
    bool operator==(const Answers&) const = default;
};

Answers work(const Regex& shared, const std::string& text) {
    const GraphemeString characters(nfc(text));
    return {characters.size(), lowercasedPerCharacter(characters).str(), shared.findAll(characters),
            std::string(trimWhiteSpace(text))};
}

}  // namespace

// One compiled pattern used from several threads at once, while each thread
// segments with its own break iterator.
TEST(TextThreads, SharedRegexAndSegmentationGiveTheSameAnswersOnEveryThread) {
    const Regex shared("(\\p{L}+)\\s+(\\p{N}+)", {.caseInsensitive = true});
    const std::vector<std::string> texts = {
        " \u00C9T\u00C9 2024 \U0001F44D\U0001F3FD ok 7\r\n",
        "\U0001F1E9\U0001F1EA Stra\u00DFe 12 und caf" "e\u0301 3 ",
        "\u0130STANBUL 34 \U0001F468\u200D\U0001F469\u200D\U0001F467 x 1\u00A0",
    };
    std::vector<Answers> expected;
    for (const std::string& text : texts) expected.push_back(work(shared, text));

    constexpr int threadCount = 4;
    std::vector<int> mismatches(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // The thread number shifts the starting text, so thread 0 begins with text 0 and
                // thread 1 with text 1.
                const std::size_t k = static_cast<std::size_t>(round + t) % texts.size();
                // Each thread writes only its own element of a vector that never grows, so no lock
                // is needed.
                if (!(work(shared, texts[k]) == expected[k])) ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    // Joining first makes the threads' counts visible here without a data race.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < threadCount; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
    // Matching empty results would also compare equal; the first text must really give its two
    // matches, the year and "ok 7".
    EXPECT_EQ(expected[0].matches.size(), 2u);
}
