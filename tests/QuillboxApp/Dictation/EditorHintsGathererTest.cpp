/*
 * Checks the steps by which a focused application becomes editor hints: mapping its bundle ID to a
 * kind of source, choosing a terminal's working directory, finding a project's folder, and reading
 * the text around the caret. The choices are tested as pure functions on hand-made values. The
 * folder lookup runs on real files in a temporary directory, and the caret read runs over a fake
 * accessibility layer and a fake workspace. The caret fixture keeps the focus, the frontmost
 * application and the element's owner in agreement, and its tests break one of these at a time to
 * show that the read then gives nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Accessibility/Fake/FakeAccessibility.hpp"
#include "Platform/Workspace/Fake/FakeWorkspace.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "QuillboxApp/Dictation/EditorHintsGatherer.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using Kind = EditorHintsSource::Kind;
using Entry = TerminalWorkingDirectory::Entry;

// A code editor carries a second value, such as "Code", the same name the folder lookup takes as a
// directory under the configuration path. Xcode and the terminals carry none.
TEST(EditorHintsSourceTest, KnownEditorsAndTerminalsOnly) {
    struct Case {
        std::optional<std::string> bundleID;
        std::optional<EditorHintsSource> source;
    };
    const std::vector<Case> cases{
        {"com.microsoft.VSCode", EditorHintsSource{Kind::codeEditor, "Code"}},
        {"com.microsoft.VSCodeInsiders", EditorHintsSource{Kind::codeEditor, "Code - Insiders"}},
        {"com.todesktop.230313mzl4w4u92", EditorHintsSource{Kind::codeEditor, "Cursor"}},
        {"com.apple.dt.Xcode", EditorHintsSource{Kind::xcode, std::nullopt}},
        {"com.apple.Terminal", EditorHintsSource{Kind::terminal, std::nullopt}},
        {"org.kde.konsole", EditorHintsSource{Kind::terminal, std::nullopt}},
        {"xterm", EditorHintsSource{Kind::terminal, std::nullopt}},
        {"com.mitchellh.ghostty", EditorHintsSource{Kind::terminal, std::nullopt}},
        {"net.kovidgoyal.kitty", EditorHintsSource{Kind::terminal, std::nullopt}},
        {"com.github.wez.wezterm", EditorHintsSource{Kind::terminal, std::nullopt}},
        {"com.microsoft.vscode", std::nullopt},  // compared exactly
        {"com.google.Chrome", std::nullopt},
        {"code", std::nullopt},  // a Linux identity the workspace layer did not translate
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(EditorHintsSource::from(c.bundleID), c.source) << c.bundleID.value_or("-");
}

TEST(EditorHintsGathererTest, TextAreasAndTerminalLabels) {
    EXPECT_TRUE(EditorHintsGatherer::isEditorTextArea("AXTextArea", std::nullopt));
    // An empty subrole counts the same as a missing one; the secure subrole rules the area out
    // even though its role fits.
    EXPECT_TRUE(EditorHintsGatherer::isEditorTextArea("AXTextArea", ""));
    EXPECT_FALSE(EditorHintsGatherer::isEditorTextArea("AXTextArea", "AXSecureTextField"));
    EXPECT_FALSE(EditorHintsGatherer::isEditorTextArea("AXTextField", std::nullopt));
    EXPECT_FALSE(EditorHintsGatherer::isEditorTextArea(std::nullopt, std::nullopt));

    struct Case {
        const char* label;
        bool terminal;
    };
    // Case is ignored, but the word has to stand first and end there, so "terminals" and "my
    // terminal 2" fail. Names that look like files, such as "terminal 2.md", are documents and
    // stay readable.
    for (const Case& c : {Case{"Terminal 2", true}, Case{"terminal, zsh", true}, Case{"TERMINAL", true},
                          Case{"Terminal\u2003bash", true},  // a Unicode space
                          Case{"terminal 2.md", false}, Case{"Terminal.swift", false}, Case{"terminals", false},
                          Case{"my terminal 2", false}, Case{"main.cpp", false}}) {
        EXPECT_EQ(EditorHintsGatherer::namesTerminal(c.label), c.terminal) << c.label;
    }
}

TEST(AccessibilityTextSourceTest, MessagingTimeoutIsTheTimeLeftWithinBounds) {
    const Clock::SteadyTime now{100s};
    struct Case {
        Clock::Duration left;
        std::optional<AccessibilityTimeout> timeout;
    };
    // The time left is held between 5 ms and 250 ms: 300 ms is cut to 250, 100 passes unchanged
    // and 1 is raised to 5. With nothing left there is no timeout at all, rather than the lower
    // bound.
    for (const Case& c : {Case{300ms, 250ms}, Case{100ms, 100ms}, Case{1ms, 5ms}, Case{0ms, std::nullopt},
                          Case{-1s, std::nullopt}}) {
        EXPECT_EQ(AccessibilityTextSource::messagingTimeout(now + c.left, now), c.timeout)
            << std::chrono::duration_cast<std::chrono::milliseconds>(c.left).count();
    }
}

Entry process(std::int32_t pid, std::int32_t parent, bool foreground = false, std::uint64_t started = 0,
              std::optional<std::string> directory = std::nullopt) {
    // One flag fills both booleans of the entry, so a process made here either has a terminal and
    // is in its foreground, or neither.
    return Entry{pid, parent, foreground, foreground, started, std::move(directory)};
}

std::vector<std::int32_t> pids(const std::vector<Entry>& entries) {
    std::vector<std::int32_t> result;
    for (const Entry& entry : entries) result.push_back(entry.pid);
    return result;
}

TEST(TerminalWorkingDirectoryTest, DescendantsAreBreadthFirstAndCapped) {
    // 10 owns 20 and 30; 20 owns 21; 30 owns 31; 99 is not below 10.
    const std::vector<Entry> entries{process(21, 20), process(20, 10), process(99, 1), process(30, 10),
                                     process(31, 30)};
    // Both children of 10 come before the grandchildren, although 21 is listed first in the input.
    // Within a level the order is that of the entries.
    EXPECT_EQ(pids(TerminalWorkingDirectory::descendants(10, entries)), (std::vector<std::int32_t>{20, 30, 21, 31}));
    EXPECT_TRUE(TerminalWorkingDirectory::descendants(31, entries).empty());

    std::vector<Entry> wide;
    // This makes 698 children, pids 2 to 699. The cap keeps the first 500, so the last one kept is
    // 2 + 499 = 501.
    for (std::int32_t pid = 2; pid < 700; ++pid) wide.push_back(process(pid, 1));
    const auto capped = TerminalWorkingDirectory::descendants(1, wide);
    ASSERT_EQ(capped.size(), 500u);
    EXPECT_EQ(capped.back().pid, 501);
}

TEST(TerminalWorkingDirectoryTest, ChoosesOneDirectoryByTitleElseByLatestStart) {
    const Entry app = process(2, 1, true, 100, "/home/u/app");
    const Entry appAgain = process(3, 1, true, 50, "/home/u/app");
    const Entry api = process(4, 1, true, 200, "/home/u/API");
    // This entry and the next two start later than the usable ones. If being in the background,
    // sitting at "/" or having no directory did not rule them out, they would win on start time.
    const Entry background = process(5, 1, false, 900, "/home/u/other");
    const Entry root = process(6, 1, true, 950, "/");
    const Entry none = process(7, 1, true, 990, std::nullopt);
    struct Case {
        std::vector<Entry> entries;
        std::optional<std::string> title;
        std::optional<std::filesystem::path> chosen;
    };
    // A title that names one folder decides first, and the start time only settles what the title
    // leaves open. In "vim — app" the title picks app, started at 100, over API, started at 200;
    // "zsh" names neither, so API wins.
    const std::vector<Case> cases{
        {{app, appAgain, background, root, none}, std::nullopt, "/home/u/app"},
        {{app, api}, "vim — app", "/home/u/app"},
        {{app, api}, "ssh api.example", "/home/u/API"},  // the folder name ignoring case
        {{app, api}, "zsh", "/home/u/API"},              // the later start wins
        {{app, api}, "app and api", "/home/u/API"},      // both named: the later start
        {{process(8, 1, true, 200, "/a/x"), process(9, 1, true, 200, "/b/y")}, std::nullopt, "/a/x"},  // equal: first
        {{root, background, none}, "anything", std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The index is printed on failure because the cases have no names of their own.
        EXPECT_EQ(TerminalWorkingDirectory::choose(cases[i].entries, cases[i].title), cases[i].chosen) << i;
    }
}

TEST(TerminalWorkingDirectoryTest, ParsesProcessStatus) {
    // The command holds a space and a parenthesis; tty 34816 is /dev/pts/0.
    const std::string stat =
        "4242 (my (odd) sh) S 4200 4242 4242 34816 4242 4194304 100 0 0 0 1 2 0 0 20 0 1 0 12345 9000 100 "
        "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
    const auto entry = ProcfsProcessTable::parseStat(stat, 1'700'000'000, 100);
    ASSERT_TRUE(entry);
    // The start is 12345 ticks at 100 a second, so 123 whole seconds are added to the boot time
    // 1,700,000,000. The process is in the foreground because its group, 4242, is also the
    // terminal's foreground group.
    EXPECT_EQ(*entry, (Entry{4242, 4200, true, true, 1'700'000'123, std::nullopt}));

    // Terminal number 0 means no controlling terminal, and the foreground group is then -1, which
    // does not match the process group 77.
    const std::string daemon = "77 (cron) S 1 77 77 0 -1 4194304 0 0 0 0 0 0 0 0 20 0 1 0 500 0 0\n";
    const auto background = ProcfsProcessTable::parseStat(daemon, 1'700'000'000, 100);
    ASSERT_TRUE(background);
    EXPECT_FALSE(background->isForeground);
    EXPECT_FALSE(background->hasTTY);

    // In order: nothing at all, no parentheses around the command, a line cut off before the start
    // time, and a pid that is not a number. The last one is otherwise long enough, so only its pid
    // can make it fail.
    for (const char* broken : {"", "77 cron S 1", "77 (cron) S 1 77 77", "x (cron) S 1 77 77 0 -1 1 0 0 0 0 0 0 0 0 20 0 1 0 5"})
        EXPECT_FALSE(ProcfsProcessTable::parseStat(broken, 0, 100)) << broken;
}

class WorkspaceFolderTest : public ::testing::Test {
protected:
    // Only the path is worked out here. Nothing is created, so a test can still look up a name
    // while the storage folder is absent.
    void SetUp() override { storage = config.path() / "Code" / "User" / "workspaceStorage"; }

    // The directory is really created, because an entry that points to a folder not on the disk is
    // passed over.
    std::filesystem::path project(const std::string& relative) {
        const auto folder = config.path() / "projects" / relative;
        std::filesystem::create_directories(folder);
        return folder;
    }
    // Each stored workspace has a directory of its own holding one workspace.json, so different
    // names are needed for entries that should exist side by side.
    void entry(const std::string& name, const std::string& json) {
        std::filesystem::create_directories(storage / name);
        std::ofstream(storage / name / "workspace.json") << json;
    }
    std::optional<std::filesystem::path> folder(const std::string& name) {
        return EditorHintsGatherer::workspaceFolder(config.path(), "Code", name);
    }

    test::TempDir config;
    std::filesystem::path storage;
};

TEST_F(WorkspaceFolderTest, FindsTheOneFolderOpenUnderTheProjectName) {
    // This has to run before the first entry() call, which creates the storage folder.
    EXPECT_FALSE(folder("app")) << "no storage folder";
    const auto app = project("one/app");
    const auto spaced = project("my project");
    entry("a", R"({"folder": "file://)" + app.string() + R"("})");
    // The space is percent-encoded in the URL, so the lookup below succeeds only if the path is
    // decoded before its last part is compared.
    entry("b", R"({"folder": "file://)" + config.path().string() + R"(/projects/my%20project"})");
    entry("c", R"({"folder": "file:///nowhere/ghost"})");                   // no such folder
    entry("d", R"({"folder": "vscode-remote://ssh-remote+box/srv/app"})");  // not a file URL
    entry("e", R"(["file:///srv/app"])");                                   // not an object
    entry("f", "{not json");
    // Too large to read: were it read, its second "app" would make the name ambiguous.
    entry("g", R"({"folder": "file://)" + project("two/app").string() + R"(", "pad": ")" + std::string(4096, 'x') +
                   R"("})");
    // Only entry "a" may count for this name, although the paths in "d", "e" and "g" end in "app"
    // too. The malformed entries must not stop the search either.
    EXPECT_EQ(folder("app"), app);
    EXPECT_EQ(folder("my project"), spaced);
    EXPECT_FALSE(folder("ghost"));
    EXPECT_FALSE(folder("App")) << "names compare exactly";
}

TEST_F(WorkspaceFolderTest, TwoFoldersOfTheSameNameGiveNone) {
    // Both folders exist and both end in "app", so the name alone cannot tell them apart. No
    // answer is given rather than a guess at one of them.
    entry("a", R"({"folder": "file://)" + project("one/app").string() + R"("})");
    entry("b", R"({"folder": "file://)" + project("two/app").string() + R"("})");
    EXPECT_FALSE(folder("app"));
}

// A focused text area of an editor over the fake accessibility layer.
class CaretReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process 42 is the frontmost application, the focused one and the owner of the element. A
        // read needs all three to agree.
        workspace->setFrontmost(RunningApplication{42, "com.microsoft.VSCode", "Code", false});
        focus.pid = 42;
        focus.bundleID = "com.microsoft.VSCode";
        focus.focusedOwnerPID = 42;
        focus.role = "AXTextArea";
        focus.windowTitle = "main.cpp — app — Visual Studio Code";
        focus.element = std::make_shared<const FocusedElement>(nullptr, ref);
    }
    // Registers the text area under `ref`, the same reference the focused element holds, so the
    // next read finds it. The count is taken from the size in bytes, which equals the number of
    // characters only while the texts are ASCII. With countKnown false the attribute is left out
    // instead of set to zero.
    void area(const std::string& text, AccessibleTextRange selection, bool countKnown = true,
              std::optional<std::string> description = std::nullopt, std::optional<std::string> title = std::nullopt) {
        FakeAccessibleElement element;
        element.strings["AXValue"] = text;
        if (description) element.strings["AXDescription"] = *description;
        if (title) element.strings["AXTitle"] = *title;
        element.ranges["AXSelectedTextRange"] = selection;
        if (countKnown) element.integers["AXNumberOfCharacters"] = static_cast<std::int64_t>(text.size());
        element.pid = 42;
        accessibility->set(ref, element);
    }
    // The manual clock stands still during a read, so the full 150 ms remain from its first call
    // to its last.
    std::optional<InsertionContext> read() { return gatherer.readCursor(focus, scheduler.clock().uptime() + 150ms); }
    EditorHintsGatherer::Environment environment(std::function<bool()> hints, std::function<bool()> boost) {
        return {accessibility, workspace, nullptr, &scheduler, &ThreadPool::shared(), "/nonexistent", hints, boost};
    }

    ManualScheduler scheduler;
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    AccessibleElement ref = AccessibleElement::object(":1.5", "/org/a11y/atspi/accessible/7");
    FocusSnapshot focus;
    // Declared last because its initializer uses the scheduler and both fakes, and members are
    // initialized in the order of declaration.
    EditorHintsGatherer gatherer{environment([] { return true; }, [] { return true; })};
};

TEST_F(CaretReadTest, ReadsAroundTheCaretAndSelection) {
    // An empty text gives a context of two empty strings, which differs from no context at all.
    // The next case, a caret at 0 in "abc", gives no context.
    area("", {0, 0});
    EXPECT_EQ(read(), InsertionContext(std::string(), std::string()));
    area("abc", {0, 0});
    EXPECT_FALSE(read()) << "position 0 of a text that is not empty";
    area("let userName = 1", {16, 0});
    EXPECT_EQ(read(), InsertionContext(std::string("let userName = 1"), std::string()));
    // The selection starts at 4 and is 8 long, covering "userName". The text before ends at 4 and
    // the text after begins at 12, so the selected word is in neither.
    area("let userName = parseJSON(x)", {4, 8});
    EXPECT_EQ(read(), InsertionContext(std::string("let "), std::string(" = parseJSON(x)")));
    area("let userName = parseJSON(x)", {4, 8}, false);
    EXPECT_EQ(read(), InsertionContext(std::string("let "), std::string())) << "no count: no after";

    // At most 300 characters before the caret and 40 after it are kept. With the caret at 400
    // these are offsets 100 to 399, all "a", and 400 to 439, all "b".
    const std::string longText = std::string(400, 'a') + std::string(100, 'b');
    area(longText, {400, 0});
    EXPECT_EQ(read(), InsertionContext(std::string(300, 'a'), std::string(40, 'b')));
}

TEST_F(CaretReadTest, TerminalPanelsOtherFocusAndAnExpiredDeadlineAreNotRead) {
    area("$ make", {6, 0}, true, "Terminal 2");
    EXPECT_FALSE(read());
    area("# notes", {7, 0}, true, "terminal 2.md");
    EXPECT_EQ(read(), InsertionContext(std::string("# notes"), std::string()));
    // The title is held to the same rule when the description says nothing.
    area("$ make", {6, 0}, true, std::nullopt, " terminal, zsh\n");
    EXPECT_FALSE(read());
    area("$ make", {6, 0}, true, std::nullopt, "terminal 2.md");
    EXPECT_EQ(read(), InsertionContext(std::string("$ make"), std::string()));

    area("abc", {3, 0});
    workspace->setFrontmost(RunningApplication{7, "com.google.Chrome", "Chrome", false});
    EXPECT_FALSE(read()) << "no longer frontmost";
    workspace->setFrontmost(RunningApplication{42, "com.microsoft.VSCode", "Code", false});
    focus.focusedOwnerPID = 43;
    EXPECT_FALSE(read()) << "the element belongs to another process";
    focus.focusedOwnerPID = 42;

    // Emptying the record first makes the check below cover only the two expired reads. A deadline
    // equal to the present moment already counts as expired, and the layer is then not called at
    // all.
    accessibility->clearCalls();
    EXPECT_FALSE(gatherer.readCursor(focus, scheduler.clock().uptime()));
    EXPECT_FALSE(gatherer.readCursor(focus, scheduler.clock().uptime() - 1s));
    EXPECT_TRUE(accessibility->calls().empty());
    EXPECT_TRUE(read());
    // With 150 ms left, under the 250 ms ceiling, each call gets the whole remainder.
    for (const auto& call : accessibility->calls()) EXPECT_EQ(call.timeout, 150ms) << call.name;
}

TEST_F(CaretReadTest, NoTaskWithASettingOffASecureFieldOrAnotherApplication) {
    // Each pair turns off one of the two settings, so either one alone is enough to prevent a
    // task.
    for (const auto& [hints, boost] : {std::pair{false, true}, std::pair{true, false}}) {
        EditorHintsGatherer off(environment([hints = hints] { return hints; }, [boost = boost] { return boost; }));
        EXPECT_FALSE(off.start(focus));
    }
    // The copy differs from the working focus in one field, so the refusal can only come from that
    // field.
    FocusSnapshot secure = focus;
    secure.isSecure = true;
    EXPECT_FALSE(gatherer.start(secure));
    FocusSnapshot browser = focus;
    browser.bundleID = "com.google.Chrome";
    EXPECT_FALSE(gatherer.start(browser));
    browser.bundleID.reset();
    EXPECT_FALSE(gatherer.start(browser));
}

TEST_F(CaretReadTest, TheInputFollowsTheKind) {
    const Clock::SteadyTime deadline = scheduler.clock().uptime() + 150ms;
    const auto editor = gatherer.input(focus, *EditorHintsSource::from(focus.bundleID), deadline);
    EXPECT_EQ(editor.titleStyle, EditorHints::TitleStyle::vscode);
    EXPECT_EQ(editor.windowTitle, focus.windowTitle);
    ASSERT_TRUE(editor.readCursor);
    ASSERT_TRUE(editor.files);
    // The area is set after the input was made, and the reader still returns its text. The read
    // therefore happens when readCursor is called, with the deadline passed then.
    area("abc", {3, 0});
    EXPECT_EQ(editor.readCursor(deadline), InsertionContext(std::string("abc"), std::string()));

    // The application is still a known editor; the role alone takes the reader away.
    FocusSnapshot field = focus;
    field.role = "AXTextField";
    EXPECT_FALSE(gatherer.input(field, *EditorHintsSource::from(field.bundleID), deadline).readCursor);

    // The focus is the same editor text area as before, so the missing title style and reader
    // follow from the terminal kind and not from the focus.
    const auto terminal = gatherer.input(focus, EditorHintsSource{Kind::terminal, std::nullopt}, deadline);
    EXPECT_FALSE(terminal.titleStyle);
    EXPECT_FALSE(terminal.readCursor);
}

}  // namespace
}  // namespace quillbox
