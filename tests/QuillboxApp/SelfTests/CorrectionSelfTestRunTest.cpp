// The correction self-test's run over stand-ins for its window and the
// accessibility reads, with the real watcher, presenter, ledger, saved
// spellings and history store in a temporary folder, on the Qt main queue.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/PointerEvents/Fake/FakePointerEvents.hpp"
#include "Platform/Screens/Fake/FakeScreens.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "QuillboxApp/SelfTests/CorrectionSelfTest.hpp"
#include "support/QtTesting.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// The test window: its text, changed by the commands as the real window
// changes it (ASCII texts only).
class WindowStandIn final : public SelfTestWindowTarget {
public:
    std::string text;

    // Answers the text commands the self-test sends to its window. Only set-text and insert change
    // the text; a command not listed is acknowledged with "ok", so the run carries on.
    std::optional<std::string> command(const std::string& line) override {
        if (line == "state") return "state active true key true";
        if (line == "window") return "window 7";
        if (line == "text editable") return "text " + text;
        if (line.starts_with("set-text ")) {
            text = line.substr(9);
            return "ok";
        }
        if (line.starts_with("insert ")) {
            unsigned from = 0, length = 0;
            int used = 0;
            // %n stores how many characters were read so far and is not counted in the result,
            // hence 2. For "insert 4 2 abc" it gives 11, where "abc" begins.
            if (std::sscanf(line.c_str(), "insert %u %u %n", &from, &length, &used) != 2) return "error";
            // Offsets count bytes, which equal characters only for ASCII. `from` must not lie
            // beyond the end of the text, or replace throws.
            text.replace(from, length, line.substr(static_cast<std::size_t>(used)));
            return "ok";
        }
        return "ok";
    }
    // A running process, as the watcher checks.
    std::int32_t pid() const override { return ::getpid(); }
};

// The window's text view has the focus; its value is the window's text.
class FieldFocus final : public FocusReading {
public:
    // `window` points at the window once it was started.
    explicit FieldFocus(const WindowStandIn* const* window) : window_(window) {}

    bool isTrusted() override { return true; }
    BusPresence busPresence(std::int32_t) override { return BusPresence::never; }
    // Reports the test process itself, the same pid WindowStandIn gives, so the focus appears to
    // belong to the test window.
    FocusSnapshot snapshot() override {
        FocusSnapshot now;
        now.pid = ::getpid();
        now.role = "AXTextArea";
        now.element = element_;
        return now;
    }
    FocusSnapshot snapshotWithApplicationFallback() override { return snapshot(); }
    FocusedElementRead focusedElement() override { return {::getpid(), element_, false}; }
    std::optional<std::string> stringAttribute(const FocusedElement&, std::string_view name) override {
        // Before the window is started there is no value to read. Afterwards the text is read
        // afresh on each call, so an edit made through command() shows up in the next read.
        if (name != "AXValue" || !*window_) return std::nullopt;
        return (*window_)->text;
    }
    // The caret and the text around it are reported as unknown here and in the reads below, which
    // leaves the whole value as the only text source.
    std::optional<AccessibleTextRange> selectedTextRange(const FocusedElement&) override { return std::nullopt; }
    std::optional<std::int64_t> characterCount(const FocusedElement&) override { return std::nullopt; }
    PrecedingCharacter characterBeforeCaret(const FocusedElement&) override { return PrecedingCharacter::unknown(); }
    std::optional<std::string> characterAfterCaret(const FocusedElement&) override { return std::nullopt; }
    std::optional<InsertionContext> surroundingText(const FocusedElement&) override { return std::nullopt; }

private:
    // A pointer to the rig's pointer, because this object is built before the window exists and
    // must notice when it is set.
    const WindowStandIn* const* window_;
    // Created once and shared, so each read names the same element and the focus never seems to
    // move.
    std::shared_ptr<const FocusedElement> element_ =
        std::make_shared<const FocusedElement>(nullptr, AccessibleElement::object(":1.7", "/text"));
};

