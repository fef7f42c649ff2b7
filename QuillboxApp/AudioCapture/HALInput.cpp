/*
 * Runs one record stream from two threads: a serial control queue that builds, starts, stops and
 * replaces it, and the audio thread that hands each cycle to the take's sink. Callers reach the
 * queue through onControl, which posts the work and waits, so the stream, the built device and the
 * flags need no lock. The two threads meet in RenderContext, whose lock guards the buffer and the
 * sink. An installed sink means a take is on, even if its stream is gone. Device changes queue
 * behind other work and end in nothing, a stale mark, a reopened stream or routeChanged.
 */
#include "QuillboxApp/AudioCapture/HALInput.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <future>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "Support/Time/HostTime.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

namespace {

// Denormal floats are slow on the audio thread: flush them to zero there.
void flushDenormalsOnThisThread() noexcept {
#if defined(__SSE__)
    // The control register belongs to the thread, so the flag is per thread too: the first cycle
    // on a thread sets it and later ones skip the write.
    thread_local bool set = false;
    if (!set) {
        _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero
        set = true;
    }
#endif
}

}  // namespace

// Shared with the audio thread: the take's sink and the render buffer, both
// swapped only under the lock and copied out of it by each cycle.
struct HALInput::RenderContext {
    std::mutex lock;
    // Replaced by openStream whenever a stream is opened, so its format matches the stream that
    // fills it.
    std::shared_ptr<PCMBuffer> pcm;
    // Null between takes; a prepared stream has a buffer but no sink.
    std::shared_ptr<const InputSink> sink;

    bool hasSink() {
        std::lock_guard guard(lock);
        return sink != nullptr;
    }
    void setSink(std::shared_ptr<const InputSink> value) {
        std::lock_guard guard(lock);
        sink = std::move(value);
    }

    // Works on its own copies of both pointers, so the control queue can clear the sink or swap
    // the buffer while a delivery is running without freeing either under it. Being noexcept, it
    // ends the process if a sink callback throws.
    void render(const RecordCycle& cycle) noexcept {
        flushDenormalsOnThisThread();
        // Read before taking the lock, so that waiting for it does not make the cycle seem to
        // arrive later.
        const std::uint64_t now = hostTimeNanos();
        std::shared_ptr<const InputSink> currentSink;
        std::shared_ptr<PCMBuffer> buffer;
        {
            std::lock_guard guard(lock);
            currentSink = sink;
            buffer = pcm;
        }
        if (!currentSink) return;
        // A cycle that does not fit the buffer is reported as a failure instead of being cut
        // short.
        if (cycle.failed || cycle.samples == nullptr || !buffer || buffer->frameCapacity() < cycle.frames) {
            currentSink->inputFailed();
            return;
        }
        buffer->fillInterleaved(cycle.samples, cycle.frames);
        // Without a host time, the first sample is dated back by the cycle's length: 480 frames at
        // 48000 Hz last 0.01 s, so sampleTime is now minus 10 ms.
        const double seconds = static_cast<double>(cycle.frames) / buffer->format().sampleRate;
        const std::uint64_t sampleTime =
            cycle.hostTimeNanos ? *cycle.hostTimeNanos : now - static_cast<std::uint64_t>(seconds * 1e9);
        currentSink->deliver(*buffer, sampleTime, now);
    }
};

// Runs work on the control queue and blocks until its result or exception comes back. Work may
// capture the caller's locals by reference because the caller waits here. It must not be called
// from the control queue itself, which would then wait for its own next job.
template <class F>
auto HALInput::onControl(F&& work) {
    using Result = decltype(work());
    std::promise<Result> done;
    auto future = done.get_future();
    control_.post([&] {
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                done.set_value();
            } else {
                done.set_value(work());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // Handed over only once the handler has let go of the exception, so
        // that the caller's thread alone owns and finally frees it.
        if (failure) done.set_exception(std::move(failure));
    });
    return future.get();
}

// The constructor is private, which rules out make_shared. Shared ownership is required, since
// build hands the watcher a weak pointer to this object.
std::shared_ptr<HALInput> HALInput::create(AudioHardware& hardware, bool keepsPrepared) {
    return std::shared_ptr<HALInput>(new HALInput(hardware, keepsPrepared));
}

HALInput::HALInput(AudioHardware& hardware, bool keepsPrepared) : hardware_(hardware), keepsPrepared_(keepsPrepared) {}

