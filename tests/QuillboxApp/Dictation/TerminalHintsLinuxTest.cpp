// Editor hints from real processes: programs running in pseudo-terminals of
// their own below this test process, which stands in for the terminal.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Accessibility/Fake/FakeAccessibility.hpp"
#include "Platform/Workspace/Fake/FakeWorkspace.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "QuillboxApp/Dictation/EditorHintsGatherer.hpp"
#include "support/GitRepository.hpp"
#include "support/TerminalProgram.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::TerminalProgram;

// An interactive shell waits at its prompt, so it stays in the foreground of its pseudo-terminal,
// in the folder it was started in, while the test looks.
const std::vector<std::string> shell{"/bin/sh", "-i"};
// Ends by itself after two minutes, far longer than a test needs it.
const std::vector<std::string> sleeper{"/bin/sleep", "120"};

class TerminalHintsTest : public ::testing::Test {
protected:
    // The focused application is this test process itself: the programs started in a test run
    // below it, so a search from its pid downwards finds them as it would find a terminal's
    // shells.
    FocusSnapshot terminalFocus(std::optional<std::string> title) const {
        FocusSnapshot focus;
        focus.pid = ::getpid();
        focus.bundleID = "com.apple.Terminal";
        focus.windowTitle = std::move(title);
        return focus;
    }

    test::TempDir temporary;
    ProcfsProcessTable table;
};

TEST_F(TerminalHintsTest, AShellInARepositoryGivesTheRepositoryAndItsFiles) {
    // Canonical, since Linux reports a process's working directory with symbolic links resolved. A
    // temporary folder reached through a link would otherwise never equal the path found.
    const fs::path repository = fs::canonical(temporary.path()) / "spellCheckerDemo";
    test::makeRepository(repository, {"src/WidgetFactory.cpp", "tools/zorblaxEngine.py"});
    // The shell starts two levels below the root, so the gatherer has to climb from the working
    // directory to find the repository.
    fs::create_directories(repository / "src" / "deep");
    TerminalProgram program(repository / "src" / "deep", shell);

    // With a single program below the process no title is needed to choose between folders. The
    // answer is the shell's own folder, not yet the repository's root.
    EXPECT_EQ(TerminalWorkingDirectory::directory(table, ::getpid(), std::nullopt), repository / "src" / "deep");

    SystemScheduler scheduler;
    auto processes = std::make_shared<ProcfsProcessTable>();
    // A terminal is followed through the process table alone, so the accessibility and workspace
    // ports are left null here.
    EditorHintsGatherer gatherer({nullptr, nullptr, processes, &scheduler, &ThreadPool::shared(), temporary.path(),
                                  [] { return true; }, [] { return true; }});
    const FocusSnapshot focus = terminalFocus("sh");
    // The deadline is a point on the scheduler's uptime clock, not a length of time, so the
    // default allowance is added to the present uptime.
    const auto input = gatherer.input(focus, *EditorHintsSource::from(focus.bundleID),
                                      scheduler.clock().uptime() + EditorHints::defaultDeadline);
    // The root's folder name comes first, then the files by their path from the root, although the
    // shell stands in src/deep.
    EXPECT_EQ(blockingWait(input.files()),
              (std::vector<std::string>{"spellCheckerDemo", "src/WidgetFactory.cpp", "tools/zorblaxEngine.py"}));

    // The whole gathering, under its deadline of 0.15 s. A busy machine can
    // take longer than that to start git the first time, and the gathering
    // then ends with what it has: it is asked again, a few times at most.
    const std::vector<std::string> expected{"spellCheckerDemo", "WidgetFactory", "zorblaxEngine"};
    std::vector<std::string> terms;
    const auto holdsAll = [&] {
        return std::all_of(expected.begin(), expected.end(), [&](const std::string& one) {
            return std::find(terms.begin(), terms.end(), one) != terms.end();
        });
    };
    // Stops at the first gathering that holds all three terms. Paths are reduced to names here:
    // src/WidgetFactory.cpp has to yield WidgetFactory.
    for (int attempt = 0; attempt < 10 && (attempt == 0 || !holdsAll()); ++attempt) {
        const auto hints = gatherer.start(focus);
        ASSERT_TRUE(hints);
        // Each attempt is judged by itself; terms left from an earlier one could make two partial
        // gatherings look like a full one.
        terms.clear();
        for (const auto& term : blockingWait(hints->terms())) terms.push_back(term.text);
    }
    for (const auto& one : expected) EXPECT_NE(std::find(terms.begin(), terms.end(), one), terms.end()) << one;
}