// Draws nothing; the card lives only in the presenter's state, and the rig feeds the Save click
// straight to the presenter.
class HiddenSurface final : public CardSurface {
public:
    void show(const std::optional<CardViewState>&) override {}
};
// Drops what is written, so a test run leaves the user's clipboard as it was.
class NoClipboard final : public ClipboardWriting {
public:
    void write(const std::string&, bool) override {}
};

// Holds what one run needs. The member order matters: `focus` takes the address of `window`, and
// `report` takes `output`, so each must follow what it uses.
struct RunRig {
    test::TempDir dir;
    // Not owned: the run holds the window through the unique_ptr it gets from startTarget. It
    // stays null until then, which also shows whether a window was ever opened.
    const WindowStandIn* window = nullptr;
    std::shared_ptr<FieldFocus> focus = std::make_shared<FieldFocus>(&window);
    std::shared_ptr<DeliveryCardPresenter> presenter =
        DeliveryCardPresenter::make(std::make_shared<HiddenSurface>(), std::make_shared<NoClipboard>());
    SystemScheduler scheduler;
    // An unnamed temporary file that disappears when the destructor closes it.
    std::FILE* output = std::tmpfile();
    PasteSelfTestReport report{output, "correction-selftest"};
    // Where the Save button is said to be; empty means it is not on the screen.
    std::optional<PillPoint> savePoint;

    ~RunRig() { std::fclose(output); }

    // The callbacks capture this rig, so it must outlive the run.
    CorrectionSelfTestEnvironment environment(std::filesystem::path temporary) {
        return CorrectionSelfTestEnvironment{
            .scheduler = scheduler,
            .focus = focus,
            .startTarget =
                [this]() -> std::unique_ptr<SelfTestWindowTarget> {
                // The raw pointer is noted before ownership passes to the caller, so FieldFocus
                // can read the window's text from then on.
                auto started = std::make_unique<WindowStandIn>();
                window = started.get();
                return started;
            },
            .activateWindow = [](std::uint64_t) {},
            .presenter = presenter,
            .buttonPoint = [this](CardAction) { return savePoint; },
            .cardWindow = [] { return std::uint64_t{9}; },
            // What the card view does with a click on its Save button.
            .click = [this](PillPoint) { presenter->handle(CardAction::save); },
            .frontmostBundleID = [] { return std::optional<std::string>("window.standin"); },
            .clock = nullptr,
            .temporaryDirectory = std::move(temporary),
            .report = report,
        };
    }

    // Runs the whole test; its exit status, none when it did not end in time.
    std::optional<int> run(std::filesystem::path temporary, std::chrono::milliseconds limit) {
        // Shared with the coroutine, which may still write its status after the wait here has
        // given up.
        auto status = std::make_shared<std::optional<int>>();
        auto handle = spawn(MainQueue::shared(), store(runCorrectionSelfTest(environment(std::move(temporary))), status));
        // The task runs on the main queue, so this thread has to keep that queue turning while it
        // waits; plain blocking would stall the run.
        testing::spinUntil([&] { return status->has_value(); }, limit);
        return *status;
    }
    // Takes both arguments by value, so the coroutine's frame owns the task and a share of the
    // status for as long as it runs.
    static Task<void> store(Task<int> run, std::shared_ptr<std::optional<int>> status) {
        *status = co_await std::move(run);
    }

    std::vector<std::string> lines() const {
        // The report writes to this same stream, and C requires a repositioning call between
        // writing and reading.
        std::rewind(output);
        std::vector<std::string> all;
        char buffer[1024];
        // fgets keeps the newline, which is removed below. A line longer than 1023 characters
        // would come back in pieces.
        while (std::fgets(buffer, sizeof buffer, output)) {
            std::string line(buffer);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            all.push_back(line);
        }
        return all;
    }
};

