#pragma once

// A PulseAudio server of a test's own, in a private runtime folder, so the
// user's server is never reached. This process's PULSE_SERVER and
// PULSE_RUNTIME_PATH point at it from the start (child processes inherit
// them).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace quillbox::test {

// A PulseAudio server with a pipe source "mic" (48 kHz stereo float) fed at
// real-time pace by a writer thread, and two null sinks.
class PulseServer {
public:
    PulseServer() {
        runtime_ = folder_.path() / "run";
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        fifo_ = folder_.path() / "mic.fifo";
        socket_ = runtime_ / "native";
        start();
        writer_ = std::thread([this] { feed(); });
    }
    ~PulseServer() {
        stop_ = true;
        server_.reset();
        writer_.join();
    }
    bool pactl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "/usr/bin/pactl");
        ChildProcess::Options options;
        options.arguments = arguments;
        options.environment = {{"PULSE_SERVER", "unix:" + socket_.string()}};
        options.standardError = folder_.path() / "pactl.log";
        ChildProcess child(options);
        const auto exit = child.wait();
        return exit && exit->succeeded();
    }
    // The server dies, as a crashed one does (its socket left behind), and a
    // new one comes up in its place with the same devices and FIFO: what a
    // restart of the user's sound server looks like to its clients.
    void restart() {
        server_.reset();
        // The new server makes its FIFO anew (it refuses one that exists);
        // the feed opens that one.
        std::error_code ignored;
        std::filesystem::remove(fifo_, ignored);
        ++generation_;
        start();
    }
    std::atomic<float> amplitude{0.0f};
    // The server's process.
    pid_t pid() const { return server_->pid(); }

    // Plays 16 kHz mono samples through the source at real-time pace, in
    // place of the tone, after whatever is still queued.
    void play(const std::vector<float>& samples) {
        std::lock_guard lock(queueMutex_);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const float next = i + 1 < samples.size() ? samples[i + 1] : samples[i];
            for (int step = 0; step < 3; ++step) queued_.push_back(samples[i] + (next - samples[i]) * step / 3.0f);
        }
    }
    // Whether everything given to play() has gone out.
    bool played() {
        std::lock_guard lock(queueMutex_);
        return queued_.empty();
    }

private:
    void start() {
        using namespace std::chrono_literals;
        ChildProcess::Options options;
        options.arguments = {"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                             "--use-pid-file=no", "--log-target=stderr",
                             "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string(),
                             "-L", "module-null-sink sink_name=out1", "-L", "module-null-sink sink_name=out2",
                             "-L", "module-pipe-source source_name=mic format=float32le rate=48000 channels=2 file=" +
                                       fifo_.string()};
        options.environment = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"HOME", folder_.path().string()},
                               {"PULSE_RUNTIME_PATH", runtime_.string()}, {"XDG_CONFIG_HOME", folder_.path().string()}};
        options.standardError = folder_.path() / "pulse.log";
        server_.emplace(options);
        ::setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", runtime_.c_str(), 1);
        for (int i = 0; i < 200 && !pactl({"info"}); ++i) std::this_thread::sleep_for(25ms);
    }

    void feed() {
        using namespace std::chrono_literals;
        // The server makes the FIFO as it loads the source.
        int fd = -1;
        unsigned opened = generation_;
        while (!stop_ && (fd = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK)) < 0) std::this_thread::sleep_for(10ms);
        std::vector<float> block(480 * 2);
        double phase = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            if (opened != generation_) {
                ::close(fd);
                opened = generation_;
                while (!stop_ && (fd = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK)) < 0)
                    std::this_thread::sleep_for(10ms);
            }
            {
                std::lock_guard lock(queueMutex_);
                for (std::size_t f = 0; f < 480; ++f) {
                    float value = amplitude.load() * static_cast<float>(std::sin(phase));
                    phase += 2 * M_PI * 440 / 48000;
                    if (!queued_.empty()) {
                        value = queued_.front();
                        queued_.pop_front();
                    }
                    block[2 * f] = block[2 * f + 1] = value;
                }
            }
            [[maybe_unused]] auto written = ::write(fd, block.data(), block.size() * sizeof(float));
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    }

    TempDir folder_;
    std::filesystem::path runtime_, fifo_, socket_;
    std::optional<ChildProcess> server_;
    std::thread writer_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned> generation_{0};  // the servers started so far, less one
    std::mutex queueMutex_;
    std::deque<float> queued_;  // 48 kHz mono, for play()
};

}  // namespace quillbox::test
