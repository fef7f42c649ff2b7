// One pipeline value run from eight threads at once gives every thread the
// result a single thread gets.

#include <memory>
#include <string>
#include <unordered_map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/LexicalTagger/Fake/FakeLexicalTagger.hpp"
#include "QuillboxCore/TextPipeline/TextPipeline.hpp"

using namespace quillbox;

// Works out one expected result per style preset on a single thread, then lets several threads run
// the same inputs through the shared const pipeline and counts the differences. The inputs and
// expected results are filled before the first thread starts and only read afterwards, and each
// thread writes its own slot of the mismatch counts, so no lock is needed. The counts are read
// only after the joins.
TEST(TextPipelineConcurrency, OnePipelineFromEightThreads) {
    const TextPipeline pipeline(std::make_shared<SpokenNumberFormatter>(), [](Instant) { return std::string("today"); },
                                std::make_shared<FakeLexicalTagger>(std::unordered_map<std::string, LexicalClass>{{"great", LexicalClass::adjective}}));
    std::vector<TextPipelineInput> inputs;
    for (StylePreset preset : allStylePresets) {
        TextPipelineInput in;
        in.text = "um so the A P I was fucking great at three thirty pm, no, four pm new line see sig. Holy shit.";
        in.dictionary = {DictionaryRule("a p i", "API", false)};
        in.snippets = {Snippet("sig", "Sam {date} {clipboard}")};
        in.context = InsertionContext("Dear Kestrel,", "Thanks");
        in.options = TextPipelineOptions::all();
        in.options.style = options(preset);
        inputs.push_back(in);
    }
    std::vector<TextPipelineResult> expected;
    for (const TextPipelineInput& in : inputs) expected.push_back(pipeline.run(in));

    constexpr int threadCount = 8;
    constexpr int rounds = 20;
    std::vector<int> mismatches(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The loop counter is captured by value because it changes while the thread runs. The
        // other locals are captured by reference and outlive the threads through the joins below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                // Thread 5 in round 2 takes input 7 modulo the number of presets, so neighbouring
                // threads tend to work on different styles at the same moment.
                const std::size_t k = static_cast<std::size_t>(t + round) % inputs.size();
                TextPipelineResult result = pipeline.run(inputs[k]);
                result.stageMillis = expected[k].stageMillis;  // times differ from run to run
                if (result != expected[k]) ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < threadCount; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
}
