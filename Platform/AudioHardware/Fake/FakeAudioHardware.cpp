/*
 * Plays the sound server in memory, with devices, outputs and failures taken from plain fields.
 * Streams enter themselves in a shared list while they live, and render hands a cycle to a started
 * one on the calling thread. Changes to an output are made under the lock and announced after it
 * is released, so a watcher can call back into the object. Watches stay registered under a key
 * until their Observation removes them. Streams and observations refer to this object and must not
 * outlive it.
 */
#include "Platform/AudioHardware/Fake/FakeAudioHardware.hpp"

#include <algorithm>

namespace quillbox {

class FakeAudioHardware::Stream final : public AudioRecordStream {
public:
    // Runs while openRecordStream already holds the lock, so lock() must allow the same thread to
    // take it twice.
    Stream(FakeAudioHardware& owner, RecordHandler handler) : owner_(owner), handler_(std::move(handler)) {
        auto guard = owner_.lock();
        owner_.streams_.push_back(this);
    }
    ~Stream() override {
        auto guard = owner_.lock();
        std::erase(owner_.streams_, this);
    }
    void start() override {
        auto guard = owner_.lock();
        // The failure is thrown before the flag changes, so a stream that was not started stays
        // that way and gets no cycles.
        if (owner_.startFailure) throw *owner_.startFailure;
        started_ = true;
    }
    void stop() override {
        auto guard = owner_.lock();
        started_ = false;
    }
    std::size_t maximumFramesPerCycle() const override {
        auto guard = owner_.lock();
        return owner_.maximumFrames;
    }
    bool failed() const override {
        auto guard = owner_.lock();
        return owner_.streamsFailed;
    }
    // Takes no lock; render and streamStarted hold one while they ask.
    bool started() const { return started_; }
    void render(const RecordCycle& cycle) { handler_(cycle); }

private:
    FakeAudioHardware& owner_;
    RecordHandler handler_;
    bool started_ = false;
};

// The search does not stop at the first match, so with two started streams the one opened later
// gets the cycle. The handler runs after the lock is released; false means that no stream was
// started.
bool FakeAudioHardware::render(const RecordCycle& cycle) {
    Stream* target = nullptr;
    {
        auto guard = lock();
        for (auto* stream : streams_)
            if (stream->started()) target = stream;
    }
    if (target == nullptr) return false;
    target->render(cycle);
    return true;
}

// Works on a copy of the watchers, so a callback may add or end watches without disturbing the
// loop. One added during the round is first called in the next.
void FakeAudioHardware::notifyDevicesChanged() {
    std::vector<std::function<void()>> watchers;
    {
        auto guard = lock();
        for (auto& [key, watcher] : deviceWatchers_) watchers.push_back(watcher);
    }
    for (auto& watcher : watchers) watcher();
}

void FakeAudioHardware::notifyOutput(std::uint32_t id, OutputChange change) {
    std::vector<std::function<void(OutputChange)>> watchers;
    {
        auto guard = lock();
        for (auto& [key, watcher] : outputWatchers_)
            if (watcher.id == id) watchers.push_back(watcher.onChange);
    }
    for (auto& watcher : watchers) watcher(change);
}

// Unlike setOutputMuted, this ignores settable and leaves no entry in muteWrites_, which keeps
// outside changes apart from the caller's own writes. An unknown output throws before anyone is
// notified.
void FakeAudioHardware::userSetMuted(std::uint32_t id, bool muted) {
    {
        auto guard = lock();
        output(id).muted = muted;
    }
    notifyOutput(id, OutputChange::mute);
}

void FakeAudioHardware::userSetVolume(std::uint32_t id, OutputVolume volume) {
    {
        auto guard = lock();
        output(id).volume = std::move(volume);
    }
    notifyOutput(id, OutputChange::volume);
}

// Watchers hear of the removal once the output is gone, so a mute query from the callback throws.
// Their watches stay registered.
void FakeAudioHardware::removeOutput(std::uint32_t id) {
    {
        auto guard = lock();
        outputs.erase(id);
    }
    notifyOutput(id, OutputChange::gone);
}

// A history of successful opens: entries remain after their streams are destroyed, whereas
// liveStreams counts those that still exist.
std::vector<FakeAudioHardware::OpenedStream> FakeAudioHardware::opened() const {
    std::lock_guard guard(mutex_);
    return opened_;
}

std::size_t FakeAudioHardware::liveStreams() const {
    std::lock_guard guard(mutex_);
    return streams_.size();
}

bool FakeAudioHardware::streamStarted() const {
    std::lock_guard guard(mutex_);
    return std::any_of(streams_.begin(), streams_.end(), [](Stream* stream) { return stream->started(); });
}

std::size_t FakeAudioHardware::deviceWatchers() const {
    std::lock_guard guard(mutex_);
    return deviceWatchers_.size();
}

std::size_t FakeAudioHardware::outputWatchers() const {
    std::lock_guard guard(mutex_);
    return outputWatchers_.size();
}

std::vector<std::pair<std::uint32_t, bool>> FakeAudioHardware::muteWrites() const {
    std::lock_guard guard(mutex_);
    return muteWrites_;
}

std::vector<AudioInputDevice> FakeAudioHardware::inputDevices() {
    auto guard = lock();
    // This failure affects the listing alone; inputDevice still answers from the same devices.
    if (listFailure) throw *listFailure;
    return devices;
}

std::optional<AudioInputDevice> FakeAudioHardware::inputDevice(std::uint32_t id) {
    auto guard = lock();
    for (const auto& device : devices)
        if (device.id == id) return device;
    return std::nullopt;
}

std::optional<std::uint32_t> FakeAudioHardware::defaultInputDevice() {
    auto guard = lock();
    return defaultInput;
}

bool FakeAudioHardware::captureRefused() {
    auto guard = lock();
    return refused;
}

bool FakeAudioHardware::serverReachable() {
    auto guard = lock();
    return !unreachable;
}

std::unique_ptr<AudioRecordStream> FakeAudioHardware::openRecordStream(std::uint32_t device, double sampleRate,
                                                                       std::uint32_t channels,
                                                                       RecordHandler handler) {
    auto guard = lock();
    if (openFailure) throw *openFailure;
    opened_.push_back({device, sampleRate, channels});
    return std::make_unique<Stream>(*this, std::move(handler));
}

Observation FakeAudioHardware::watchDevices(std::function<void()> onChange) {
    auto guard = lock();
    // Device and output watches draw their keys from one counter, so a key is not shared between
    // the two maps.
    const int key = nextWatcher_++;
    deviceWatchers_[key] = std::move(onChange);
    return Observation([this, key] {
        auto inner = lock();
        deviceWatchers_.erase(key);
    });
}

std::optional<std::uint32_t> FakeAudioHardware::defaultOutputDevice() {
    auto guard = lock();
    return defaultOutput;
}

std::optional<std::string> FakeAudioHardware::outputUID(std::uint32_t id) {
    auto guard = lock();
    const auto found = outputs.find(id);
    if (found == outputs.end()) return std::nullopt;
    return found->second.uid;
}

std::optional<std::uint32_t> FakeAudioHardware::outputNamed(const std::string& uid) {
    auto guard = lock();
    for (const auto& [id, output] : outputs)
        if (output.uid == uid) return id;
    return std::nullopt;
}

// Takes no lock, so callers must hold it for as long as they use the reference; removeOutput would
// invalidate it.
FakeAudioHardware::Output& FakeAudioHardware::output(std::uint32_t id) {
    const auto found = outputs.find(id);
    if (found == outputs.end()) throw AudioHardwareError("PulseAudio", 5, "pa_context_get_sink_info_by_index", "No such entity");
    return found->second;
}

bool FakeAudioHardware::isOutputMuted(std::uint32_t id) {
    auto guard = lock();
    return output(id).muted;
}

void FakeAudioHardware::setOutputMuted(std::uint32_t id, bool muted) {
    {
        auto guard = lock();
        auto& target = output(id);
        // A refused write throws before the state, the record and the watchers are touched. A
        // write that repeats the current value is still recorded and announced.
        if (!target.settable) throw AudioHardwareError("PulseAudio", 2, "pa_context_set_sink_mute_by_index", "Access denied");
        target.muted = muted;
        muteWrites_.emplace_back(id, muted);
    }
    notifyOutput(id, OutputChange::mute);
}

OutputVolume FakeAudioHardware::outputVolume(std::uint32_t id) {
    auto guard = lock();
    return output(id).volume;
}

Observation FakeAudioHardware::watchOutput(std::uint32_t id, std::function<void(OutputChange)> onChange) {
    auto guard = lock();
    // The id is not looked up, so an output that does not exist can be watched too.
    if (watchFailure) throw *watchFailure;
    const int key = nextWatcher_++;
    outputWatchers_[key] = {id, std::move(onChange)};
    return Observation([this, key] {
        auto inner = lock();
        outputWatchers_.erase(key);
    });
}

}  // namespace quillbox
