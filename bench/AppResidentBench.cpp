// The whole application's resident size over a working session: the real
// `quillbox` with no switch on a desktop of its own (Xvfb, the accessibility
// bus, a PulseAudio server whose "mic" the bench speaks into), ten takes of
// the 6-7 s LibriVox recordings held on the dictation key and pasted into a
// text field of another process. Reported: the resident size of quillbox and
// of its child processes once it is ready, after the first take, after the
// tenth, and after the idle release of the decoders; and the release-to-text
// time of each take as the program logs it.
//
// Run by hand (a gtest program, not registered with ctest):
//   build/bench/app_resident_bench [--idle-seconds=N]

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/LibriVox.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "app/QuillboxDesktop.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

int idleSeconds = 40;  // past the speech layer's 30 s release of idle decoders

// VmRSS of a process in MiB; 0 when it is gone.
double residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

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

struct Resident {
    double program = 0;
    double children = 0;
};

Resident residentOf(pid_t pid) {
    Resident figures{residentMiB(pid), 0};
    for (pid_t child : childrenOf(pid)) figures.children += residentMiB(child);
    return figures;
}

void report(const std::string& when, const Resident& resident) {
    std::cout << std::fixed << std::setprecision(1) << "resident " << std::setw(24) << std::left << when
              << std::right << std::setw(7) << resident.program << " MiB quillbox, " << std::setw(6)
              << resident.children << " MiB its children, " << std::setw(7) << resident.program + resident.children
              << " MiB in all\n";
}

class AppResident : public test::QuillboxDesktop {};

TEST_F(AppResident, TenTakesIntoAFieldOfAnotherProcess) {
    std::vector<test::LibriVoxRecording> takes;
    for (auto& recording : test::libriVoxRecordings())
        if (recording.samples.size() >= 6 * 16000) takes.push_back(std::move(recording));
    if (takes.empty()) GTEST_SKIP() << "pocketsphinx-testdata is not installed";

    auto fields = desktop.startChild("Quillbox fields");
    ASSERT_TRUE(fields);
    const auto log = desktop.bus->folder() / "quillbox.log";
    auto quillbox = startQuillboxToDictate(log);
    ASSERT_TRUE(quillbox);
    const pid_t pid = quillbox->pid();
    std::this_thread::sleep_for(2s);  // the warm-up's decoders are made
    report("ready", residentOf(pid));

    for (int take = 1; take <= 10; ++take) {
        const test::LibriVoxRecording& recording = takes[static_cast<std::size_t>(take - 1) % takes.size()];
        ASSERT_EQ(test::TextFieldsDesktop::command(*fields, "set line "), "ok");
        desktop.focus(*fields, "line", "AXTextField");
        const std::size_t finishedBefore = test::countIn(log, "after the key's release");
        dictate(test::heldAround(recording.samples), log);
        ASSERT_TRUE(newestRowFinished()) << test::readText(log);
        ASSERT_TRUE(test::eventually([&] { return test::countIn(log, "after the key's release") > finishedBefore; }, 30s))
            << test::readText(log);
        std::cout << "take " << std::setw(2) << take << " (" << recording.id << "): " << newestRow("status").value_or("")
                  << ", " << newestRow("final_text").value_or("").size() << " characters\n";
        if (take == 1) report("after the first take", residentOf(pid));
    }
    report("after ten takes", residentOf(pid));
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    report("after " + std::to_string(idleSeconds) + " s idle", residentOf(pid));

    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("after the key's release") != std::string::npos || line.find("warm-up") != std::string::npos)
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
    }
    return RUN_ALL_TESTS();
}
