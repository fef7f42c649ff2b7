// The URL socket between two launches: what a sender of our user gets
// through, what is dropped, and a sender of another user, who is not heard.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "QuillboxApp/AppShell/AutomationSocket.hpp"
#include "Support/Async/Executor.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sends raw bytes as a client and reads the whole answer.
std::string sendRawToAutomation(const fs::path& socket, const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char chunk[256];
        for (ssize_t count; (count = ::read(fd, chunk, sizeof chunk)) > 0;) answer.append(chunk, std::size_t(count));
    }
    ::close(fd);
    return answer;
}

class AutomationSocketTest : public ::testing::Test {
protected:
    // Drains the main queue until `ready` holds or 10 s passed.
    template <class Ready>
    bool draining(Ready ready) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            main.drain();
            if (ready()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    bool waitForBatches(std::size_t count) {
        return draining([&] { return batches.size() >= count; });
    }
    // Runs the sender on a thread of its own while the main queue turns,
    // since the answer waits for the routing there.
    template <class Send>
    auto whileDraining(Send send) {
        auto sent = std::async(std::launch::async, send);
        draining([&] { return sent.wait_for(0ms) == std::future_status::ready; });
        return sent.get();
    }

    test::TempDir dir;
    fs::path socket = dir / "run" / "automation.sock";
    ManualExecutor main;
    std::vector<std::vector<std::string>> batches;
    // The verdict the main side gives each URL: the listed ones, else ran.
    std::map<std::string, AutomationVerdict> verdictOf;
    bool answer = true;
    std::unique_ptr<AutomationListener> listener = std::make_unique<AutomationListener>(
        socket, main, [this](std::vector<std::string> urls, AutomationListener::Reply reply) {
            std::vector<AutomationVerdict> verdicts;
            for (const auto& url : urls) verdicts.push_back(verdictOf.contains(url) ? verdictOf[url] : AutomationVerdict{});
            batches.push_back(std::move(urls));
            if (answer) reply(verdicts);
        });
};

TEST_F(AutomationSocketTest, ForwardedURLsArriveInOrderAndTheSenderHearsWhatBecameOfEach) {
    EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    using Kind = AutomationVerdict::Kind;
    verdictOf["quillbox://toggle"] = {Kind::refused, "toggle"};
    verdictOf["quillbox://bogus?x=1"] = {Kind::ignored, "unknown command \"bogus\""};
    const std::vector<std::string> urls{"quillbox://start", "quillbox://toggle", "QUILLBOX://open?page=stats",
                                        "quillbox://bogus?x=1"};
    std::vector<AutomationVerdict> verdicts;
    EXPECT_EQ(whileDraining([&] { return AutomationForwarding::forward(socket, urls, 5s, verdicts); }),
              AutomationForwarding::Result::delivered);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], urls);
    EXPECT_EQ(verdicts, (std::vector<AutomationVerdict>{
                            {}, {Kind::refused, "toggle"}, {}, {Kind::ignored, "unknown command \"bogus\""}}));

    // URLs dropped unanswered (the instance quit before routing them): no answer.
    answer = false;
    EXPECT_EQ(whileDraining([&] { return AutomationForwarding::forward(socket, {"quillbox://stop"}, 5s, verdicts); }),
              AutomationForwarding::Result::noAnswer);

    listener.reset();
    EXPECT_FALSE(fs::exists(socket)) << "the socket goes with the listener";
    EXPECT_EQ(AutomationForwarding::forward(socket, {"quillbox://start"}, 5s, verdicts),
              AutomationForwarding::Result::noListener);
}

TEST_F(AutomationSocketTest, LinesThatAreNoFitURLsAreDroppedAndLogged) {
    LogCapture log;
    const std::string tooLong = "quillbox://open?page=" + std::string(AutomationSocket::maxURLBytes, 'x');
    const std::string answer = whileDraining([&] {
        return sendRawToAutomation(socket,
                                   "quillbox://start\nquillbox://st\x01op\n\xff\xfe\n" + tooLong + "\n\nquillbox://zoë\n");
    });
    EXPECT_EQ(answer, "ok 2\nran\nran\n");
    ASSERT_TRUE(waitForBatches(1));
    EXPECT_EQ(batches[0], (std::vector<std::string>{"quillbox://start", "quillbox://zoë"}));
    EXPECT_TRUE(log.contains("app", "automation ignored: not a URL we take: quillbox://st\\x01op"));
    EXPECT_TRUE(log.contains("app", "automation ignored: not a URL we take: \\xFF\\xFE"));
    EXPECT_TRUE(log.contains("app", "automation ignored: not a URL we take: quillbox://open?page=xxx"));

    std::string many;
    for (int i = 0; i < 70; ++i) many += "quillbox://stop\n";
    EXPECT_TRUE(whileDraining([&] { return sendRawToAutomation(socket, many); }).starts_with("ok 64\nran\n"));
    ASSERT_TRUE(waitForBatches(2));
    EXPECT_EQ(batches[1].size(), AutomationSocket::maxURLs);
    // Nothing to route is answered at once.
    EXPECT_EQ(sendRawToAutomation(socket, "\n\x01\n"), "ok 0\n");
}

