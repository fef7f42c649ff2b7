// quillbox-fn-guard <parent-pid> <src-usage> <dst-usage>
//
// Started by the application while its Fn → F19 entry is in the user key
// mapping. Waits until the application has ended, however it ended, then
// removes exactly that entry, logs one line and exits: 0 when the entry was
// removed or already gone, 1 when the removal failed, 64 for a bad command
// line. SIGTERM and SIGINT end it at once. The mapping is the keyboard map of
// the X server of DISPLAY, inherited from the application; what the entry
// changed, and which key plays Fn, the tool reads from that server.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "FnRemapKit/FnGuard.hpp"
#include "Support/Log/Log.hpp"

using namespace quillbox;

int main(int argc, char** argv) {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);

    auto logger = Log::category("fnguard");

    auto arguments = FnGuardArguments::parse(std::vector<std::string>(argv, argv + argc));
    if (!arguments) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(FnGuardArguments::usage.size()),
                     FnGuardArguments::usage.data());
        return 64;
    }

    HIDKeyMappingStore store;
    FnGuardOutcome outcome = FnGuard::run(*arguments, store, [](std::int32_t pid) { FnGuard::waitForExit(pid); });

    switch (outcome.kind()) {
    case FnGuardOutcome::Case::failed:
        logger->error("parent {} exited, fn remap not removed: {}", arguments->parent, outcome.message());
        logger->flush();
        return 1;
    case FnGuardOutcome::Case::alreadyGone:
        logger->info("parent {} exited, fn remap already restored", arguments->parent);
        break;
    case FnGuardOutcome::Case::removed:
        logger->info("parent {} exited, removed the fn remap", arguments->parent);
        break;
    }
    logger->flush();
    return 0;
}