// The last reference may be dropped by a device change job on the control queue; waiting there for
// another job would deadlock, so teardown then runs directly.
HALInput::~HALInput() {
    if (control_.isCurrent()) {
        teardown();
        return;
    }
    onControl([this] { teardown(); });
}

void HALInput::close() {
    onControl([this] {
        // Set in the same job as the teardown: build and handleDeviceChange both check it, and a
        // later start finds no stream and throws noInputDevice.
        closed_ = true;
        teardown();
    });
}

void HALInput::prepare(const InputDevice& device, bool followsDefault) {
    onControl([&] {
        // A running take keeps its stream and its followsDefault; preparing another device must
        // not cut it off.
        if (context_ && context_->hasSink()) return;
        followsDefault_ = followsDefault;
        build(device);
    });
}

InputDevice HALInput::start(const InputDevice& device, bool followsDefault, InputSink sink) {
    return onControl([&] {
        followsDefault_ = followsDefault;
        build(device);
        if (!stream_ || !context_ || !delivering_) throw CaptureError::noInputDevice();
        // The sink goes in before the stream starts, or the first cycles would find none and be
        // dropped.
        context_->setSink(std::make_shared<const InputSink>(std::move(sink)));
        try {
            stream_->start();
        } catch (const AudioHardwareError& error) {
            // Cleared first so that teardown does not stop a stream that never started.
            context_->setSink(nullptr);
            teardown();
            throw captureError(error);
        }
        return *delivering_;
    });
}

void HALInput::stop() {
    onControl([&] {
        // A take whose new format could not be followed has lost its stream
        // but still holds its sink: it ends here all the same.
        if (context_ && context_->hasSink()) {
            if (stream_) stream_->stop();
            context_->setSink(nullptr);
        }
        // When kept prepared, the stream and buffer stay for the next start, which reuses them if
        // the device is the same and not stale.
        if (!keepsPrepared_) teardown();
    });
}

// Asks the server for at most two channels: a device with 8 channels at 48000 Hz is opened as
// 48000 Hz x 2. The stream's callback refers to the context directly, so the context must outlive
// the stream.
InputDevice HALInput::openStream(const InputDevice& device, RenderContext& context) {
    if (!device.hasUsableFormat()) throw CaptureError::invalidInputFormat(device.sampleRate, device.channels);
    const InputDevice client{device.sampleRate, std::min<std::uint32_t>(device.channels, 2), device.id};
    try {
        stream_ = hardware_.openRecordStream(device.id, client.sampleRate, client.channels,
                                             [&context](const RecordCycle& cycle) { context.render(cycle); });
    } catch (const AudioHardwareError& error) {
        throw captureError(error);
    }
    // The larger of the two wins: a stream with cycles of up to 4096 frames still gets 8192, one
    // with 16384 gets 16384.
    const std::size_t capacity = std::max(stream_->maximumFramesPerCycle(), minimumRenderFrames);
    auto pcm = std::make_shared<PCMBuffer>(PCMFormat{client.sampleRate, client.channels}, capacity);
    std::lock_guard guard(context.lock);
    context.pcm = std::move(pcm);
    return client;
}

void HALInput::build(const InputDevice& device) {
    if (closed_) return;
    // Compares the device as requested, not the format delivered, which may have fewer channels.
    if (stream_ && !stale_ && built_ == device) return;
    teardown();
    auto context = std::make_shared<RenderContext>();
    // The context becomes a member only once the stream is open; if opening throws, nothing counts
    // as built.
    const InputDevice client = openStream(device, *context);
    context_ = std::move(context);
    built_ = device;
    delivering_ = client;
    stale_ = false;
    // Weak, so the watcher does not keep the input alive. The notice is only posted here and
    // handled on the control queue, by which time the input may be gone, hence the second lock.
    std::weak_ptr<HALInput> weak = weak_from_this();
    watcher_ = hardware_.watchDevices([weak] {
        if (auto self = weak.lock()) {
            self->control_.post([weak] {
                if (auto input = weak.lock()) input->handleDeviceChange();
            });
        }
    });
}

void HALInput::teardown() {
    watcher_.cancel();
    if (stream_ && context_ && context_->hasSink()) {
        stream_->stop();
        context_->setSink(nullptr);
    }
    // The stream goes first: no cycle may run once the context is released.
    stream_.reset();
    context_.reset();
    built_.reset();
    delivering_.reset();
}

