/*
 * Runs a dictation take from the key press to the finished audio. start() clears the shared
 * converters, buffer and meter, then gives the input a sink whose callbacks pass each rendered
 * buffer through ingest(), which notes its times and resamples it into the buffer. stop() halts
 * the input, adds the resampler's remainder and only then drains the buffer into a CapturedAudio;
 * cancel() drops the samples instead. The coroutines move to executor_ before they touch the
 * take's state, while the sink's callbacks use only what they captured.
 */
#include "QuillboxApp/AudioCapture/AudioCapture.hpp"

#include <fmt/format.h>

#include "Support/Time/HostTime.hpp"
#include "QuillboxApp/AudioCapture/MicrophoneAccess.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

namespace {

std::string delayText(const std::optional<double>& delay) {
    return delay ? fmt::format("{:.0f} ms", *delay * 1000) : std::string("none");
}

// A time from the press that a prepared stream can put before it: its first
// buffer may begin with audio captured before the press, so the first sample
// after the press came at once. Said as 0 with the reason, never negative.
std::string sincePressText(const std::optional<double>& delay, const char* reason) {
    if (!delay || *delay >= 0) return delayText(delay);
    // The reason is itself a format string with one placeholder for the milliseconds, hence
    // fmt::runtime: a delay of -0.12 gives "0 ms (the prepared stream held 120 ms from before the
    // press)".
    return fmt::format(fmt::runtime(std::string("0 ms (") + reason + ")"), -*delay * 1000);
}

}  // namespace

AudioCapture::AudioCapture(AudioHardware& hardware, std::shared_ptr<const Preferences> defaults)
    : AudioCapture(
          hardware, HALInput::create(hardware, true),
          [&hardware, defaults] { return CaptureInputSelection::current(hardware, *defaults); },
          [&hardware] { return MicrophoneAccess::status(hardware); },
          [] {}) {}

AudioCapture::AudioCapture(AudioHardware& hardware, std::shared_ptr<CaptureInputDriving> input,
                           ResolveInput resolveInput, Authorization authorization,
                           std::function<void()> requestPermission)
    : hardware_(hardware),
      input_(std::move(input)),
      resolveInput_(std::move(resolveInput)),
      authorization_(std::move(authorization)),
      requestPermission_(std::move(requestPermission)) {}

AudioCapture::~AudioCapture() { input_->close(); }

Task<void> AudioCapture::setInterruptionHandler(Interruption handler) {
    co_await resumeOn(executor_);
    interruption_ = std::move(handler);
}

Task<bool> AudioCapture::prepare() {
    co_await resumeOn(executor_);
    if (recording_) co_return false;
    if (auto refused = authorizationError(authorization_())) throw *refused;
    const CaptureInputSelection selection = resolveInput_();
    input_->prepare(selection.device, selection.followsDefault);
    const auto device = hardware_.inputDevice(selection.device.id);
    Log::category("capture")->info("prepared {} {:.0f} Hz x {}, not started",
                                   device && device->name ? *device->name : std::string("unknown input"),
                                   selection.device.sampleRate, selection.device.channels);
    co_return true;
}

// Static, so that the sink can call it without a pointer to the capture. A buffer that comes while
// the take is closed is dropped before it can change times, counters or meter.
void AudioCapture::ingest(const PCMBuffer& buffer, std::uint64_t sampleTime, std::uint64_t arrivalTime,
                          CaptureBuffer& into, ConverterCache& converters, LevelMeter& meter) {
    if (!into.isOpen()) return;
    std::optional<std::uint64_t> soundTime;
    const double rate = buffer.format().sampleRate;
    // The scan for sound ends with the first one found in a take. At 48,000 Hz, a first nonzero
    // frame 480 puts the sound 480 / 48,000 s = 10 ms after sampleTime.
    if (into.firstSoundPending() && rate > 0) {
        if (const auto frame = firstNonzeroFrame(buffer))
            soundTime = sampleTime + static_cast<std::uint64_t>(static_cast<double>(*frame) / rate * 1e9);
    }
    // Noted before the conversion, so a buffer that fails to convert still sets the first-sample
    // delay.
    into.noteTimes(sampleTime, soundTime);
    if (!converters.convert(buffer, into, arrivalTime, meter)) into.noteConversionFailure();
}

