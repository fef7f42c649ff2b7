// The whole application's resident size over a working session: the real
// `quillbox` with no switch on a desktop of its own (Xvfb, the accessibility
// bus, a PulseAudio server whose "mic" the bench speaks into), 100 takes of
// mixed lengths held on the dictation key and pasted into a text field of
// another process. Each take speaks 1 to 27 s of the LibriVox recordings (one
// after another, 0.3 s apart, cut at the length; the lengths drawn evenly
// from a fixed seed) with 0.6 s of quiet before and 1 s after, so that the
// key is held 2.6 to 28.6 s. Reported: the resident size of quillbox (and
// its anonymous and file-backed shares) and of its child processes once it
// is ready, after the first take, after every tenth, and after a minute
// idle (past the speech layer's 30 s release of idle decoders); the growth
// per take from the tenth on; the CPU time quillbox and its children spend
// over the takes per second the key is held (all threads, and the main
// thread's share: the pill's frames, the meter and the rest of the
// interface); and the release-to-text time of each take as the program logs
// it, with its median, 95th percentile and longest; and the peak resident
// size of quillbox (its VmHWM) over the takes. With --busy-loops=N, N
// processes that only spin run beside it from the start on the cores the
// bench was given (a build or a browser tab on a small laptop: run it under
// `taskset -c A,B`); with --long-take-seconds=N, one more take of N seconds
// of speech ends the takes, and the peak resident size is given again, with
// the resident size read every 50 ms through that take: its largest while
// the key is held and from the release on, and each reading from half a
// second before the release to a second past the text. The
// program's lines of each take's end follow: the release to text, and how
// far its search had still to go at the release.
//
// Run by hand (a gtest program, not registered with ctest):
//   build/bench/app_resident_bench [--takes=N] [--idle-seconds=N] [--busy-loops=N] [--long-take-seconds=N]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/LibriVox.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "app/QuillboxDesktop.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

int takeCount = 100;
int idleSeconds = 60;  // past the speech layer's 30 s release of idle decoders
int busyLoops = 0;
int longTakeSeconds = 0;

// Processes that spin on the bench's cores until they go with it.
class BusyLoops {
public:
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile std::uint64_t spins = 0;
                for (;;) {
                    const std::uint64_t next = spins + 1;
                    spins = next;
                }
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (const pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> pids_;
};

// The nearest-rank percentile of the values.
double percentileOf(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// The seconds from the key's release to the text of each take the log tells
// of ("text delivered N ms after the key's release").
std::vector<double> releaseToTextOf(const std::filesystem::path& log) {
    std::vector<double> seconds;
    std::ifstream in(log);
    const std::string before = "text delivered ";
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(before);
        if (at == std::string::npos || line.find(" ms after the key's release", at) == std::string::npos) continue;
        seconds.push_back(std::stod(line.substr(at + before.size())) / 1000.0);
    }
    return seconds;
}

// A figure of a process's status in MiB ("VmRSS", "RssAnon"); 0 when it is gone.
double statusMiB(pid_t pid, const std::string& key = "VmRSS") {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}
double residentMiB(pid_t pid) { return statusMiB(pid); }

// `seconds` of speech: the recordings one after another, 0.3 s apart.
std::vector<float> speech(const std::vector<test::LibriVoxRecording>& recordings, std::size_t first, int seconds) {
    const auto length = static_cast<std::size_t>(seconds) * 16'000;
    std::vector<float> samples;
    for (std::size_t at = first; samples.size() < length; ++at) {
        const auto& recording = recordings[at % recordings.size()].samples;
        samples.insert(samples.end(), recording.begin(), recording.end());
        samples.insert(samples.end(), 4'800, 0.0f);
    }
    samples.resize(length);
    return samples;
}

// The resident size (VmRSS) of a process every 50 ms, from its start to its
// end, with the moment of each reading; `mark` notes a moment to count from.
class ResidentSampler {
public:
    explicit ResidentSampler(pid_t pid)
        : thread_([this, pid](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const double mib = statusMiB(pid);
                  {
                      std::lock_guard lock(mutex_);
                      readings_.push_back({std::chrono::steady_clock::now(), mib});
                  }
                  std::this_thread::sleep_for(50ms);
              }
          }) {}
    ResidentSampler(const ResidentSampler&) = delete;
    ResidentSampler& operator=(const ResidentSampler&) = delete;

    void mark() { marked_ = std::chrono::steady_clock::now(); }
    // Stops the readings; prints the largest before and after the mark, and
    // every reading from `before` ahead of the mark on.
    void report(std::chrono::milliseconds before) {
        thread_.request_stop();
        thread_.join();
        double beforeMark = 0;
        double afterMark = 0;
        for (const Reading& reading : readings_) {
            double& largest = reading.at < marked_ ? beforeMark : afterMark;
            largest = std::max(largest, reading.mib);
        }
        std::cout << std::fixed << std::setprecision(1) << "resident (VmRSS every 50 ms): largest while held "
                  << beforeMark << " MiB, from the release on " << afterMark << " MiB" << std::endl;
        for (const Reading& reading : readings_) {
            if (reading.at < marked_ - before) continue;
            std::cout << std::fixed << std::setprecision(2) << "  "
                      << std::chrono::duration<double>(reading.at - marked_).count() << " s from the release: "
                      << std::setprecision(1) << reading.mib << " MiB" << std::endl;
        }
    }

private:
    struct Reading {
        std::chrono::steady_clock::time_point at;
        double mib = 0;
    };
    std::mutex mutex_;
    std::vector<Reading> readings_;
    std::chrono::steady_clock::time_point marked_ = std::chrono::steady_clock::time_point::max();
    std::jthread thread_;
};

// The process's children, from every thread's list.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) found.push_back(child);
    }
    return found;
}

