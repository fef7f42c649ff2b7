// Stands in for the application in the guard tool's tests:
//   quillbox_test_guard_parent <guard> <src-usage> <dst-usage>
// starts the guard with its own process id and the two usages (standard error
// shared, the rest on the null device), prints the guard's process id, then
// lives until its standard input ends and exits 0. The test kills it to play
// an application that dies.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "Platform/Processes/SpawnedProcess.hpp"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    pid_t guard = -1;
    try {
        quillbox::SpawnedProcess process(quillbox::SpawnRequest{
            .executable = argv[1],
            .arguments = {std::to_string(::getpid()), argv[2], argv[3]},
            .environment = quillbox::currentEnvironment(),
            .standardError = quillbox::ProcessStream::inherited(),
        });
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
