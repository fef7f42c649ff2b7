/*
 * Checks how observable values report changes to direct observers, to evaluations that record
 * which values they read, and to callbacks tied to an owner's lifetime. Notifications are queued
 * on a ManualExecutor, so a test sets a value, calls drain() to run the queue and only then looks
 * at its counters. Registering returns a handle, and cancelling it ends the notifications.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Support/Async/Executor.hpp"
#include "Support/Observable/Observable.hpp"

namespace quillbox {
namespace {

TEST(Observable, OnlyARealChangeNotifiesAndOnlyThatPropertysObservers) {
    ManualExecutor queue;
    Observable<std::vector<std::string>> names{{"a", "b"}};
    Observable<int> count{0};
    std::vector<std::vector<std::string>> seenNames;
    int countChanges = 0;
    auto watchNames = names.observe(queue, [&](const auto& value) { seenNames.push_back(value); });
    auto watchCount = count.onChange(queue, [&] { ++countChanges; });

    EXPECT_FALSE(names.set({"a", "b"}));  // equal element by element
    // Zero means that nothing was even queued for the equal value.
    EXPECT_EQ(queue.drain(), 0u);
    EXPECT_TRUE(names.set({"a", "c"}));
    queue.drain();
    EXPECT_EQ(seenNames, (std::vector<std::vector<std::string>>{{"a", "c"}}));
    EXPECT_EQ(countChanges, 0);

    watchNames.cancel();
    names.set({"z"});
    queue.drain();
    // Still the one entry from before the cancel; "z" was not delivered.
    EXPECT_EQ(seenNames.size(), 1u);
}

TEST(Observable, TrackedEvaluationIsCalledBackOnceAfterAPropertyItRead) {
    ManualExecutor queue;
    Observable<int> read{1};
    Observable<int> unread{1};
    int evaluations = 0;
    int callbacks = 0;
    auto tracking = withObservationTracking(
        [&] {
            ++evaluations;
            (void)read.get();
        },
        [&] { ++callbacks; }, queue);
    EXPECT_EQ(evaluations, 1);

    unread.set(2);
    queue.drain();
    EXPECT_EQ(callbacks, 0) << "a property the evaluation did not read";

    read.set(2);
    // Two changes before the drain still give one callback. The later change to 4 gives none,
    // because tracking ends with the first and is not renewed.
    read.set(3);
    EXPECT_EQ(callbacks, 0) << "called back on the executor, not inside set";
    queue.drain();
    EXPECT_EQ(callbacks, 1);
    read.set(4);
    queue.drain();
    EXPECT_EQ(callbacks, 1) << "only after the first change";
}

TEST(Observable, EndedTrackingAndNestedEvaluationsRecordTheirOwnReads) {
    ManualExecutor queue;
    Observable<int> outerOnly{0};
    Observable<int> innerOnly{0};
    int outerCalls = 0;
    int innerCalls = 0;
    // Declared outside the lambda so that the inner handle outlives the evaluation that assigns
    // it.
    Observation inner;
    auto outer = withObservationTracking(
        [&] {
            (void)outerOnly.get();
            inner = withObservationTracking([&] { (void)innerOnly.get(); }, [&] { ++innerCalls; }, queue);
        },
        [&] { ++outerCalls; }, queue);

    innerOnly.set(1);
    queue.drain();
    EXPECT_EQ(innerCalls, 1);
    EXPECT_EQ(outerCalls, 0) << "the inner read belongs to the inner evaluation";

    outer.cancel();
    outerOnly.set(1);
    queue.drain();
    EXPECT_EQ(outerCalls, 0) << "an ended tracking is never called back";
}

TEST(Observable, ChangesFromOtherThreadsCallBackOnTheChosenExecutor) {
    ManualExecutor queue;
    Observable<int> value{0};
    int callbacks = 0;
    auto tracking = withObservationTracking([&] { (void)value.get(); }, [&] { ++callbacks; }, queue);
    std::vector<std::thread> writers;
    // The values 1 to 4 all differ from the initial 0, so whichever thread comes first makes a
    // real change.
    for (int i = 1; i <= 4; ++i) writers.emplace_back([&value, i] { value.set(i); });
    // Joining first ensures that all the changes are made before the queue is drained. The counter
    // is touched only during the drain on this thread, so it needs no lock.
    for (auto& writer : writers) writer.join();
    queue.drain();
    EXPECT_EQ(callbacks, 1);
}

TEST(Observable, WeakCallbackDoesNothingOnceTheOwnerIsGone) {
    struct Owner {
        int calls = 0;
    };
    auto owner = std::make_shared<Owner>();
    int last = 0;
    // The callback must not keep the owner alive. If it did, the call with 9 after the reset would
    // still run and overwrite the 7; last lives outside the owner so that this can be checked.
    auto callback = weakCallback(owner, [&last](Owner& self, int value) {
        ++self.calls;
        last = value;
    });
    callback(7);
    EXPECT_EQ(owner->calls, 1);
    EXPECT_EQ(last, 7);
    owner.reset();
    callback(9);
    EXPECT_EQ(last, 7);
}

}  // namespace
}  // namespace quillbox
