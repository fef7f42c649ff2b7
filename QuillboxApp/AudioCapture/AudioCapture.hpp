#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/AudioHardware/AudioHardware.hpp"
#include "QuillboxApp/AudioCapture/CaptureBuffer.hpp"
#include "QuillboxApp/AudioCapture/CapturedAudio.hpp"
#include "QuillboxApp/AudioCapture/ConverterCache.hpp"
#include "QuillboxApp/AudioCapture/HALInput.hpp"
#include "QuillboxApp/AudioCapture/LevelMeter.hpp"
#include "Support/Async/SerialExecutor.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Preferences/Preferences.hpp"

namespace quillbox {

// Records the microphone for one dictation at a time and hands the take back
// as 16 kHz mono samples with the device used and the timing of its first
// samples. An actor: every operation but reading() runs on its own serial
// executor, one at a time. Trouble during a take reaches its owner through
// the interruption handler: at most once for a route change and once at the
// twentieth failed render cycle.
class AudioCapture {
public:
    static constexpr double targetSampleRate = 16000.0;
    static constexpr PCMFormat targetFormat{targetSampleRate, 1};
    static constexpr long long recentLimit = 128'000;  // 8 s
    static constexpr int interruptingFailures = 20;

    using ResolveInput = std::function<CaptureInputSelection()>;
    using Authorization = std::function<MicrophoneAuthorization()>;
    using Interruption = std::function<void()>;

    // Over the sound server and the stored microphone choice: a HALInput that
    // keeps its stream prepared, the choice read afresh at every prepare and
    // start, and capture allowed unless the server refused it. Both must
    // outlive the capture.
    AudioCapture(AudioHardware& hardware, std::shared_ptr<const Preferences> defaults);
    // With every part given (the tests').
    AudioCapture(AudioHardware& hardware, std::shared_ptr<CaptureInputDriving> input, ResolveInput resolveInput,
                 Authorization authorization, std::function<void()> requestPermission);
    // Closes the input, so that the sound server may go right after.
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // The meter's levels; from any thread, without waiting for the actor.
    LevelReading reading() const noexcept { return meter_->reading(); }

    // A take that already runs keeps the handler it started with.
    Task<void> setInterruptionHandler(Interruption handler);
    // Builds the input for the chosen device without starting it; false,
    // doing nothing, while recording. Never asks for permission.
    Task<bool> prepare();
    // Starts a take; keyDownAtNanos is the key press on the hostTimeNanos()
    // clock. Does nothing while a take runs.
    Task<void> start(std::uint64_t keyDownAtNanos);
    // Ends the take; a route change during it fails with routeChanged unless salvaging.
    Task<CapturedAudio> stop(bool salvaging);
    // While recording, the take's samples from the index on; empty otherwise.
    Task<std::vector<float>> partialSamples(long long from);
    // While recording, the last min(count, 128,000) samples and the number
    // captured; ([], 0) otherwise.
    Task<std::pair<std::vector<float>, std::size_t>> recentSamples(long long count);
    // Ends the take and throws its audio away; resets the meter in any case.
    Task<void> cancel();
    // The same without waiting: queued on the actor within this call, so an
    // operation called after it runs after it.
    void cancelDetached();

    // The delivery path of one rendered buffer.
    static void ingest(const PCMBuffer& buffer, std::uint64_t sampleTime, std::uint64_t arrivalTime,
                       CaptureBuffer& into, ConverterCache& converters, LevelMeter& meter);
    // The report line logged at every stop. Times from the press are never
    // negative: audio a prepared stream captured before the press makes the
    // first sample (or sound) "0 ms" with the reason.
    static std::string captureReport(const InputDevice& device, const InputDevice& delivered, double startDelay,
                                     const CaptureBuffer::Stats& stats);

private:
    void endTake();

    AudioHardware& hardware_;
    std::shared_ptr<LevelMeter> meter_ = std::make_shared<LevelMeter>();
    std::shared_ptr<CaptureInputDriving> input_;
    ResolveInput resolveInput_;
    Authorization authorization_;
    std::function<void()> requestPermission_;
    std::shared_ptr<ConverterCache> converters_ = std::make_shared<ConverterCache>(targetFormat);
    std::shared_ptr<CaptureBuffer> buffer_ = std::make_shared<CaptureBuffer>();
    bool recording_ = false;
    InputDevice device_;
    InputDevice delivered_;
    double startDelay_ = 0;
    Interruption interruption_;
    SerialExecutor executor_;
};

}  // namespace quillbox
