// The login switch's toggle over a scripted desktop service: what each status
// leads to, and a failure that is only logged.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Platform/LoginItem/Fake/FakeLoginItem.hpp"
#include "Platform/LoginItem/LoginItem.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

// One toggle and its outcome: afterRegistering is the status the fake takes on once registered,
// after is the status expected at the end, and the three counts are exact numbers of calls.
struct LoginToggleCase {
    const char* name;
    LoginItemStatus before;
    LoginItemStatus afterRegistering;
    LoginItemStatus after;
    int registrations;
    int unregistrations;
    int settingsOpened;
};

TEST(LoginItemToggle, EachStatusLeadsToItsStep) {
    using S = LoginItemStatus;
    // When registering ends in requiresApproval, the same toggle goes on to open the settings,
    // hence 1, 0, 1. In the last case afterRegistering is enabled, so a wrong registration would
    // show in the status as well as in the count.
    const LoginToggleCase cases[] = {
        {"registered unregisters", S::enabled, S::enabled, S::notRegistered, 0, 1, 0},
        {"unregistered registers", S::notRegistered, S::enabled, S::enabled, 1, 0, 0},
        {"a missing item registers", S::notFound, S::enabled, S::enabled, 1, 0, 0},
        {"approval asked after registering opens the settings", S::notRegistered, S::requiresApproval,
         S::requiresApproval, 1, 0, 1},
        {"pending approval only opens the settings", S::requiresApproval, S::enabled, S::requiresApproval, 0, 0, 1},
    };
    for (const LoginToggleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The test keeps its own share of the service to read the call counts after the item has
        // used it.
        auto service = std::make_shared<FakeLoginItemService>(c.before);
        service->afterRegistering = c.afterRegistering;
        LoginItem item(service);
        item.toggle();
        EXPECT_EQ(item.status(), c.after);
        EXPECT_EQ(service->registrations(), c.registrations);
        EXPECT_EQ(service->unregistrations(), c.unregistrations);
        EXPECT_EQ(service->settingsOpened(), c.settingsOpened);
    }
}

// Both directions are tried, since the failure text makes registering and unregistering fail
// alike. The status must stay as it was.
TEST(LoginItemToggle, AFailureIsLoggedOnceWithItsStepAndReachesNoCaller) {
    for (const LoginItemStatus before : {LoginItemStatus::notRegistered, LoginItemStatus::enabled}) {
        auto service = std::make_shared<FakeLoginItemService>(before);
        service->failure = "the disk is full";
        LoginItem item(service);
        LogCapture log;
        EXPECT_NO_THROW(item.toggle());
        EXPECT_EQ(item.status(), before);
        const std::string step = before == LoginItemStatus::enabled ? "unregister" : "register";
        int failures = 0;
        // Just error lines of the category "app" are counted; other lines may appear.
        for (const LogLine& line : log.lines())
            if (line.category == "app" && line.level == spdlog::level::err) {
                ++failures;
                EXPECT_EQ(line.message, "login item " + step + " failed: the disk is full");
            }
        EXPECT_EQ(failures, 1);
        // A failed registration must not lead on to the settings.
        EXPECT_EQ(service->settingsOpened(), 0);
    }
}

}  // namespace
}  // namespace quillbox
