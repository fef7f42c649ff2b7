// quillbox-fn-guard <parent-pid> <src-usage> <dst-usage> [--saved-map-on-stdin]
// quillbox-fn-guard <parent-pid> --output-only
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
// standard input and closes it; the guard reads it to its end before it waits
// and restores the keys from that copy. The application starts the guard
// before it changes the key map and hands the copy over after: one that dies
// in between closes the pipe with nothing written. Without it, or when the copy is empty or fails the
// record's rules (logged), the guard takes the X server's record as a hint
// under the same rules, as the next start would.
//
// Then it undoes the output mute of a take the application was recording:
// the record "quiet-output.json" in the application's data folder (the same
// record the next start reads) names the output, which is unmuted when it is
// still muted at the recorded volume, and the record is removed, so the next
// start finds nothing to undo. A sound server that cannot be reached leaves
// the record to the next start.
//
// With --output-only it does that alone: the application starts such a guard
// before it first mutes the output, so that a crash is undone at once
// whatever the dictation key. It exits 0.

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FnRemapKit/FnGuard.hpp"
#include "Platform/AudioHardware/QuietOutputRecord.hpp"
#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"
#include "Support/Log/Log.hpp"

using namespace quillbox;

namespace {

// The guard's own small client of the sound server (libpulse, one blocking
// main loop on the calling thread): the outputs' mute and volume and nothing
// else. The server is the one libpulse finds from the environment
// (PULSE_SERVER, XDG_RUNTIME_DIR), never spawned. Every call, the connection
// included, ends within `deadline` or throws AudioHardwareError, so the guard
// never hangs on a server that does not answer.
class PulseOutputMuting final : public OutputMuting {
public:
    // Connects; throws AudioHardwareError when the server cannot be reached.
    explicit PulseOutputMuting(std::chrono::milliseconds deadline = std::chrono::seconds(5));
    ~PulseOutputMuting() override;
    PulseOutputMuting(const PulseOutputMuting&) = delete;
    PulseOutputMuting& operator=(const PulseOutputMuting&) = delete;

    std::optional<std::uint32_t> outputNamed(const std::string& uid) override;
    bool isOutputMuted(std::uint32_t id) override;
    void setOutputMuted(std::uint32_t id, bool muted) override;
    OutputVolume outputVolume(std::uint32_t id) override;

private:
    struct Sink {
        bool found = false;
        std::uint32_t index = 0;
        bool muted = false;
        OutputVolume volume;
    };
    // Runs the operation to its end, within the deadline.
    void finish(pa_operation* operation, const char* step);
    Sink sink(std::uint32_t id);
    [[noreturn]] void fail(const char* step) const;

    std::chrono::milliseconds deadline_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};


constexpr const char* domain = "PulseAudio";

using Clock = std::chrono::steady_clock;

struct Lookup {
    bool done = false;
    bool found = false;
    std::uint32_t index = 0;
    bool muted = false;
    OutputVolume volume;
};

void gatherSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* lookup = static_cast<Lookup*>(userdata);
    if (eol != 0) {
        lookup->done = true;
        return;
    }
    if (!info) return;
    lookup->found = true;
    lookup->index = info->index;
    lookup->muted = info->mute != 0;
    lookup->volume.assign(info->volume.values, info->volume.values + info->volume.channels);
}

void noteSuccess(pa_context*, int success, void* userdata) { *static_cast<int*>(userdata) = success ? 1 : 0; }

PulseOutputMuting::PulseOutputMuting(std::chrono::milliseconds deadline) : deadline_(deadline) {
    loop_ = pa_mainloop_new();
    if (!loop_) throw AudioHardwareError(domain, PA_ERR_INTERNAL, "pa_mainloop_new");
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "Quillbox guard");
    if (!context_) {
        pa_mainloop_free(loop_);
        throw AudioHardwareError(domain, PA_ERR_INTERNAL, "pa_context_new");
    }
    try {
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) fail("pa_context_connect");
        const auto until = Clock::now() + deadline_;
        for (;;) {
            const auto state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state) || Clock::now() >= until) fail("pa_context_connect");
            pa_mainloop_prepare(loop_, 100'000);
            pa_mainloop_poll(loop_);
            pa_mainloop_dispatch(loop_);
        }
    } catch (...) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_mainloop_free(loop_);
        throw;
    }
}

PulseOutputMuting::~PulseOutputMuting() {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_mainloop_free(loop_);
}

void PulseOutputMuting::fail(const char* step) const {
    throw AudioHardwareError(domain, context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED, step);
}

void PulseOutputMuting::finish(pa_operation* operation, const char* step) {
    if (!operation) fail(step);
    const auto until = Clock::now() + deadline_;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (Clock::now() >= until || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
            fail(step);
        }
        pa_mainloop_prepare(loop_, 100'000);
        pa_mainloop_poll(loop_);
        pa_mainloop_dispatch(loop_);
    }
    pa_operation_unref(operation);
}

PulseOutputMuting::Sink PulseOutputMuting::sink(std::uint32_t id) {
    Lookup lookup;
    finish(pa_context_get_sink_info_by_index(context_, id, &gatherSink, &lookup), "pa_context_get_sink_info_by_index");
    if (!lookup.found) throw AudioHardwareError(domain, PA_ERR_NOENTITY, "pa_context_get_sink_info_by_index");
    return {true, lookup.index, lookup.muted, lookup.volume};
}

std::optional<std::uint32_t> PulseOutputMuting::outputNamed(const std::string& uid) {
    Lookup lookup;
    finish(pa_context_get_sink_info_by_name(context_, uid.c_str(), &gatherSink, &lookup),
           "pa_context_get_sink_info_by_name");
    if (!lookup.found) return std::nullopt;
    return lookup.index;
}

bool PulseOutputMuting::isOutputMuted(std::uint32_t id) { return sink(id).muted; }

OutputVolume PulseOutputMuting::outputVolume(std::uint32_t id) { return sink(id).volume; }

void PulseOutputMuting::setOutputMuted(std::uint32_t id, bool muted) {
    int success = -1;
    finish(pa_context_set_sink_mute_by_index(context_, id, muted ? 1 : 0, &noteSuccess, &success),
           "pa_context_set_sink_mute_by_index");
    if (success != 1) fail("pa_context_set_sink_mute_by_index");
}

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
        PulseOutputMuting outputs;
        QuietOutputRecord::undo(outputs, record, "fnguard");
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

    if (arguments->outputOnly) {
        FnGuard::waitForExit(arguments->parent);
        undoOutputQuieting();
        logger->flush();
        return 0;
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