// The CPU seconds, user and system, of a /proc "stat" file: a process's (its
// ended threads too) or one thread's; 0 when it is gone.
double cpuSecondsOf(const std::filesystem::path& stat) {
    std::ifstream in(stat);
    std::string text;
    std::getline(in, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field) fields >> skipped;  // the state to cmajflt
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Cpu {
    double program = 0;
    double mainThread = 0;
    double children = 0;
};

struct Resident {
    double program = 0;
    double anonymous = 0;
    double files = 0;
    double children = 0;
};

Resident residentOf(pid_t pid) {
    Resident figures{residentMiB(pid), statusMiB(pid, "RssAnon"), statusMiB(pid, "RssFile"), 0};
    for (pid_t child : childrenOf(pid)) figures.children += residentMiB(child);
    return figures;
}

Cpu cpuOf(pid_t pid) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    Cpu figures{cpuSecondsOf(proc / "stat"), cpuSecondsOf(proc / "task" / std::to_string(pid) / "stat"), 0};
    for (pid_t child : childrenOf(pid)) figures.children += cpuSecondsOf("/proc/" + std::to_string(child) + "/stat");
    return figures;
}

Resident report(const std::string& when, const Resident& resident) {
    std::cout << std::fixed << std::setprecision(1) << "resident " << std::setw(24) << std::left << when
              << std::right << std::setw(7) << resident.program << " MiB quillbox (" << std::setw(6)
              << resident.anonymous << " anonymous, " << std::setw(5) << resident.files << " files), " << std::setw(6)
              << resident.children << " MiB its children, " << std::setw(7) << resident.program + resident.children
              << " MiB in all" << std::endl;
    return resident;
}

class AppResident : public test::QuillboxDesktop {};

