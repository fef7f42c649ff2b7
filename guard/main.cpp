// quillbox-fn-guard <parent-pid> <src-usage> <dst-usage> [--saved-map-on-stdin]
//
// Started by the application while its Fn → F19 entry is in the user key
// mapping. Waits until the application has ended, however it ended, then
// removes exactly that entry, logs one line and exits: 0 when the entry was
// removed or already gone, 1 when the removal failed, 64 for a bad command
// line. SIGTERM and SIGINT end it at once. The mapping is the keyboard map of
// the X server of DISPLAY, inherited from the application.
//
// With --saved-map-on-stdin the application writes its own record of what it
// changed (the key mapping's hand-over text, at most 64 KiB) to the guard's
// standard input and closes it; the guard reads it at once and restores the
// keys from that copy. Without it, or when the copy is empty or fails the
// record's rules (logged), the guard takes the X server's record as a hint
// under the same rules, as the next start would.
//
// Then it undoes the output mute of a take the application was recording:
// the record "quiet-output.json" in the application's data folder (the same
// record the next start reads) names the output, which is unmuted when it is
// still muted at the recorded volume, and the record is removed, so the next
// start finds nothing to undo. A sound server that cannot be reached leaves
// the record to the next start.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FnRemapKit/FnGuard.hpp"
#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "Platform/AudioHardware/QuietOutputRecord.hpp"
#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"
#include "Support/Log/Log.hpp"

using namespace quillbox;

namespace {

// The key mapping, from the copy handed over when there is a usable one.
std::shared_ptr<X11KeyMappingProperty> keyMapping(const FnGuardArguments& arguments) {
    auto logger = Log::category("fnguard");
    X11KeyMappingProperty::Configuration configuration;
    configuration.ownEntry = X11KeyMappingRecord::Entry{arguments.entry.at(std::string(FnRemapMapping::srcKey)),
                                                        arguments.entry.at(std::string(FnRemapMapping::dstKey))};
    if (arguments.savedMapOnStandardInput) {
        configuration.handedOver = FnGuard::readSavedMap(STDIN_FILENO, X11KeyMappingRecord::maximumBytes);
        if (!configuration.handedOver || configuration.handedOver->empty()) {
            logger->warn("no saved key map handed over, using the X server's record");
            configuration.handedOver.reset();
        }
    }
    try {
        return std::make_shared<X11KeyMappingProperty>(configuration);
    } catch (const X11KeyMappingRecord::Refused& refused) {
        logger->warn("saved key map unusable ({}), using the X server's record", refused.what());
        configuration.handedOver.reset();
        return std::make_shared<X11KeyMappingProperty>(configuration);
    }
}

void undoOutputQuieting() {
    const auto record = QuietOutputRecord::standardFile();
    if (!QuietOutputRecord::isPresent(record)) return;
    try {
        PulseAudioHardware hardware;
        QuietOutputRecord::undo(hardware, record, "fnguard");
    } catch (const std::exception& error) {
        Log::category("fnguard")->warn("output left muted by an earlier run not checked: {}", error.what());
    }
}

}  // namespace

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

    HIDKeyMappingStore store(keyMapping(*arguments));
    FnGuardOutcome outcome = FnGuard::run(*arguments, store, [](std::int32_t pid) { FnGuard::waitForExit(pid); });

    switch (outcome.kind()) {
    case FnGuardOutcome::Case::failed:
        logger->error("parent {} exited, fn remap not removed: {}", arguments->parent, outcome.message());
        break;
    case FnGuardOutcome::Case::alreadyGone:
        logger->info("parent {} exited, fn remap already restored", arguments->parent);
        break;
    case FnGuardOutcome::Case::removed:
        logger->info("parent {} exited, removed the fn remap", arguments->parent);
        break;
    }
    undoOutputQuieting();
    logger->flush();
    return outcome.kind() == FnGuardOutcome::Case::failed ? 1 : 0;
}