// With device 7 built at 48000 Hz x 1, a probe of 44100 Hz x 1 gives changed with the new rate,
// and 44100 Hz x 0 gives lost. If the default is followed and is now device 9, the result is lost
// even though 7 is still alive.
DeviceChange HALInput::reconcileDevice(const InputDevice& built, const DeviceProbe& probe, bool followsDefault) {
    using Kind = DeviceChange::Kind;
    if (followsDefault && (!probe.defaultInput || *probe.defaultInput != built.id || !probe.alive))
        return {Kind::lost, {}};
    if (!followsDefault && !probe.alive) return {Kind::lost, {}};
    if (probe.sampleRate == built.sampleRate && probe.channels == built.channels) return {Kind::unchanged, {}};
    const InputDevice changed{probe.sampleRate, probe.channels, built.id};
    if (changed.hasUsableFormat()) return {Kind::changed, changed};
    return {Kind::lost, {}};
}

void HALInput::handleDeviceChange() {
    if (closed_ || !stream_ || !built_ || !context_) return;
    std::shared_ptr<const InputSink> sink;
    {
        std::lock_guard guard(context_->lock);
        sink = context_->sink;
    }
    DeviceProbe probe;
    probe.defaultInput = hardware_.defaultInputDevice();
    // A device the server no longer lists leaves alive at false, which reconcileDevice treats as
    // lost.
    if (const auto device = hardware_.inputDevice(built_->id)) {
        probe.alive = device->alive;
        probe.sampleRate = device->sampleRate;
        probe.channels = device->channels;
    }
    auto change = reconcileDevice(*built_, probe, followsDefault_);
    // A stream that the server ended mid-take cannot deliver any more.
    if (sink && change.kind == DeviceChange::Kind::unchanged && stream_->failed()) change.kind = DeviceChange::Kind::lost;
    switch (change.kind) {
    case DeviceChange::Kind::unchanged:
        return;
    case DeviceChange::Kind::changed:
        if (sink) {
            followFormatChange(change.device);
        } else {
            // Between takes there is nothing to keep going, so the mark just makes the next build
            // reopen the stream.
            stale_ = true;
        }
        return;
    case DeviceChange::Kind::lost:
        stale_ = true;
        // Called on the control queue and outside the context's lock. The callback must not call
        // start, stop or another waiting operation directly, as that would block the queue on
        // itself. The sink stays installed until the take is stopped.
        if (sink) sink->routeChanged();
        return;
    }
}

// Replaces the stream and buffer but keeps the context with its sink, so the same take goes on and
// receives buffers in the new format.
void HALInput::followFormatChange(const InputDevice& device) {
    std::shared_ptr<const InputSink> sink;
    {
        std::lock_guard guard(context_->lock);
        sink = context_->sink;
    }
    try {
        stream_->stop();
        // The old stream is gone before openStream swaps the buffer, so no old cycle is written
        // into a buffer of the new format.
        stream_.reset();
        const InputDevice client = openStream(device, *context_);
        try {
            stream_->start();
        } catch (const AudioHardwareError& error) {
            throw captureError(error);
        }
        built_ = device;
        delivering_ = client;
        Log::category("capture")->info("input changed to {:.0f} Hz x {} mid-recording; continuing", client.sampleRate,
                                       client.channels);
    } catch (const std::exception& error) {
        Log::category("capture")->error("could not follow the input's new format: {}", error.what());
        // The sink stays installed here although the stream may be gone; stop checks for the two
        // separately for this reason.
        stale_ = true;
        if (sink) sink->routeChanged();
    }
}

HALInput::Snapshot HALInput::snapshot() {
    return onControl([&] {
        Snapshot snapshot;
        snapshot.built = stream_ != nullptr;
        snapshot.stale = stale_;
        snapshot.delivering = context_ && context_->hasSink();
        snapshot.device = built_;
        if (context_) {
            // Taken only after hasSink has released it, as the mutex is not recursive.
            std::lock_guard guard(context_->lock);
            if (context_->pcm) snapshot.renderCapacity = context_->pcm->frameCapacity();
        }
        return snapshot;
    });
}

void HALInput::settle() {
    // An empty job waits its turn behind those already queued, so its return means they have run.
    onControl([] {});
}

}  // namespace quillbox