TEST_F(AppResident, MixedTakesIntoAFieldOfAnotherProcess) {
    const std::vector<test::LibriVoxRecording> recordings = test::libriVoxRecordings();
    if (recordings.empty()) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
    std::mt19937 draw(2026);
    std::uniform_int_distribution<int> seconds(1, 27);

    const BusyLoops loops(busyLoops);
    auto fields = desktop.startChild("Quillbox fields");
    ASSERT_TRUE(fields);
    const auto log = desktop.bus->folder() / "quillbox.log";
    auto quillbox = startQuillboxToDictate(log);
    ASSERT_TRUE(quillbox);
    const pid_t pid = quillbox->pid();
    std::this_thread::sleep_for(2s);  // the warm-up's decoders are made
    report("ready", residentOf(pid));

    double spoken = 0;
    double held = 0;
    const Cpu cpuReady = cpuOf(pid);
    Resident atTen;
    for (int take = 1; take <= takeCount; ++take) {
        const int length = seconds(draw);
        spoken += length;
        ASSERT_EQ(test::TextFieldsDesktop::command(*fields, "set line "), "ok");
        desktop.focus(*fields, "line", "AXTextField");
        const std::size_t finishedBefore = test::countIn(log, "after the key's release");
        const std::vector<float> heldTake = test::heldAround(speech(recordings, static_cast<std::size_t>(take), length));
        held += static_cast<double>(heldTake.size()) / 16'000;
        dictate(heldTake, log);
        ASSERT_TRUE(newestRowFinished()) << test::readText(log);
        ASSERT_TRUE(test::eventually([&] { return test::countIn(log, "after the key's release") > finishedBefore; }, 60s))
            << test::readText(log);
        std::cout << "take " << std::setw(3) << take << " (" << std::setw(2) << length
                  << " s of speech): " << newestRow("status").value_or("") << ", "
                  << newestRow("final_text").value_or("").size() << " characters" << std::endl;
        if (take == 1) report("after the first take", residentOf(pid));
        if (take % 10 == 0) {
            const Resident now = report("after " + std::to_string(take) + " takes", residentOf(pid));
            if (take == 10) atTen = now;
        }
    }
    const Resident last = residentOf(pid);
    const Cpu cpuTaken = cpuOf(pid);
    const std::vector<double> waits = releaseToTextOf(log);
    std::cout << std::fixed << std::setprecision(3) << "release to text over " << waits.size() << " takes"
              << (busyLoops ? " beside " + std::to_string(busyLoops) + " busy loops" : std::string()) << ": median "
              << percentileOf(waits, 0.5) << " s, p95 " << percentileOf(waits, 0.95) << " s, max "
              << percentileOf(waits, 1.0) << " s" << std::endl;
    std::cout << std::fixed << std::setprecision(1) << "peak resident of quillbox over the takes: "
              << statusMiB(pid, "VmHWM") << " MiB" << std::endl;
    std::cout << std::fixed << std::setprecision(3) << "CPU over the takes, per second held (" << std::setprecision(0)
              << held << " s): " << std::setprecision(3) << (cpuTaken.program - cpuReady.program) / held
              << " s quillbox, of it " << (cpuTaken.mainThread - cpuReady.mainThread) / held
              << " s its main thread; " << (cpuTaken.children - cpuReady.children) / held << " s its children"
              << std::endl;
    if (takeCount > 10) {
        std::cout << std::fixed << std::setprecision(3) << "growth from take 10 to take " << takeCount << ": "
                  << (last.program - atTen.program) / (takeCount - 10) << " MiB a take; "
                  << std::setprecision(0) << spoken << " s spoken in " << takeCount << " takes" << std::endl;
    }
    if (longTakeSeconds > 0) {
        ASSERT_EQ(test::TextFieldsDesktop::command(*fields, "set line "), "ok");
        desktop.focus(*fields, "line", "AXTextField");
        const std::size_t finishedBefore = test::countIn(log, "after the key's release");
        const double cpuBefore = cpuOf(pid).program;
        const std::vector<float> heldTake = test::heldAround(speech(recordings, 0, longTakeSeconds));
        ResidentSampler sampler(pid);
        dictate(heldTake, log);
        sampler.mark();
        ASSERT_TRUE(newestRowFinished()) << test::readText(log);
        ASSERT_TRUE(test::eventually([&] { return test::countIn(log, "after the key's release") > finishedBefore; }, 120s))
            << test::readText(log);
        std::this_thread::sleep_for(1s);  // the readings go on a while past the text
        sampler.report(500ms);
        const std::vector<double> all = releaseToTextOf(log);
        std::cout << std::fixed << std::setprecision(3) << "a take of " << longTakeSeconds << " s of speech: "
                  << newestRow("status").value_or("") << ", release to text " << (all.empty() ? 0.0 : all.back())
                  << " s, " << (cpuOf(pid).program - cpuBefore) / (static_cast<double>(heldTake.size()) / 16'000)
                  << " CPU s per second held; " << std::setprecision(1) << "peak resident of quillbox "
                  << statusMiB(pid, "VmHWM") << " MiB" << std::endl;
        report("after the long take", residentOf(pid));
    }
    for (int waited = 0; waited < idleSeconds; waited += 10) {
        std::this_thread::sleep_for(std::chrono::seconds(std::min(10, idleSeconds - waited)));
        report("after " + std::to_string(std::min(waited + 10, idleSeconds)) + " s idle", residentOf(pid));
    }

    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("after the key's release") != std::string::npos || line.find("warm-up") != std::string::npos ||
            line.find("search ended") != std::string::npos)
            std::cout << line << "\n";

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
}

}  // namespace
}  // namespace quillbox

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        if (argument.rfind("--idle-seconds=", 0) == 0) quillbox::idleSeconds = std::atoi(argument.c_str() + 15);
        if (argument.rfind("--takes=", 0) == 0) quillbox::takeCount = std::atoi(argument.c_str() + 8);
        if (argument.rfind("--busy-loops=", 0) == 0) quillbox::busyLoops = std::atoi(argument.c_str() + 13);
        if (argument.rfind("--long-take-seconds=", 0) == 0) quillbox::longTakeSeconds = std::atoi(argument.c_str() + 20);
    }
    return RUN_ALL_TESTS();
}
