#include <gtest/gtest.h>

#include "Support/Preferences/InMemoryPreferences.hpp"
#include "QuillboxApp/AppShell/AppDelegate.hpp"

namespace quillbox {
namespace {

// The level the cleanup selection serves: "--cleanup-level" counts only in a
// pipeline self-test run and only when it names a level exactly.
TEST(AppDelegateCleanupLevel, SwitchReplacesTheSavedLevelOnlyInASelfTestRun) {
    InMemoryPreferences defaults;
    defaults.set("cleanupLevel", std::string("basic"));
    struct Case {
        std::vector<std::string> arguments;
        CleanupLevel expected;
    };
    const std::vector<Case> cases = {
        {{"quillbox"}, CleanupLevel::basic},
        {{"quillbox", "--cleanup-level", "medium"}, CleanupLevel::basic},  // not a self-test run
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level", "medium"}, CleanupLevel::medium},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level", "off"}, CleanupLevel::off},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level", "Light"}, CleanupLevel::basic},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level", "Fast"}, CleanupLevel::basic},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level"}, CleanupLevel::basic},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level", "light", "--cleanup-level", "medium"},
         CleanupLevel::light},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(AppDelegate::cleanupLevel(cases[i].arguments, defaults), cases[i].expected) << i;
    }
}

}  // namespace
}  // namespace quillbox
