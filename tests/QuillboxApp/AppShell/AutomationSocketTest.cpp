// The URL socket between two launches: what a sender of our user gets
// through, what is dropped, and a sender of another user, who is not heard.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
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
    // Drains the main queue until `count` batches arrived or 10 s passed.
    bool waitForBatches(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            main.drain();
            if (batches.size() >= count) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    test::TempDir dir;
    fs::path socket = dir / "run" / "automation.sock";
    ManualExecutor main;
    std::vector<std::vector<std::string>> batches;
    std::unique_ptr<AutomationListener> listener = std::make_unique<AutomationListener>(
        socket, main, [this](std::vector<std::string> urls) { batches.push_back(std::move(urls)); });
};

TEST_F(AutomationSocketTest, ForwardedURLsArriveInOrderAndTheSenderHearsHowManyWereTaken) {
    EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::size_t taken = 0;
    EXPECT_EQ(AutomationForwarding::forward(socket, {"quillbox://start", "QUILLBOX://open?page=stats"}, 5s, taken),
              AutomationForwarding::Result::delivered);
    EXPECT_EQ(taken, 2u);
    ASSERT_TRUE(waitForBatches(1));
    EXPECT_EQ(batches[0], (std::vector<std::string>{"quillbox://start", "QUILLBOX://open?page=stats"}));

    listener.reset();
    EXPECT_FALSE(fs::exists(socket)) << "the socket goes with the listener";
    EXPECT_EQ(AutomationForwarding::forward(socket, {"quillbox://start"}, 5s, taken),
              AutomationForwarding::Result::noListener);
}

TEST_F(AutomationSocketTest, LinesThatAreNoFitURLsAreDroppedAndLogged) {
    LogCapture log;
    const std::string tooLong = "quillbox://open?page=" + std::string(AutomationSocket::maxURLBytes, 'x');
    const std::string answer = sendRawToAutomation(
        socket, "quillbox://start\nquillbox://st\x01op\n\xff\xfe\n" + tooLong + "\n\nquillbox://zoë\n");
    EXPECT_EQ(answer, "ok 2\n");
    ASSERT_TRUE(waitForBatches(1));
    EXPECT_EQ(batches[0], (std::vector<std::string>{"quillbox://start", "quillbox://zoë"}));
    EXPECT_TRUE(log.contains("app", "automation ignored: not a URL we take: quillbox://st\\x01op"));
    EXPECT_TRUE(log.contains("app", "automation ignored: not a URL we take: \\xFF\\xFE"));
    EXPECT_TRUE(log.contains("app", "automation ignored: not a URL we take: quillbox://open?page=xxx"));

    std::string many;
    for (int i = 0; i < 70; ++i) many += "quillbox://stop\n";
    EXPECT_EQ(sendRawToAutomation(socket, many), "ok 64\n");
    ASSERT_TRUE(waitForBatches(2));
    EXPECT_EQ(batches[1].size(), AutomationSocket::maxURLs);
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

TEST(AutomationInboxTest, HoldsEarlyURLsUntilTheLaunchIsDone) {
    std::vector<std::string> handled;
    AutomationInbox inbox([&](const std::vector<std::string>& urls) {
        handled.insert(handled.end(), urls.begin(), urls.end());
    });
    inbox.receive({"quillbox://start"});
    inbox.receive({"quillbox://stop", "quillbox://open"});
    EXPECT_TRUE(handled.empty());
    inbox.open();
    EXPECT_EQ(handled, (std::vector<std::string>{"quillbox://start", "quillbox://stop", "quillbox://open"}));
    inbox.receive({"quillbox://cancel"});
    EXPECT_EQ(handled.back(), "quillbox://cancel");
}

TEST(AutomationInboxTest, OnlyURLsOfOurSchemeAreLaunchURLs) {
    EXPECT_EQ(AutomationSocket::urlArguments({"quillbox", "QuillBox://start", "--hotkey-log", "other://x", "quillbox:",
                                              "quillbox"}),
              (std::vector<std::string>{"QuillBox://start", "quillbox:"}));
}

}  // namespace
}  // namespace quillbox
