// Stands in for the application in the guard tool's tests:
//   quillbox_test_guard_parent <guard> <src-usage> <dst-usage>
// starts the guard with its own process id and the two usages (standard error
// shared, the rest on the null device), prints the guard's process id, then
// lives until its standard input ends and exits 0. The test kills it to play
// an application that dies.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::string parent = std::to_string(::getpid());
    char* arguments[] = {argv[1], parent.data(), argv[2], argv[3], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t guard = 0;
    if (::posix_spawn(&guard, argv[1], &actions, nullptr, arguments, environ) != 0) return 3;
    posix_spawn_file_actions_destroy(&actions);
    std::printf("%d\n", guard);
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
