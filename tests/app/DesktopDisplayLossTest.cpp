// The X server goes away while a take records, with the real `quillbox`:
// the program ends once and in order (status 1, one line saying that the
// display went away, no crash under the sanitizers; its guard unmutes the
// output and ends after it), and the next start, on a new X server, offers
// the take from the audio flushed while it recorded.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "QuillboxCore/History/AudioArchive.hpp"
#include "support/LibriVox.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "QuillboxDesktop.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::countIn;
using test::waitForText;

class DesktopDisplayLoss : public test::QuillboxDesktop {
protected:
    // The take's partial file, once it holds audio.
    bool flushedAudio() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "audio", error)) {
            if (entry.path().filename().string().ends_with(".partial.wav") &&
                entry.file_size(error) > AudioArchive::headerSize)
                return true;
        }
        return false;
    }
    std::size_t partialFiles() const {
        std::size_t count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "audio", error))
            if (entry.path().filename().string().ends_with(".partial.wav")) ++count;
        return count;
    }
};

TEST_F(DesktopDisplayLoss, TheDisplayGoingAwayDuringATakeEndsOnceAndTheNextStartOffersIt) {
    if (!std::filesystem::exists(test::dictationSample)) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
    PulseAudioHardware hardware;
    const auto out1 = hardware.outputNamed("out1");
    ASSERT_TRUE(out1);
    const auto log = desktop.bus->folder() / "display-lost.log";
    auto quillbox = startQuillbox(log);
    ASSERT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
    std::smatch guard;
    const std::string started = test::readText(log);
    ASSERT_TRUE(std::regex_search(started, guard, std::regex(R"(fn guard started, pid (\d+))"))) << started;
    const pid_t guardPid = std::stoi(guard[1]);
    pressStandIn(true);
    ASSERT_TRUE(waitForText(log, "event pressed at", 10s)) << test::readText(log);
    pulse.play(AudioArchive::read(test::dictationSample));
    ASSERT_TRUE(test::eventually([&] { return hardware.isOutputMuted(*out1); }, 10s)) << "quieted while recording";
    ASSERT_TRUE(test::eventually([&] { return flushedAudio(); }, 30s)) << "the take's first flush\n"
                                                                      << test::readText(log);

    desktop.xvfb.kill();
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit) << "still running after the display went away\n" << test::readText(log);
    const std::string all = test::readText(log);
    EXPECT_EQ(exit->exitCode, 1) << all;
    EXPECT_EQ(exit->terminatingSignal, std::nullopt) << all;
    EXPECT_EQ(countIn(log, "the display went away"), 1u) << all;
    for (const char* other : {"X11 connection broke", "XIO:", "AddressSanitizer", "double free", "runtime error"})
        EXPECT_EQ(all.find(other), std::string::npos) << other << "\n" << all;
    EXPECT_TRUE(test::eventually([&] { return !hardware.isOutputMuted(*out1); }, 10s)) << "the guard unmutes it";
    EXPECT_TRUE(test::ChildProcess::endsWithin(guardPid, 20s)) << "the guard ends after the program";
    EXPECT_EQ(newestRow("status"), "started") << "the take is left to recover";
    EXPECT_EQ(partialFiles(), 1u);

    // The next start, on an X server of its own.
    test::Xvfb second;
    ASSERT_TRUE(second.running());
    environment["DISPLAY"] = second.name();
    const auto again = desktop.bus->folder() / "display-again.log";
    auto next = startQuillbox(again);
    ASSERT_TRUE(waitForText(again, "recovery: 1 to offer, 0 older kept, 0 without audio", 60s))
        << test::readText(again);
    ASSERT_EQ(::kill(next->pid(), SIGTERM), 0);
    const auto quit = next->wait(30s);
    ASSERT_TRUE(quit) << test::readText(again);
    EXPECT_TRUE(quit->succeeded()) << test::readText(again);
}

}  // namespace
}  // namespace quillbox
