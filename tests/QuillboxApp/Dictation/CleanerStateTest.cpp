/*
 * Pins down how cleaner states compare, what the short badge says and when a state stops a
 * transform with a message. The table pairs each state with both texts, so one loop checks them
 * together.
 */
#include "QuillboxApp/Dictation/CleanerState.hpp"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

TEST(CleanerStateTest, EqualityIsByCaseAndPayload) {
    EXPECT_EQ(CleanerState::downloading(0.5), CleanerState::downloading(0.5));
    EXPECT_NE(CleanerState::downloading(0.5), CleanerState::downloading(0.50001));
    EXPECT_NE(CleanerState::ready(0), CleanerState::unloaded());
    EXPECT_NE(CleanerState::failed("a"), CleanerState::failed("b"));
    EXPECT_NE(CleanerState::absent(), CleanerState::loading());
}

// The percentage is cut, not rounded, and held within 0 to 100: 0.426 gives 42, 1.4 gives 100 and
// -0.2 gives 0. Loading and unloaded also read as READY and give no message, since a transform can
// wait for the load or start it.
TEST(CleanerStateTest, ShortStatusAndTransformMessages) {
    struct Case {
        CleanerState state;
        std::string badge;
        std::optional<std::string> transform;
    };
    const Case cases[] = {
        {CleanerState::downloading(0.426), "DOWNLOADING 42%", "Gemma 4 E4B is still downloading."},
        {CleanerState::downloading(1.4), "DOWNLOADING 100%", "Gemma 4 E4B is still downloading."},
        {CleanerState::downloading(-0.2), "DOWNLOADING 0%", "Gemma 4 E4B is still downloading."},
        {CleanerState::failed("no runtime"), "UNAVAILABLE", "Gemma 4 E4B couldn\u2019t load: no runtime"},
        {CleanerState::absent(), "NOT DOWNLOADED",
         "AI transforms need the Gemma 4 E4B cleanup model. Download it in Settings, then try again."},
        {CleanerState::ready(2.5), "READY", std::nullopt},
        {CleanerState::loading(), "READY", std::nullopt},
        {CleanerState::unloaded(), "READY", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.shortStatus(), c.badge) << describe(c.state);
        EXPECT_EQ(c.state.transformUnavailableMessage("Gemma 4 E4B"), c.transform) << describe(c.state);
    }
}

}  // namespace
}  // namespace quillbox