TEST(CorrectionSelfTestRun, ASaveButtonOffTheScreenFailsTheRunAndItsFolderGoes) {
    RunRig rig;
    rig.savePoint = std::nullopt;
    EXPECT_EQ(rig.run(rig.dir.path(), 30000ms), std::optional<int>(1));
    const auto lines = rig.lines();
    ASSERT_FALSE(lines.empty());
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    // The two passing checks show that the run got as far as the card, so the missing button is
    // what failed it.
    for (const char* line : {"correction-selftest ok the real Accessibility value shows the edit",
                             "correction-selftest ok the card header and buttons",
                             "correction-selftest FAIL the Save button was on the screen"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << all;
    // The summary has a colon after FAIL and repeats the failed check's name; the check's own
    // line, looked for above, has none.
    EXPECT_EQ(lines.back(), "correction-selftest FAIL: the Save button was on the screen") << all;
    // The run's own folder must be removed on failure too.
    EXPECT_TRUE(std::filesystem::is_empty(rig.dir.path()));
}

TEST(CorrectionSelfTestRun, AStoreThatCannotOpenEndsWithoutASummary) {
    RunRig rig;
    // A regular file where the temporary directory should be.
    const auto file = rig.dir.path() / "not-a-folder";
    std::FILE* made = std::fopen(file.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    EXPECT_EQ(rig.run(file, 10000ms), std::optional<int>(1));
    const auto lines = rig.lines();
    // Exactly two lines: the folder's path, announced although nothing can be created under a
    // regular file, and the store's failure. A summary would make a third.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("correction-selftest temporary dictionary " + file.string() +
                                     "/quillbox-correction-selftest-"))
        << lines[0];
    EXPECT_EQ(lines[1], "correction-selftest FAIL temporary store");
    EXPECT_EQ(rig.window, nullptr);  // no window was opened
}

// The point is flipped, scaled and only then rounded to the nearest pixel. With ratio 2 and origin
// 800, 705.4 becomes 1410.8 and so 1411, and 800 - 73.6 = 726.4 becomes 1452.8 and so 1453.
// Rounding before scaling would give 1410 and 1452.
TEST(CorrectionSelfTestSteps, TheClickGoesToTheDesktopPixelOfTheOverlayPoint) {
    struct Case {
        double ratio;
        double origin;
        PillPoint point;
        std::string move;
    };
    // The overlay space is y-up from the first display's bottom (the flip
    // origin); the desktop is y-down in device pixels.
    const Case cases[] = {
        {1, 800, {705.4, 73.6}, "move 705,726"},
        {2, 800, {705.4, 73.6}, "move 1411,1453"},
        {1.5, 1080, {0, 1080}, "move 0,0"},
    };
    for (const auto& c : cases) {
        FakeScreens screens;
        screens.list = {FakeScreens::display(0, 1280, c.origin, 0, c.ratio)};
        screens.origin = c.origin;
        FakePointerEvents pointer;
        clickAt(pointer, screens, c.point);
        // The whole list is compared, so the move must come before the press and there must be
        // just one press and one release.
        EXPECT_EQ(pointer.events, (std::vector<std::string>{c.move, "down", "up"})) << c.ratio;
    }
}

TEST(CorrectionSelfTestSteps, StateLineWindowStateAndTheWindowManagerAttempts) {
    EXPECT_EQ((CorrectionSelfTestState{true, 31, 31, true, true, false}.line()),
              "accessibility trusted true, own pid 31, frontmost pid 31, focused element true, app active true, "
              "window key false");
    // A missing frontmost pid is printed as "none", so the line keeps all its fields.
    EXPECT_EQ((CorrectionSelfTestState{false, 31, std::nullopt, false, false, false}.line()),
              "accessibility trusted false, own pid 31, frontmost pid none, focused element false, app active false, "
              "window key false");
    EXPECT_EQ(parseWindowState("state active false key true"), (std::pair{false, true}));
    // Only the words true and false are accepted; another word rejects the whole line, and no
    // reply at all gives no state either.
    EXPECT_EQ(parseWindowState("state active yes key true"), std::nullopt);
    EXPECT_EQ(parseWindowState(std::nullopt), std::nullopt);
    std::vector<int> attempts;
    for (int attempt = 1; attempt <= 30; ++attempt)
        if (activatesThroughWindowManager(attempt)) attempts.push_back(attempt);
    // Of the 30 attempts, the fourth and every tenth after it go through the window manager.
    EXPECT_EQ(attempts, (std::vector<int>{4, 14, 24}));
}

}  // namespace
}  // namespace quillbox
