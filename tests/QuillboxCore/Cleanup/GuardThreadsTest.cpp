/*
 * Runs the guard, the sanitizer and the ordinary word lookup from eight threads at once and checks
 * that each call gives its known answer. The main thread first exercises the text library, then
 * starts the workers, joins them and reads their failure counts. The race on first use is only
 * real if nothing earlier in the process has called the guard.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/Cleanup/OrdinaryWords.hpp"
#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "QuillboxCore/Cleanup/TextTransform.hpp"
#include "Support/Text/Text.hpp"

using namespace quillbox;

// The first calls of the guard in this process race to build its patterns
// and tables. ICU's own data is loaded first, on this thread: ICU guards its
// lazy loading with atomics that ThreadSanitizer cannot see inside the
// uninstrumented library.
TEST(GuardThreads, ManyThreadsJudgeAtOnceFromAColdStart) {
    (void)text::GraphemeString("caf\u00E9 \U0001F44D\U0001F3FD");
    (void)text::nfc("cafe\u0301");
    (void)text::lowercased("\u00C9T\u00C9");
    (void)text::caseFolded("Stra\u00DFe");
    (void)text::Regex("(?i)\\p{L}+").findAll(text::GraphemeString("\u00C9t\u00E9"));
    // Both lists are const and shared by reference with the workers, which only read them. They
    // outlive the threads because the join comes before the end of the test.
    const std::vector<DictionaryRule> dictionary = {DictionaryRule("q box", "Quillbox", false)};
    const std::vector<Snippet> snippets = {Snippet("sig", "Best, Ann")};
    std::vector<std::thread> threads;
    // One slot per thread: a worker writes only failures[t], so the counts need no lock. The
    // vector must not be resized while workers run.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        // t is captured by value, since the loop goes on changing its own copy while the thread
        // runs.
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
    // Joining makes the workers' writes visible here, so the counts may be read only after it.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}
