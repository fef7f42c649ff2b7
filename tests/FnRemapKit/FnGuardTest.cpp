/*
 * Checks the guard's command-line rules, its removal of our entry from a key mapping and its wait
 * for the parent process. Parsing and removal are mostly table tests, the removal against a
 * FakeKeyMappingStore that can fail reads, refuse writes or change its content after a write. The
 * wait is tested with real processes: Waiter forks an application, which forks the waiting
 * process, and two pipes carry back the waiter's id and the sign that its wait has returned.
 */
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "FnRemapKit/Fake/FakeKeyMappingStore.hpp"
#include "FnRemapKit/FnGuard.hpp"
#include "support/ChildProcess.hpp"
#include "support/KeyMappingEntries.hpp"

using namespace quillbox;
namespace M = FnRemapMapping;

namespace {

using test::ours;
using test::capsToEscape;
using test::fnToF18;

// Puts a program path at index 0, because the parser takes the whole argv as main passes it; an
// empty list here is a command line without arguments.
std::optional<FnGuardArguments> parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/lib/quillbox/quillbox-fn-guard");
    return FnGuardArguments::parse(arguments);
}

}  // namespace

TEST(FnGuardArguments, AcceptedCommandLines) {
    struct Case {
        std::vector<std::string> arguments;
        std::int32_t parent;
        std::int64_t src;
        std::int64_t dst;
        bool savedMap = false;
    };
    // Decimal and hexadecimal spell the same usages: 0xFF00000003 is 1095216660483. A sign goes
    // after the hexadecimal prefix, so 0x-1 gives -1 and 0x+a gives 10, while -0x5 is among the
    // rejected lines.
    const Case cases[] = {
        {{"4242", "1095216660483", "30064771182", "--saved-map-on-stdin"}, 4242, M::fnSource, M::fnDestination, true},
        {{"4242", "1095216660483", "30064771182"}, 4242, M::fnSource, M::fnDestination},
        {{"4242", "0xFF00000003", "0X70000006e"}, 4242, M::fnSource, M::fnDestination},
        {{"+2", "1", "2"}, 2, 1, 2},
        {{"2147483647", "0x-1", "-9223372036854775808"}, 2147483647, -1, INT64_MIN},
        {{"7", "9223372036854775807", "0x7fffffffffffffff"}, 7, INT64_MAX, INT64_MAX},
        {{"7", "-0", "0x+a"}, 7, 0, 10},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.arguments);
        ASSERT_TRUE(parsed) << c.arguments[0] << " " << c.arguments[1] << " " << c.arguments[2];
        EXPECT_EQ(*parsed, (FnGuardArguments{c.parent, M::entry(c.src, c.dst), c.savedMap}));
    }
    // The guard of the output mute alone: no entry to remove.
    EXPECT_EQ(parse({"4242", "--output-only"}), (FnGuardArguments{4242, {}, false, true}));
}

TEST(FnGuardArguments, RejectedCommandLines) {
    // The parent id must be decimal and within 2 to 2147483647, and each flag is accepted in last
    // place only, once. Numbers just outside 64 bits, such as 9223372036854775808, are refused
    // rather than clamped, and 0x8000000000000000 does not wrap to a negative value.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"4242", "1"},
        {"4242", "1", "2", "3"},
        {"4242", "1", "2", "--saved-map-on-stdin", "--saved-map-on-stdin"},
        {"--saved-map-on-stdin", "4242", "1", "2"},
        {"4242", "1", "2", "--saved-map-on-stdin=1"},
        {"4242", "--output-only", "--saved-map-on-stdin"},
        {"4242", "1", "2", "--output-only"},
        {"--output-only", "4242"},
        {"1", "--output-only"},
        // process id
        {"0", "1", "2"},
        {"1", "1", "2"},
        {"-5", "1", "2"},
        {"2147483648", "1", "2"},
        {" 42", "1", "2"},
        {"42 ", "1", "2"},
        {"", "1", "2"},
        {"+", "1", "2"},
        {"+-42", "1", "2"},
        {"0x2a", "1", "2"},
        // usages
        {"42", "0x", "2"},
        {"42", "0X", "2"},
        {"42", "12a", "2"},
        {"42", "1", ""},
        {"42", "1", "0xg"},
        {"42", "-0x5", "2"},
        {"42", "9223372036854775808", "2"},
        {"42", "-9223372036854775809", "2"},
        {"42", "0x8000000000000000", "2"},
        {"42", "1", " 2"},
        {"42", "0x-", "2"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c) shown += "[" + a + "]";
        EXPECT_EQ(parse(c), std::nullopt) << shown;
    }
    EXPECT_EQ(FnGuardArguments::usage,
              "usage: quillbox-fn-guard <parent-pid> <src-usage> <dst-usage> [--saved-map-on-stdin]\n"
              "       quillbox-fn-guard <parent-pid> --output-only");
}

