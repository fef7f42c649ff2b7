#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/Cleanup/OrdinaryWords.hpp"
#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "QuillboxCore/Cleanup/TextTransform.hpp"

using namespace quillbox;

// The first calls in this process race to build the patterns and tables.
TEST(GuardThreads, ManyThreadsJudgeAtOnceFromAColdStart) {
    const std::vector<DictionaryRule> dictionary = {DictionaryRule("q box", "Quillbox", false)};
    const std::vector<Snippet> snippets = {Snippet("sig", "Best, Ann")};
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const auto kept = SmartCleanupGuard::rejection("please update the readme file and push it",
                                                               "Update the README.", CleanupLevel::light, dictionary,
                                                               snippets, {"Kalamata"}, std::nullopt);
                if (kept != "kept 40% of the content words, under 50%") ++failures[t];
                const auto accepted = SmartCleanupGuard::rejection(
                    "the A P I at 5 pm, room one oh one", "The API at 5 pm, room 101.", CleanupLevel::medium,
                    dictionary, snippets, {}, std::nullopt);
                if (accepted) ++failures[t];
                if (!SmartCleanupGuard::copiedSurroundingText("fix the tests",
                                                              "The build failed on the staging server. Fix the tests.",
                                                              {"The build failed on the staging server"})) {
                    ++failures[t];
                }
                if (TextTransforms::sanitize("Sure, here is the revised text:\n\"Hi.\"", "hi") != "Hi.") ++failures[t];
                if (!OrdinaryWords::isOrdinary("see you")) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}
