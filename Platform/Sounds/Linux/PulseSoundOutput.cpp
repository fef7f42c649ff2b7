#include "Platform/Sounds/Linux/PulseSoundOutput.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

namespace quillbox {

namespace {

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace

// The loop, its one context and the cues' streams. Every field below `loop`
// is touched with the loop's lock held (the loop's own callbacks hold it).
struct PulseSoundOutput::Core {
    static constexpr pa_usec_t bufferMicroseconds = 50'000;

    struct Cue : std::enable_shared_from_this<Cue> {
        std::string name;
        SoundClip clip;
        double volume = 1;
        pa_stream* stream = nullptr;
        // A play waits for the stream to become ready.
        bool wanted = false;
        // Counts the writes; a drain that ends an older write changes nothing.
        std::uint64_t generation = 0;
        std::atomic<bool> playing{false};
        // When the newest write went out, on the steady clock: a cue whose
        // drain the server never reports counts as played once its length
        // and a margin have passed.
        std::atomic<std::int64_t> writtenAtNanos{0};
    };

    std::string applicationName;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::vector<std::shared_ptr<Cue>> cues;

    ~Core() {
        if (!loop) return;
        pa_threaded_mainloop_stop(loop);
        for (auto& cue : cues) dropStream(*cue);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_free(loop);
    }

    static void dropStream(Cue& cue) {
        if (!cue.stream) return;
        pa_stream_set_state_callback(cue.stream, nullptr, nullptr);
        pa_stream_disconnect(cue.stream);
        pa_stream_unref(cue.stream);
        cue.stream = nullptr;
        cue.playing = false;
    }

    // With the lock held: a context that is connecting or ready, made anew
    // when there is none or the last one failed.
    void ensureContext() {
        if (context) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (PA_CONTEXT_IS_GOOD(state)) return;
            for (auto& cue : cues) dropStream(*cue);
            pa_context_unref(context);
            context = nullptr;
        }
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), applicationName.c_str());
        if (!context) throw SoundError("the sound server connection could not be made");
        pa_context_set_state_callback(context, &Core::contextChanged, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            const std::string reason = pa_strerror(pa_context_errno(context));
            pa_context_unref(context);
            context = nullptr;
            throw SoundError("the sound server cannot be reached: " + reason);
        }
    }

    static void contextChanged(pa_context* context, void* data) {
        auto* core = static_cast<Core*>(data);
        if (pa_context_get_state(context) != PA_CONTEXT_READY) return;
        for (auto& cue : core->cues) {
            if (cue->wanted) core->openStream(*cue);
        }
    }

    // With the lock held and the context ready.
    void openStream(Cue& cue) {
        if (cue.stream) return;
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(std::lround(cue.clip.sampleRate)),
                            static_cast<std::uint8_t>(cue.clip.channelCount)};
        cue.stream = pa_stream_new(context, cue.name.c_str(), &spec, nullptr);
        if (!cue.stream) {
            cue.wanted = false;
            return;
        }
        pa_stream_set_state_callback(cue.stream, &Core::streamChanged, &cue);
        pa_cvolume volume;
        pa_cvolume_set(&volume, spec.channels, pa_sw_volume_from_linear(cue.volume));
        // A short server buffer, so that the cue sounds at once and the
        // drain that ends "playing" comes soon after its last sample. The
        // prebuffer stays the server's: the drain starts a clip shorter
        // than it. (Without any prebuffer the server never reports the
        // drain, and the cue would count as playing for ever.)
        pa_buffer_attr attributes;
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(bufferMicroseconds, &spec));
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        if (pa_stream_connect_playback(cue.stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, &volume, nullptr) <
            0) {
            dropStream(cue);
            cue.wanted = false;
        }
    }

    static void streamChanged(pa_stream* stream, void* data) {
        auto* cue = static_cast<Cue*>(data);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY && cue->wanted) {
            write(*cue);
        } else if (!PA_STREAM_IS_GOOD(state)) {
            cue->playing = false;
        }
    }

    // With the lock held and the stream ready: what is queued goes, the
    // whole clip is written and drained.
    static void write(Cue& cue) {
        cue.wanted = false;
        if (cue.generation > 0) pa_operation_unref(pa_stream_flush(cue.stream, nullptr, nullptr));
        const std::size_t bytes = cue.clip.samples.size() * sizeof(float);
        if (pa_stream_write(cue.stream, cue.clip.samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            cue.playing = false;
            return;
        }
        const std::uint64_t generation = ++cue.generation;
        cue.writtenAtNanos = std::chrono::steady_clock::now().time_since_epoch().count();
        cue.playing = true;
        struct Drain {
            std::weak_ptr<Cue> cue;
            std::uint64_t generation;
        };
        auto* drain = new Drain{cue.weak_from_this(), generation};
        pa_operation* operation = pa_stream_drain(
            cue.stream,
            [](pa_stream*, int, void* data) {
                auto* finished = static_cast<Drain*>(data);
                auto held = finished->cue.lock();
                if (held && held->generation == finished->generation) held->playing = false;
                delete finished;
            },
            drain);
        if (operation) {
            pa_operation_unref(operation);
        } else {
            delete drain;
        }
    }
};

namespace {

class PulseCue final : public SoundCue {
public:
    PulseCue(std::shared_ptr<PulseSoundOutput::Core> core, std::shared_ptr<PulseSoundOutput::Core::Cue> cue)
        : core_(std::move(core)), cue_(std::move(cue)) {}
    ~PulseCue() override {
        LoopLock lock(core_->loop);
        PulseSoundOutput::Core::dropStream(*cue_);
        std::erase(core_->cues, cue_);
    }

    double duration() const override { return cue_->clip.duration(); }
    bool isPlaying() const override {
        if (!cue_->playing) return false;
        const auto written = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(cue_->writtenAtNanos));
        const auto longest = std::chrono::duration<double>(cue_->clip.duration()) + std::chrono::milliseconds(500);
        return std::chrono::steady_clock::now() - written < longest;
    }

    void play() override {
        LoopLock lock(core_->loop);
        core_->ensureContext();
        if (cue_->stream && pa_stream_get_state(cue_->stream) == PA_STREAM_READY) {
            PulseSoundOutput::Core::write(*cue_);
            return;
        }
        cue_->wanted = true;
        if (!cue_->stream && pa_context_get_state(core_->context) == PA_CONTEXT_READY) core_->openStream(*cue_);
    }

private:
    std::shared_ptr<PulseSoundOutput::Core> core_;
    std::shared_ptr<PulseSoundOutput::Core::Cue> cue_;
};

}  // namespace

PulseSoundOutput::PulseSoundOutput(std::string applicationName) : core_(std::make_shared<Core>()) {
    core_->applicationName = std::move(applicationName);
    core_->loop = pa_threaded_mainloop_new();
    if (!core_->loop) throw SoundError("the sound loop could not be made");
    if (pa_threaded_mainloop_start(core_->loop) < 0) {
        pa_threaded_mainloop_free(core_->loop);
        core_->loop = nullptr;
        throw SoundError("the sound loop could not start");
    }
}

PulseSoundOutput::~PulseSoundOutput() = default;

std::unique_ptr<SoundCue> PulseSoundOutput::makeCue(const std::string& name, SoundClip clip, double volume) {
    validateClip(clip);
    auto cue = std::make_shared<Core::Cue>();
    cue->name = name;
    cue->clip = std::move(clip);
    cue->volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 1.0;
    {
        LoopLock lock(core_->loop);
        core_->cues.push_back(cue);
    }
    return std::make_unique<PulseCue>(core_, std::move(cue));
}

}  // namespace quillbox