// A connection that never speaks, made without waiting for the listener.
int idleConnection(const fs::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    (void)!::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// Senders are heard side by side: idle connections by the hundred, and
// senders that trickle their bytes, hold up no forward. The forward's own
// five seconds are the bound; one after another they would take a second
// each.
TEST_F(AutomationSocketTest, SilentOrSlowSendersHoldUpNobody) {
    LogCapture log;
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(idleConnection(socket));
    std::vector<std::thread> slow;
    for (int i = 0; i < 20; ++i) {
        slow.emplace_back([this] {
            const int fd = idleConnection(socket);
            for (const char byte : std::string("quillbox://sto")) {
                (void)!::send(fd, &byte, 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(50ms);
            }
            ::close(fd);
        });
    }
    std::vector<AutomationVerdict> verdicts;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(whileDraining([&] {
                      return AutomationForwarding::forward(socket, {"quillbox://open?page=home"}, 5s, verdicts);
                  }),
                  AutomationForwarding::Result::delivered)
            << "forward " << i;
    }
    for (auto& sender : slow) sender.join();
    for (const int fd : idle) ::close(fd);
    EXPECT_TRUE(log.contains("app", "automation ignored: more than 64 senders at once; the oldest is let go"));
}

// Many launches forwarding at once are all heard: past the cap a sender that
// has said everything is heard before anyone is let go.
TEST_F(AutomationSocketTest, TwoHundredForwardsAtOnceAreAllAnswered) {
    std::atomic<int> delivered = 0;
    const bool finished = whileDraining([&] {
        std::vector<std::thread> launches;
        for (int i = 0; i < 200; ++i) {
            launches.emplace_back([&] {
                std::vector<AutomationVerdict> verdicts;
                if (AutomationForwarding::forward(socket, {"quillbox://open?page=home"}, 5s, verdicts) ==
                    AutomationForwarding::Result::delivered)
                    ++delivered;
            });
        }
        for (auto& launch : launches) launch.join();
        return true;
    });
    EXPECT_TRUE(finished);
    EXPECT_EQ(delivered.load(), 200);
}

// The answer is outside input to the second launch: anything but a whole
// answer is none, and what it prints escapes the texts.
TEST(AutomationReplyTest, AnswersReadBackAndRefusedOrIgnoredURLsGetOneLine) {
    using Kind = AutomationVerdict::Kind;
    const std::vector<AutomationVerdict> verdicts{{}, {Kind::refused, "toggle"}, {Kind::ignored, "unknown page \"x\""}};
    EXPECT_EQ(AutomationSocket::parseReply(AutomationSocket::replyText(verdicts)), verdicts);
    EXPECT_EQ(AutomationSocket::parseReply("ok 2\n"), (std::vector<AutomationVerdict>(2))) << "an older listener";
    for (const std::string broken : {"", "ok 2", "ok 2\nran\n", "ok 1\nran\nran\n", "ok 1\nwhat\n", "ok x\n",
                                     "ok 65\n", "ok 99999999999999999999\n", "no 1\nran\n"}) {
        EXPECT_EQ(AutomationSocket::parseReply(broken), std::nullopt) << broken;
    }
    EXPECT_EQ(AutomationSocket::verdictLine("quillbox://start", {}), std::nullopt);
    EXPECT_EQ(AutomationSocket::verdictLine("quillbox://toggle", {Kind::refused, "toggle"}),
              "quillbox: quillbox://toggle refused: automation is off");
    EXPECT_EQ(AutomationSocket::verdictLine("quillbox://bogus?x=1", {Kind::ignored, "unknown command \"bogus\""}),
              "quillbox: quillbox://bogus?x=1 ignored: unknown command \"bogus\"");
    EXPECT_EQ(AutomationSocket::verdictLine("quillbox://x", {Kind::ignored, "a\x1b[2Jb"}),
              "quillbox: quillbox://x ignored: a\\x1B[2Jb");
}

TEST_F(AutomationSocketTest, ASenderOfAnotherUserIsNotHeard) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    // Let another user reach the socket at all, so that the listener's own
    // check is what refuses it.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(socket.parent_path(), fs::perms::all);
    fs::permissions(socket, fs::perms::all);
    LogCapture log;
    // The child only makes system calls: other threads of this process may
    // hold locks that a fork copies held.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
        static const char url[] = "quillbox://start\n";
        (void)!::send(fd, url, sizeof url - 1, MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char answer[64];
        ::_exit(::read(fd, answer, sizeof answer) > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user got an answer";
    EXPECT_TRUE(log.contains("app", "of user 65534 is not heard"));
    std::this_thread::sleep_for(100ms);
    main.drain();
    EXPECT_TRUE(batches.empty());
}

// A folder or a listener of another user could take the URLs (and the
// commands in them) of our launches: no socket is made in such a folder, and
// a second launch sends nothing to such a listener.
TEST_F(AutomationSocketTest, AFolderOrAListenerOfAnotherUserGetsNoURLs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path theirs = dir / "theirs";
    fs::create_directories(theirs);
    fs::permissions(theirs, fs::perms::owner_all);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    try {
        AutomationListener planted(theirs / "automation.sock", main, [](auto, auto) {});
        ADD_FAILURE() << "a socket was made in a folder of user 65534";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find(theirs.string() + " cannot be used: user 65534 owns it"), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(fs::exists(theirs / "automation.sock"));

    // The other user's listener: it says through its exit status whether any
    // byte reached it. The child only makes system calls (see above).
    const fs::path foreign = theirs / "foreign.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, foreign.c_str());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) ::_exit(4);
        (void)!::write(ready[1], "r", 1);
        const int connection = ::accept(fd, nullptr, nullptr);
        if (connection < 0) ::_exit(5);
        char received[64];
        ::_exit(::read(connection, received, sizeof received) > 0 ? 1 : 0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's listener did not start";
    ::close(ready[0]);
    std::vector<AutomationVerdict> verdicts;
    EXPECT_EQ(AutomationForwarding::forward(foreign, {"quillbox://start"}, 2s, verdicts),
              AutomationForwarding::Result::notOurs);
    EXPECT_TRUE(verdicts.empty());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the URLs reached the other user's listener";
}

TEST(AutomationInboxTest, HoldsEarlyURLsUntilTheLaunchIsDoneAndRepliesWithTheirVerdicts) {
    std::vector<std::string> handled;
    AutomationInbox inbox([&](const std::vector<std::string>& urls) {
        handled.insert(handled.end(), urls.begin(), urls.end());
        std::vector<AutomationVerdict> verdicts;
        for (const auto& url : urls)
            verdicts.push_back(url == "quillbox://stop" ? AutomationVerdict{AutomationVerdict::Kind::refused, "stop"}
                                                        : AutomationVerdict{});
        return verdicts;
    });
    std::vector<std::vector<AutomationVerdict>> replies;
    auto reply = [&](const std::vector<AutomationVerdict>& verdicts) { replies.push_back(verdicts); };
    inbox.receive({"quillbox://start"});
    inbox.receive({"quillbox://stop", "quillbox://open"}, reply);
    EXPECT_TRUE(handled.empty());
    EXPECT_TRUE(replies.empty()) << "answered only once routed";
    inbox.open();
    EXPECT_EQ(handled, (std::vector<std::string>{"quillbox://start", "quillbox://stop", "quillbox://open"}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (std::vector<AutomationVerdict>{{AutomationVerdict::Kind::refused, "stop"}, {}}));
    inbox.receive({"quillbox://cancel"}, reply);
    EXPECT_EQ(handled.back(), "quillbox://cancel");
    EXPECT_EQ(replies.size(), 2u);
}

TEST(AutomationInboxTest, OnlyURLsOfOurSchemeAreLaunchURLs) {
    EXPECT_EQ(AutomationSocket::urlArguments({"quillbox", "QuillBox://start", "--hotkey-log", "other://x", "quillbox:",
                                              "quillbox"}),
              (std::vector<std::string>{"QuillBox://start", "quillbox:"}));
}

}  // namespace
}  // namespace quillbox
