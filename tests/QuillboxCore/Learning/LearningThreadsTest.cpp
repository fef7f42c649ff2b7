#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/Learning/CorrectionLearner.hpp"
#include "QuillboxCore/Learning/SpellingSuggester.hpp"
#include "Support/Text/Text.hpp"

using namespace quillbox;

// The learner and the suggester run on background threads, several at once;
// their first calls race to build the everyday-word sets. ICU's own data is
// loaded first, on this thread (ICU guards its lazy loading with atomics that
// ThreadSanitizer cannot see inside the uninstrumented library).
TEST(LearningThreads, LearnerAndSuggesterRunOnManyThreadsAtOnce) {
    (void)text::GraphemeString("caf\u00E9");
    (void)text::lowercased("\u00C9T\u00C9");
    (void)text::diacriticsFolded("\u00E9");
    std::vector<SuggestionTake> takes;
    for (int k = 0; k < 70; ++k) {
        SuggestionTake take;
        take.id = std::to_string(k);
        take.rawText = "we deploy kubernetis to the quill box on novadesk";
        take.finalText = "We deploy Kubernetes to the Quillbox on NovaDesk";
        takes.push_back(take);
    }
    const std::vector<DictionaryRule> rules = {{"cooper netties", "Kubernetes", false}, {"quilbox", "Quillbox", false}};
    const auto isKnown = [](const std::string&) { return false; };
    const CorrectionAnalysis expectedAnalysis = {{{"zorbex", "Zorbix"}}, {}};

    std::vector<std::vector<SpellingSuggestion>> results(6);
    std::vector<int> learnerFailures(6, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                if (CorrectionLearner::analyse("open the zorbex panel now", "open the Zorbix panel now", {}) !=
                    expectedAnalysis)
                    ++learnerFailures[t];
                results[t] = SpellingSuggester::suggest(takes, rules, {}, 20, isKnown);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::vector<SpellingSuggestion> alone = SpellingSuggester::suggest(takes, rules, {}, 20, isKnown);
    EXPECT_EQ(alone.size(), 3u);  // the misheard variant, the casing and the joined compound
    for (std::size_t t = 0; t < results.size(); ++t) {
        EXPECT_EQ(learnerFailures[t], 0) << t;
        EXPECT_EQ(results[t], alone) << t;
    }
}