TEST(FnGuard, RemoveOurs) {
    struct Case {
        const char* name;
        std::optional<KeyMapping> mapping;
        FnGuardOutcome expected;
        std::optional<KeyMapping> after;
        int writes;
    };
    // An unset mapping and an empty one stay distinct: the first remains unset, while removing the
    // only entry leaves an empty mapping. Two copies of ours go in a single write, and nothing is
    // written when there is nothing to remove.
    const Case cases[] = {
        {"not set", std::nullopt, FnGuardOutcome::alreadyGone(), std::nullopt, 0},
        {"empty", KeyMapping{}, FnGuardOutcome::alreadyGone(), KeyMapping{}, 0},
        {"only others", KeyMapping{capsToEscape, fnToF18}, FnGuardOutcome::alreadyGone(),
         KeyMapping{capsToEscape, fnToF18}, 0},
        {"ours among others", KeyMapping{fnToF18, ours, capsToEscape}, FnGuardOutcome::removed(),
         KeyMapping{fnToF18, capsToEscape}, 1},
        {"ours twice", KeyMapping{ours, capsToEscape, ours}, FnGuardOutcome::removed(), KeyMapping{capsToEscape}, 1},
        {"only ours", KeyMapping{ours}, FnGuardOutcome::removed(), KeyMapping{}, 1},
    };
    for (const auto& c : cases) {
        FakeKeyMappingStore store(c.mapping);
        EXPECT_EQ(FnGuard::removeOurs(ours, store), c.expected) << c.name;
        EXPECT_EQ(store.mapping, c.after) << c.name;
        EXPECT_EQ(store.writeAttempts, c.writes) << c.name;
    }
}

TEST(FnGuard, RemoveOursFailures) {
    FakeKeyMappingStore unreadable(KeyMapping{ours});
    unreadable.readThrows = true;
    EXPECT_EQ(FnGuard::removeOurs(ours, unreadable),
              FnGuardOutcome::failed("could not read the current mapping: unsupportedShape"));
    // Without a successful read the other entries are unknown, so a write could wipe them.
    EXPECT_EQ(unreadable.writeAttempts, 0);

    FakeKeyMappingStore refusing(KeyMapping{capsToEscape, ours});
    refusing.refusesWrites = true;
    EXPECT_EQ(FnGuard::removeOurs(ours, refusing), FnGuardOutcome::failed("the HID system refused the write"));
    EXPECT_EQ(refusing.mapping, (KeyMapping{capsToEscape, ours}));

    // Removal counts as done only when the mapping can be read back, is set and no longer holds
    // our entry. Each hook breaks one of these conditions after the write, and all three give the
    // same failure message.
    const std::pair<const char*, std::function<void(FakeKeyMappingStore&)>> readBacks[] = {
        {"unset after the write", [](FakeKeyMappingStore& s) { s.mapping.reset(); }},
        {"unreadable after the write", [](FakeKeyMappingStore& s) { s.readThrows = true; }},
        {"entry kept by the system", [](FakeKeyMappingStore& s) { s.mapping = KeyMapping{ours}; }},
    };
    for (const auto& [name, afterWrite] : readBacks) {
        FakeKeyMappingStore store(KeyMapping{ours});
        store.afterWrite = afterWrite;
        EXPECT_EQ(FnGuard::removeOurs(ours, store), FnGuardOutcome::failed("our entry was still there after the write"))
            << name;
    }
}

TEST(FnGuard, RunWaitsForTheParentOnceBeforeTouchingTheStore) {
    FakeKeyMappingStore store(KeyMapping{ours});
    std::vector<std::string> calls;
    // Store accesses and waits go into one list, so their order shows: touching the store before
    // the wait would take the entry from an application that is still running.
    store.onAccess = [&] { calls.push_back("store"); };
    auto outcome = FnGuard::run(FnGuardArguments{4242, ours}, store,
                                [&](std::int32_t pid) { calls.push_back("wait " + std::to_string(pid)); });
    EXPECT_EQ(outcome, FnGuardOutcome::removed());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "wait 4242");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "wait 4242"), 1);
}

