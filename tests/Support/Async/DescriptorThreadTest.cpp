/*
 * Exercises a thread that sleeps on a descriptor, using a pipe: the test writes to one end and the
 * dispatch callback drains the other, while jobs are posted with run, which hands back their
 * result or exception.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Support/Async/DescriptorThread.hpp"

namespace quillbox {
namespace {

TEST(DescriptorThread, RunsJobsOnItsThreadAndDispatchesWhatArrives) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::atomic<int> bytesRead{0};
    std::thread::id dispatchedOn;
    // A plain variable, since it is written on the descriptor thread and read only through a job
    // on that same thread.
    auto owned = std::make_unique<DescriptorThread>(
        [&] {
            dispatchedOn = std::this_thread::get_id();
            char buffer[16];
            pollfd fd{pipeEnds[0], POLLIN, 0};
            // The zero timeout ends the loop once the pipe is empty; a further read would block
            // the thread.
            while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
                const auto got = read(pipeEnds[0], buffer, sizeof buffer);
                if (got <= 0) break;
                bytesRead += static_cast<int>(got);
            }
        },
        [&] { return DescriptorThread::Wait{pipeEnds[0], POLLIN, -1}; });
    DescriptorThread& thread = *owned;

    const auto jobThread = thread.run([] { return std::this_thread::get_id(); });
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_EQ(thread.run([&] { return dispatchedOn; }), jobThread);

    ASSERT_EQ(write(pipeEnds[1], "abc", 3), 3);
    // Polls up to 500 times with 2 ms sleeps, so a missed wake-up fails after about a second
    // instead of hanging.
    for (int i = 0; i < 500 && bytesRead.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(bytesRead.load(), 3);  // woken by the descriptor, not by a job

    EXPECT_THROW(thread.run([]() -> int { throw std::runtime_error("failed"); }), std::runtime_error);

    // Jobs from several threads run one at a time, none lost.
    int counter = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 100; ++i) thread.run([&] { ++counter; });
        });
    }
    for (auto& poster : posters) poster.join();
    // Four posters with 100 increments each give 400; the counter is not atomic, so overlapping
    // jobs could lose some.
    EXPECT_EQ(thread.run([&] { return counter; }), 400);
    owned.reset();  // stops the thread before the descriptor goes
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

}  // namespace
}  // namespace quillbox