TEST_F(TerminalHintsTest, TwoForegroundProgramsAreToldApartByTheTitle) {
    const fs::path alpha = fs::canonical(temporary.path()) / "alphaService";
    const fs::path beta = fs::canonical(temporary.path()) / "betaWorker";
    fs::create_directories(alpha);
    fs::create_directories(beta);
    TerminalProgram first(alpha, sleeper);
    TerminalProgram second(beta, shell);

    // The title's BetaWorker selects the folder betaWorker, so the comparison ignores case. The
    // vim in it matches no running program and does no harm.
    EXPECT_EQ(TerminalWorkingDirectory::directory(table, ::getpid(), "vim — BetaWorker"), beta);
    EXPECT_EQ(TerminalWorkingDirectory::directory(table, ::getpid(), "alphaService: sleep"), alpha);
    // Another terminal's process has neither below it.
    EXPECT_FALSE(TerminalWorkingDirectory::directory(table, first.pid(), "alphaService"));
}

TEST_F(TerminalHintsTest, ARemovedFolderGivesNoDirectory) {
    const fs::path gone = fs::canonical(temporary.path()) / "removedLater";
    fs::create_directories(gone);
    TerminalProgram program(gone, sleeper);
    // Removes only the folder's name: the sleeping process keeps the deleted folder as its working
    // directory, and Linux still shows a path for it, marked as deleted. That path must not be
    // taken for a folder.
    fs::remove(gone);
    EXPECT_FALSE(table.workingDirectory(program.pid()));
    EXPECT_FALSE(TerminalWorkingDirectory::directory(table, ::getpid(), std::nullopt));
    // Far above the highest pid Linux can give out, so it cannot hit a running process by chance.
    EXPECT_FALSE(table.workingDirectory(999999999)) << "no such process";
}

// The editors' roads to a repository: the document a window shows (through
// the accessibility layer), and the folder a code editor has open under the
// project its title names.
TEST_F(TerminalHintsTest, EditorsFindTheirRepositoryByDocumentOrWorkspace) {
    const fs::path repository = fs::canonical(temporary.path()) / "zorblaxApp";
    test::makeRepository(repository, {"Sources/AppMain.swift"});
    const std::vector<std::string> listed{"zorblaxApp", "Sources/AppMain.swift"};

    auto accessibility = std::make_shared<FakeAccessibility>();
    auto workspace = std::make_shared<FakeWorkspace>();
    workspace->setFrontmost(RunningApplication{42, "com.apple.dt.Xcode", "Xcode", false});
    const auto field = AccessibleElement::object(":1.9", "/field");
    const auto window = AccessibleElement::object(":1.9", "/window");
    FakeAccessibleElement fieldAttributes;
    // The document is reached in two steps: from the focused field to its window by AXWindow, then
    // from the window to its file by AXDocument.
    fieldAttributes.elements["AXWindow"] = window;
    accessibility->set(field, fieldAttributes);
    FakeAccessibleElement windowAttributes;
    // The address names "App Main.swift" once %20 is decoded, which is not among the repository's
    // listed files. The repository is still found from where the document would lie.
    windowAttributes.strings["AXDocument"] = "file://" + (repository / "Sources" / "App%20Main.swift").string();
    accessibility->set(window, windowAttributes);

    SystemScheduler scheduler;
    const fs::path config = temporary.path() / "config";
    EditorHintsGatherer gatherer({accessibility, workspace, nullptr, &scheduler, &ThreadPool::shared(), config,
                                  [] { return true; }, [] { return true; }});
    FocusSnapshot focus;
    focus.pid = 42;
    focus.focusedOwnerPID = 42;
    focus.bundleID = "com.apple.dt.Xcode";
    focus.element = std::make_shared<const FocusedElement>(nullptr, field);
    // Worked out anew at each call, so that a slow earlier gathering takes no time from the next.
    const auto deadline = [&] { return scheduler.clock().uptime() + EditorHints::defaultDeadline; };
    const auto files = [&](const FocusSnapshot& of) {
        return blockingWait(gatherer.input(of, *EditorHintsSource::from(of.bundleID), deadline()).files());
    };
    EXPECT_EQ(files(focus), listed);
    // The same field and window, differing only in the secure flag, must yield no files.
    FocusSnapshot secure = focus;
    secure.isSecure = true;
    EXPECT_TRUE(files(secure).empty());

    test::writeText(config / "Cursor" / "User" / "workspaceStorage" / "5f2e" / "workspace.json",
                    R"({"folder": "file://)" + repository.string() + R"("})");
    // This snapshot has no element, so the window's document cannot help: the title and the stored
    // workspace are the whole trail.
    FocusSnapshot editor;
    editor.bundleID = "com.todesktop.230313mzl4w4u92";
    editor.windowTitle = "AppMain.swift — zorblaxApp — Cursor";
    EXPECT_EQ(files(editor), listed);
    // The stored folder is still zorblaxApp. A title naming another project must give nothing
    // rather than the one workspace that happens to be known.
    editor.windowTitle = "AppMain.swift — otherProject — Cursor";
    EXPECT_TRUE(files(editor).empty());
}

}  // namespace
}  // namespace quillbox