namespace {

// A stand-in application and, started by it, a process that calls
// FnGuard::waitForExit and writes one byte to `returned` once the call is
// back. The application lives until it is killed; this process reaps the
// waiter when its parent is gone.
struct Waiter {
    pid_t application = -1;
    pid_t waiter = -1;
    int returned = -1;

    // `ofApplication`: waits for the application, its parent; otherwise for
    // processes that are not its parent (one far beyond any id in use, and
    // itself).
    explicit Waiter(bool ofApplication) {
        // An orphan passes to its nearest subreaper ancestor. Without this the waiter would go to
        // another process once the application dies, and this one could not reap it.
        test::ChildProcess::becomeSubreaper();
        // The waiter writes to `report`; `started` brings its id up from the application, the only
        // process that gets it from fork. If a pipe fails, the ids stay -1 and the tests stop at
        // their ASSERT_GT.
        int report[2], started[2];
        if (::pipe(report) != 0 || ::pipe(started) != 0) return;
        application = ::fork();
        if (application == 0) {
            pid_t child = ::fork();
            if (child == 0) {
                if (ofApplication) {
                    FnGuard::waitForExit(::getppid());
                } else {
                    FnGuard::waitForExit(2147483646);
                    FnGuard::waitForExit(::getpid());
                }
                (void)!::write(report[1], "x", 1);
                ::_exit(0);
            }
            (void)!::write(started[1], &child, sizeof child);
            for (;;) ::pause();
        }
        ::close(report[1]);
        ::close(started[1]);
        // The write end was closed here first, so if the application could not be forked this read
        // meets end of file instead of blocking, and the id stays invalid.
        if (::read(started[0], &waiter, sizeof waiter) != sizeof waiter) waiter = -1;
        ::close(started[0]);
        returned = report[0];
    }
    ~Waiter() {
        // The waiter first: while the application lives, or this process is
        // the waiter's reaper, its id cannot have gone to another process.
        if (waiter > 0) ::kill(waiter, SIGKILL);
        if (application > 0) {
            ::kill(application, SIGKILL);
            ::waitpid(application, nullptr, 0);
        }
        // Comes after the application's end, which is what makes the waiter a child of this
        // process.
        if (waiter > 0) test::ChildProcess::waitForChild(waiter);
        if (returned >= 0) ::close(returned);
    }

    // Whether the wait has returned, looking for up to `deadline`.
    bool hasReturned(std::chrono::milliseconds deadline) const {
        // The byte is not read, so asking again gives the same answer. A deadline of 0 looks once
        // without waiting; a longer one ends as soon as the pipe is ready.
        pollfd entry{returned, POLLIN, 0};
        return ::poll(&entry, 1, static_cast<int>(deadline.count())) == 1;
    }
};

}  // namespace

// The guard waits exactly while the application that started it lives.
TEST(FnGuard, WaitForExitBlocksWhileTheParentLivesAndReturnsWhenItEnds) {
    Waiter waiter(true);
    ASSERT_GT(waiter.waiter, 0);
    // Without this step the check below could pass merely because the waiter had not reached its
    // wait yet. The waiter is forked without exec, so it runs this same executable.
    ASSERT_TRUE(test::ChildProcess::waitUntilBlocked(waiter.waiter, std::filesystem::read_symlink("/proc/self/exe")));
    EXPECT_FALSE(waiter.hasReturned(std::chrono::milliseconds(0)));

    ::kill(waiter.application, SIGKILL);
    ::waitpid(waiter.application, nullptr, 0);
    // Already reaped, so its id may be reused; -1 keeps the destructor from signalling it.
    waiter.application = -1;
    EXPECT_TRUE(waiter.hasReturned(std::chrono::seconds(30)));
}

// A process that is not the guard's parent has ended as far as the guard can
// know (its id may have been reused): the wait returns at once, while the
// application still lives.
TEST(FnGuard, WaitForExitOfAProcessThatIsNotTheParentReturnsAtOnce) {
    Waiter waiter(false);
    ASSERT_GT(waiter.waiter, 0);
    EXPECT_TRUE(waiter.hasReturned(std::chrono::seconds(30)));
    // Signal 0 delivers nothing and only checks that the id still exists.
    EXPECT_EQ(::kill(waiter.application, 0), 0);
}
