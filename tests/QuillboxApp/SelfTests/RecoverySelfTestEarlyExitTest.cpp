// The recovery self-test's early exits: an engine that does not load and a
// store that cannot be opened end the run before the clipboard is touched,
// and leave the run's folder where it was made.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Error.hpp"
#include "QuillboxApp/SelfTests/RecoverySelfTest.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace R = RecoverySelfTest;

// Nothing has the focus; the early exits never ask.
class EarlyExitFocus final : public FocusReading {
public:
    // The answers are fixed and empty throughout: not trusted, default snapshots, no element, no
    // text. They exist to satisfy the interface that the environment asks for.
    bool isTrusted() override { return false; }
    BusPresence busPresence(std::int32_t) override { return BusPresence::never; }
    FocusSnapshot snapshot() override { return {}; }
    FocusSnapshot snapshotWithApplicationFallback() override { return {}; }
    FocusedElementRead focusedElement() override { return {std::nullopt, nullptr, false}; }
    std::optional<std::string> stringAttribute(const FocusedElement&, std::string_view) override { return std::nullopt; }
    std::optional<AccessibleTextRange> selectedTextRange(const FocusedElement&) override { return std::nullopt; }
    std::optional<std::int64_t> characterCount(const FocusedElement&) override { return std::nullopt; }
    PrecedingCharacter characterBeforeCaret(const FocusedElement&) override { return PrecedingCharacter::unknown(); }
    std::optional<std::string> characterAfterCaret(const FocusedElement&) override { return std::nullopt; }
    std::optional<InsertionContext> surroundingText(const FocusedElement&) override { return std::nullopt; }
};

// Reads back what the report wrote to the same stream. Rewinding is needed first, since the
// position stands at the end after writing and C wants a repositioning between output and input.
std::vector<std::string> earlyExitLines(std::FILE* file) {
    std::rewind(file);
    std::vector<std::string> lines;
    char buffer[1024];
    // One read yields at most 1023 characters, so a longer line would come back as two entries.
    while (std::fgets(buffer, sizeof buffer, file)) {
        std::string line = buffer;
        // The last line may lack its line break and is then kept whole.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct EarlyExitRun {
    std::vector<std::string> lines;
    // Stays empty when the run did not end within the turns allowed, so a hang shows up as a
    // failed comparison.
    std::optional<int> status;
};

// The run over a host whose engine cannot be made, in `temporaryDirectory`.
EarlyExitRun runEarlyExit(const std::filesystem::path& temporaryDirectory, FakePasteboard& pasteboard) {
    ManualExecutor main;
    ManualScheduler scheduler;
    // The factory throws instead of returning an engine; the host has to turn that into its failed
    // state, which is what the run then meets.
    auto host = EngineHost::create(
        "parakeet-tdt-v3",
        [](const std::string&) -> std::shared_ptr<Transcriber> { throw QuillboxError("no speech model here"); }, main,
        scheduler.clock());
    host->start();
    // The main queue moves only when drained here, and the yield lets other threads get on with
    // their work. The turn limit makes a load that never ends fail at the check below instead of
    // hanging the test.
    for (int turn = 0; turn < 10000 && host->isLoading(); ++turn) {
        main.drain();
        std::this_thread::yield();
    }
    EXPECT_TRUE(host->state().isFailed());
    std::FILE* out = std::tmpfile();
    EarlyExitFocus focus;
    PasteSelfTestReport report(out, R::prefix);
    // Shared with the coroutine, so the slot lives as long as either side still needs it.
    auto status = std::make_shared<std::optional<int>>();
    // The coroutine gets everything as parameters, which its frame keeps. Captures would live in
    // the lambda object and not in the frame.
    auto body = [](R::Environment environment, std::shared_ptr<std::optional<int>> into) -> Task<void> {
        *into = co_await R::run(std::move(environment));
    };
    // Many parts are null or empty. That is enough only because the run has to end before it needs
    // them; a test that goes further must supply them.
    auto handle = spawn(main, body(R::Environment{
                                       .main = main,
                                       .scheduler = scheduler,
                                       .engineHost = host,
                                       .audioDecoder = nullptr,
                                       .tagger = nullptr,
                                       .defaults = nullptr,
                                       .pasteboard = pasteboard,
                                       .pill = nullptr,
                                       .presenter = nullptr,
                                       .cardWindow = {},
                                       .grab = {},
                                       .focus = focus,
                                       .startWindow = {},
                                       .makeInserter = {},
                                       .speech = {},
                                       .temporaryDirectory = temporaryDirectory,
                                       .shots = temporaryDirectory,
                                       .report = report,
                                   },
                                   status));
    for (int turn = 0; turn < 10000 && !status->has_value(); ++turn) {
        main.drain();
        std::this_thread::yield();
    }
    // The lines are read before the stream is closed, because closing a tmpfile deletes it.
    EarlyExitRun run{earlyExitLines(out), *status};
    std::fclose(out);
    return run;
}

TEST(RecoverySelfTestEarlyExit, AnEngineThatDoesNotLoadEndsTheRunAndLeavesTheClipboardAndTheFolder) {
    test::TempDir dir;
    FakePasteboard pasteboard;
    pasteboard.copyFromElsewhere({{{{pasteboardPlainTextType, "the user's text"}}}});
    // Both are taken after the copy above, so the later comparison sees only what the run itself
    // did.
    const auto before = pasteboard.contents();
    const auto changes = pasteboard.changeCount();
    const EarlyExitRun run = runEarlyExit(dir.path(), pasteboard);
    EXPECT_EQ(run.status, std::optional<int>(1));
    // Asserted, as the lines are indexed below. Exactly three also means that nothing was printed
    // after the failure.
    ASSERT_EQ(run.lines.size(), 3u);
    const std::string opening = "recovery-selftest temporary store and archive in ";
    // Only the fixed start of the folder's name is compared; the rest may differ from run to run.
    ASSERT_TRUE(run.lines[0].starts_with(opening + dir.path().string() + "/quillbox-recovery-selftest-"))
        << run.lines[0];
    EXPECT_EQ(run.lines[1], "recovery-selftest waiting for the engine");
    EXPECT_EQ(run.lines[2], "recovery-selftest FAIL the engine did not load");
    EXPECT_EQ(pasteboard.contents(), before);
    // Equal contents alone would miss a run that wrote the same text back, so the count of changes
    // is compared too.
    EXPECT_EQ(pasteboard.changeCount(), changes);
    EXPECT_EQ(pasteboard.handOvers(), 0);
    // The path is the rest of the line after the opening, so the report must add nothing behind
    // it.
    const std::filesystem::path folder = run.lines[0].substr(opening.size());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The mask keeps the nine permission bits and drops special ones such as setgid. What remains
    // must be 0700: open to the user only.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST(RecoverySelfTestEarlyExit, AStoreThatCannotBeOpenedEndsTheRunAtOnce) {
    test::TempDir dir;
    // A plain file stands where the run expects a folder. Nothing can be created beneath it, not
    // even by root, which would pass over a mere lack of permission.
    std::ofstream(dir.path() / "not-a-folder") << "x";
    FakePasteboard pasteboard;
    const EarlyExitRun run = runEarlyExit(dir.path() / "not-a-folder", pasteboard);
    EXPECT_EQ(run.status, std::optional<int>(1));
    // The opening line still comes first, but there is none about waiting for the engine: the
    // store is opened before that wait.
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[1], "recovery-selftest FAIL temporary store");
    // Nothing was copied beforehand in this test, so the count is still at its start.
    EXPECT_EQ(pasteboard.changeCount(), 0);
}

}  // namespace
}  // namespace quillbox