Task<void> AudioCapture::start(std::uint64_t keyDownAtNanos) {
    co_await resumeOn(executor_);
    if (recording_) co_return;
    if (auto refused = authorizationError(authorization_())) {
        requestPermission_();
        throw *refused;
    }
    const CaptureInputSelection selection = resolveInput_();
    // All that the callbacks write to is cleared before the input starts, since buffers may come
    // from then on. The buffer's reset also opens it; without that, ingest() would drop them.
    converters_->reset();
    buffer_->reset(keyDownAtNanos);
    meter_->reset();
    InputSink sink;
    // The callbacks hold shared copies rather than this, so the buffer, converters and meter live
    // as long as the sink does.
    sink.deliver = [buffer = buffer_, converters = converters_, meter = meter_](
                       const PCMBuffer& pcm, std::uint64_t sampleTime, std::uint64_t arrivalTime) {
        ingest(pcm, sampleTime, arrivalTime, *buffer, *converters, *meter);
    };
    sink.routeChanged = [buffer = buffer_, handler = interruption_] {
        if (!buffer->markRouteChanged() && handler) handler();
    };
    sink.inputFailed = [buffer = buffer_, handler = interruption_] {
        // Equality, not >=: the count grows by one under the buffer's lock, so a single callback
        // of a take sees 20.
        if (buffer->noteInputFailure() == interruptingFailures && handler) handler();
    };
    try {
        delivered_ = input_->start(selection.device, selection.followsDefault, std::move(sink));
    } catch (...) {
        // A failed start closes the buffer again, so that late callbacks are dropped; recording_
        // is still false and another start() can follow.
        buffer_->drain();
        throw;
    }
    recording_ = true;
    device_ = selection.device;
    // The unsigned difference is read as signed, so a press time later than now gives a small
    // negative delay rather than a huge one.
    startDelay_ = static_cast<double>(static_cast<std::int64_t>(hostTimeNanos() - keyDownAtNanos)) / 1e9;
}

std::string AudioCapture::captureReport(const InputDevice& device, const InputDevice& delivered, double startDelay,
                                        const CaptureBuffer::Stats& stats) {
    std::string text = fmt::format("input {:.0f} Hz x {}, delivered {:.0f} Hz x {}, start {:.0f} ms",
                                   device.sampleRate, device.channels, delivered.sampleRate, delivered.channels,
                                   startDelay * 1000);
    text += ", press to first sample " +
            sincePressText(stats.firstSampleDelay, "the prepared stream held {:.0f} ms from before the press");
    text += ", first sound " + sincePressText(stats.firstSoundDelay, "it began {:.0f} ms before the press");
    text += ", first buffer " + delayText(stats.firstBufferDelay);
    text += fmt::format(", {} buffers, {} frames", stats.buffers, stats.inputFrames);
    if (stats.conversionFailures >= 1) text += fmt::format(", {} conversion failures", stats.conversionFailures);
    if (stats.inputFailures >= 1) text += fmt::format(", {} input failures", stats.inputFailures);
    return text;
}

Task<CapturedAudio> AudioCapture::stop(bool salvaging) {
    co_await resumeOn(executor_);
    if (!recording_) throw CaptureError::notRecording();
    recording_ = false;
    input_->stop();
    meter_->reset();
    // Comes after the input's stop and before the buffer's drain: the resampler may still hold the
    // end of the take, which belongs behind the last delivered samples.
    converters_->drain(*buffer_);
    const CaptureBuffer::Stats stats = buffer_->stats();
    Log::category("capture")->info("{}", captureReport(device_, delivered_, startDelay_, stats));
    auto [samples, routeChanged] = buffer_->drain();
    // Thrown only after the drain, so a failed take also leaves the buffer empty and closed.
    if (routeChanged && !salvaging) throw CaptureError::routeChanged();
    CapturedAudio audio;
    audio.samples = std::move(samples);
    audio.sampleRate = targetSampleRate;
    // The device may be gone by now; then uid and name stay unset and the transport is given as
    // other.
    const auto device = hardware_.inputDevice(device_.id);
    if (device) {
        audio.deviceUID = device->uid;
        audio.deviceName = device->name;
    }
    audio.deviceTransport = transportName(device ? device->transport : AudioTransport::other);
    // Unlike in the report, a time before the press stays negative here: -0.12 s becomes -120.
    if (stats.firstSampleDelay) audio.firstSampleMs = *stats.firstSampleDelay * 1000;
    if (stats.firstSoundDelay) audio.firstNonzeroMs = *stats.firstSoundDelay * 1000;
    audio.captureStartMs = startDelay_ * 1000;
    audio.audioMs = static_cast<double>(audio.samples.size()) * 1000 / targetSampleRate;
    co_return audio;
}

Task<std::vector<float>> AudioCapture::partialSamples(long long from) {
    co_await resumeOn(executor_);
    if (!recording_) co_return std::vector<float>{};
    co_return buffer_->samples(from);
}

Task<std::pair<std::vector<float>, std::size_t>> AudioCapture::recentSamples(long long count) {
    co_await resumeOn(executor_);
    if (!recording_) co_return std::pair<std::vector<float>, std::size_t>{};
    // A count of 200,000 is cut to 128,000; zero or less goes through, and tail() answers it with
    // an empty result.
    co_return buffer_->tail(std::min(count, recentLimit));
}

void AudioCapture::endTake() {
    if (recording_) {
        recording_ = false;
        input_->stop();
        // flush() rather than drain(): the resampler's remainder is thrown away, not added to the
        // buffer.
        converters_->flush();
        buffer_->drain();
    }
    meter_->reset();
}

Task<void> AudioCapture::cancel() {
    co_await resumeOn(executor_);
    endTake();
}

void AudioCapture::cancelDetached() {
    // The executor is the last member: it is destroyed first and waits for
    // this job while the rest of the capture still exists.
    executor_.post([this] { endTake(); });
}

}  // namespace quillbox
