// The caret read of the editor hints against a real Qt text area over the
// accessibility bus, in a desktop of the test's own.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "Support/Async/Scheduler.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "QuillboxApp/Dictation/EditorHintsGatherer.hpp"
#include "QuillboxApp/TextDelivery/TextFieldsDesktop.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// Gives each test its own desktop, a child process with a text area, and a gatherer that reads
// that area. Tests change the area through text commands and then compare what comes back over the
// accessibility bus.
class CaretReadDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping comes before the start, so a machine without Xvfb reports a skip and not a
        // failure.
        if (!desktop.xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
        // start() returns an error text, and an empty one means success.
        ASSERT_EQ(desktop.start(), "");
        child = desktop.startChild("main.cpp — app — Visual Studio Code");
        ASSERT_TRUE(child);
        // The desktop owns the workspace; the gatherer only borrows it.
        std::shared_ptr<Workspace> workspace(std::shared_ptr<void>(), desktop.workspace.get());
        gatherer = std::make_unique<EditorHintsGatherer>(EditorHintsGatherer::Environment{
            desktop.accessibility, workspace, nullptr, &scheduler, &ThreadPool::shared(), "/nonexistent",
            [] { return true; }, [] { return true; }});
    }

    // The text around the caret after filling the area and selecting from..to.
    std::optional<InsertionContext> readAfter(const std::string& text, int from, int to,
                                              Clock::Duration allowed = 150ms) {
        // A failed command gives a context that no test expects. An empty optional would pass for
        // a refused read in the tests that look for one.
        if (command("fill area " + text) != "ok" || command("select area " + std::to_string(from) + " " +
                                                            std::to_string(to)) != "ok")
            return InsertionContext(std::string("command failed"), std::nullopt);
        const FocusSnapshot focus = desktop.focus(*child, "area", "AXTextArea");
        EXPECT_TRUE(focus.element);
        // The deadline is a point in time, taken after the commands and the focus lookup, so their
        // duration does not use up the allowance.
        return gatherer->readCursor(focus, scheduler.clock().uptime() + allowed);
    }
    std::string command(const std::string& line) { return test::TextFieldsDesktop::command(*child, line); }

    // Members are destroyed in reverse order, so the gatherer goes before the scheduler and the
    // desktop it points into. Keep it declared last.
    test::TextFieldsDesktop desktop;
    std::unique_ptr<test::ChildProcess> child;
    SystemScheduler scheduler;
    std::unique_ptr<EditorHintsGatherer> gatherer;
};

TEST_F(CaretReadDesktop, ReadsBeforeAndAfterTheCaretOrSelection) {
    EXPECT_EQ(readAfter("", 0, 0), InsertionContext(std::string(), std::string()));
    EXPECT_EQ(readAfter("let userName = 1", 16, 16), InsertionContext(std::string("let userName = 1"), std::string()));
    // Offsets 4 to 12 select "userName", which belongs to neither side of the result.
    EXPECT_EQ(readAfter("let userName = parse(x)", 4, 12),
              InsertionContext(std::string("let "), std::string(" = parse(x)")));
    // Offsets count UTF-16 units: the emoji is two.
    EXPECT_EQ(readAfter("a \U0001F600 b", 4, 4), InsertionContext(std::string("a \U0001F600"), std::string(" b")));
}

TEST_F(CaretReadDesktop, AnAreaDescribedAsATerminalIsNotRead) {
    ASSERT_EQ(command("describe area Terminal 2"), "ok");
    EXPECT_FALSE(readAfter("$ make", 6, 6));
    // This description replaces the first one. It also begins with "terminal 2", so the refusal
    // does not rest on that beginning alone.
    ASSERT_EQ(command("describe area terminal 2.md"), "ok");
    EXPECT_EQ(readAfter("# notes", 7, 7), InsertionContext(std::string("# notes"), std::string()));
}

TEST_F(CaretReadDesktop, AnExpiredDeadlineReadsNothing) {
    // Shows that the area can be read, so the empty result below comes from the deadline, which
    // has already been reached with 0ms.
    EXPECT_TRUE(readAfter("abc", 3, 3));
    EXPECT_FALSE(readAfter("abc", 3, 3, 0ms));
}

}  // namespace
}  // namespace quillbox
