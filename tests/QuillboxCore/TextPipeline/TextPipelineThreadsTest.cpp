// The word tables are built on first use and the stages and the default date
// formatter may run on any thread: several threads start at once, each
// touching the tables first and then running the stages.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/TextPipeline/BlendStage.hpp"
#include "QuillboxCore/TextPipeline/CountedLists.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"
#include "QuillboxCore/TextPipeline/FillerRemover.hpp"
#include "QuillboxCore/TextPipeline/SelfCorrection.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/SpokenCommands.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

using namespace quillbox;

// Starts eight threads that check the shared tables, build their own stage objects and compare
// each stage's output with a fixed text fifty times. Each thread adds its failures to its own
// slot, which the main thread reads after joining, so the counting needs no lock. The expected
// date is worked out once beforehand from a fixed instant, so it cannot change during the test.
TEST(TextPipelineThreads, TablesAndStagesFromManyThreads) {
    constexpr int threadCount = 8;
    const Instant now = instantFromSecondsSince1970(1704457800);
    const std::string expectedDate = SnippetExpander::defaultDateFormatter(now);
    std::vector<int> failures(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            int& failed = failures[static_cast<std::size_t>(t)];
            failed += commonWords().size() != 622u;
            // The misspelling "fourty" must count as a number word. "first" must not, because
            // ordinals have a table of their own.
            failed += !isSpokenNumberWord("fourty") || isSpokenNumberWord("first");
            failed += !ordinalWords().contains("third");
            const DictionaryReplacer dictionary({{"chat gpt", "ChatGPT", false}});
            // A null date formatter selects the default one, so the threads exercise it together
            // and must match the date computed above.
            const SnippetExpander snippets({{"today", "{date}"}}, now, std::nullopt, nullptr);
            const BlendStage blend(InsertionContext("I think", std::nullopt), {});
            const SpokenCommands commands(SpokenCommandTable::entries());
            for (int i = 0; i < 50; ++i) {
                failed += dictionary.apply("use chat gpt").text != "use ChatGPT";
                failed += snippets.apply("today").text != expectedDate;
                failed += blend.apply("Maybe").text != "maybe";
                failed += FillerRemover().apply("Um, so the the end").text != "So the end";
                failed += commands.apply("hello comma world new line bye").text != "hello, world\nBye";
                // The bare 4 takes over the "pm" of the time it corrects.
                failed += SelfCorrection().apply("at 3 pm, no, 4").text != "at 4:00 PM";
                failed += CountedLists().apply("First, eggs. Second, milk.").text != "1. Eggs.\n2. Milk.";
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < threadCount; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
}
