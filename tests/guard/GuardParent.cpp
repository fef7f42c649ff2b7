// Stands in for the application in the guard tool's tests:
//   quillbox_test_guard_parent <guard> <src-usage> <dst-usage> [<saved-map>]
// starts the guard with its own process id and the two usages (standard error
// shared, the rest on the null device; with <saved-map>, that text handed
// over on the guard's standard input), prints the guard's process id, then
// lives until its standard input ends and exits 0. The test kills it to play
// an application that dies.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Platform/Processes/SpawnedProcess.hpp"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    const bool handsOver = argc == 5;
    std::vector<std::string> arguments{std::to_string(::getpid()), argv[2], argv[3]};
    if (handsOver) arguments.emplace_back("--saved-map-on-stdin");
    pid_t guard = -1;
    try {
        quillbox::SpawnedProcess process(quillbox::SpawnRequest{
            .executable = argv[1],
            .arguments = arguments,
            .environment = quillbox::currentEnvironment(),
            .standardInput = handsOver ? quillbox::ProcessStream::pipe() : quillbox::ProcessStream::nullDevice(),
            .standardError = quillbox::ProcessStream::inherited(),
        });
        if (handsOver) {
            const std::string text = argv[4];
            if (::write(process.standardInput(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                return 4;
            process.closeStandardInput();
        }
        // The guard outlives this process: that is what it is tested for.
        guard = process.release();
    } catch (const quillbox::ProcessLaunchError&) {
        return 3;
    }
    std::printf("%d\n", guard);
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
