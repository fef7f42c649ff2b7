/*
 * Checks the status of the vocabulary model: the text shown for each state, equality that includes
 * the payload, and the shared center that holds the current status. The center notifies observers
 * through the main queue, which the test drives by hand, so notifications arrive during drain()
 * and can be counted.
 */
#include <gtest/gtest.h>

#include <vector>

#include "QuillboxCore/Speech/VocabularyBoostStatus.hpp"
#include "Support/Async/Executor.hpp"

using namespace quillbox;

TEST(VocabularyBoostStatus, Texts) {
    struct Case {
        VocabularyBoostStatus status;
        std::string text;
    };
    // Without a fraction the text ends in an ellipsis and has no number. A fraction is clamped to
    // 0 to 1 and rounded with halves going up: 0.005 gives 1% and 0.125, which is 12.5, gives 13%.
    const std::vector<Case> cases = {
        {VocabularyBoostStatus::off(), ""},
        {VocabularyBoostStatus::preparing(), "Preparing the vocabulary model\u2026"},
        {VocabularyBoostStatus::downloading(std::nullopt), "Downloading the vocabulary model\u2026"},
        {VocabularyBoostStatus::downloading(0.456), "Downloading the vocabulary model: 46%"},
        {VocabularyBoostStatus::downloading(-0.2), "Downloading the vocabulary model: 0%"},
        {VocabularyBoostStatus::downloading(0), "Downloading the vocabulary model: 0%"},
        {VocabularyBoostStatus::downloading(0.005), "Downloading the vocabulary model: 1%"},
        {VocabularyBoostStatus::downloading(0.125), "Downloading the vocabulary model: 13%"},
        {VocabularyBoostStatus::downloading(1.7), "Downloading the vocabulary model: 100%"},
        {VocabularyBoostStatus::ready(), "Vocabulary model ready"},
        {VocabularyBoostStatus::failed("no network"),
         "Vocabulary model unavailable, dictating without it: no network"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status.text(), c.text);
}

TEST(VocabularyBoostStatus, EqualityComparesPayloads) {
    EXPECT_EQ(VocabularyBoostStatus::downloading(std::nullopt), VocabularyBoostStatus::downloading(std::nullopt));
    // Unknown progress is a different state from progress of zero.
    EXPECT_NE(VocabularyBoostStatus::downloading(std::nullopt), VocabularyBoostStatus::downloading(0));
    EXPECT_NE(VocabularyBoostStatus::failed("a"), VocabularyBoostStatus::failed("b"));
    EXPECT_NE(VocabularyBoostStatus::off(), VocabularyBoostStatus::ready());
}

TEST(VocabularyBoostStatusCenter, NotifiesOnTheMainQueueOnlyOnChange) {
    ManualExecutor& main = MainQueue::manual();
    // The queue and the center are shared by the whole process, so leftover work is run and the
    // status put to off before observing starts.
    main.drain();
    VocabularyBoostStatusCenter::set(VocabularyBoostStatus::off());
    std::vector<VocabularyBoostStatus> seen;
    // The callback receives no value and reads the current status when it runs. Two changes before
    // one drain would both be seen as the later value, which is why the steps below drain after
    // each set.
    Observation observation =
        VocabularyBoostStatusCenter::observeChanges([&] { seen.push_back(VocabularyBoostStatusCenter::current()); });

    VocabularyBoostStatusCenter::set(VocabularyBoostStatus::preparing());
    VocabularyBoostStatusCenter::set(VocabularyBoostStatus::preparing());
    EXPECT_TRUE(seen.empty());  // delivered on the main queue, not inside set()
    main.drain();
    EXPECT_EQ(seen, std::vector<VocabularyBoostStatus>{VocabularyBoostStatus::preparing()});

    seen.clear();
    VocabularyBoostStatusCenter::set(VocabularyBoostStatus::downloading(0.5));
    main.drain();
    // Repeats the status already held, so it adds nothing to seen.
    VocabularyBoostStatusCenter::set(VocabularyBoostStatus::downloading(0.5));
    main.drain();
    VocabularyBoostStatusCenter::set(VocabularyBoostStatus::downloading(0.6));
    main.drain();
    const std::vector<VocabularyBoostStatus> expected = {VocabularyBoostStatus::downloading(0.5),
                                                         VocabularyBoostStatus::downloading(0.6)};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(VocabularyBoostStatusCenter::current(), VocabularyBoostStatus::downloading(0.6));

    // After cancelling, the change to off is no longer recorded and seen keeps its two entries.
    // The shared status is left at off.
    observation.cancel();
    VocabularyBoostStatusCenter::set(VocabularyBoostStatus::off());
    main.drain();
    EXPECT_EQ(seen.size(), 2u);
}
