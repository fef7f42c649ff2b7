/*
 * Talks to a PulseAudio server to list inputs, record from them, and read, mute and watch outputs.
 * A call takes the loop's lock, connects on demand through ensureConnected(), starts a request and
 * sleeps until a callback on the loop's thread has filled a struct on the caller's stack. Changes
 * run the other way: subscription events arrive on the loop's thread, sink states are compared
 * with those last seen, and watchers are called through an executor. Recorded audio skips that
 * executor and reaches the handler on the loop's thread. Streams share Core, but
 * ~PulseAudioHardware frees the loop, so streams must be destroyed first.
 */
#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include <pulse/pulseaudio.h>

#include "Support/Time/HostTime.hpp"

namespace quillbox {

namespace {

constexpr const char* domain = "PulseAudio";

// A failure with its code in the server's own words.
AudioHardwareError pulseError(int code, const char* step) {
    const char* words = pa_strerror(code);
    return AudioHardwareError(domain, code, step, words ? words : "");
}

// The loop's lock for a scope.
class LoopLock {
public:
    // PulseAudio forbids taking this lock on the loop's own thread, so callbacks must not use
    // LoopLock; they already run with the lock held. It must not be nested around a wait either:
    // the wait gives up one level, and the loop's thread would stay blocked.
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// The order of the tests decides: the bus wins over the form factor, so a USB device marked
// "internal" is still usb. The driver's name is consulted last, for devices without a telling
// property; a driver containing "null" gives virtualDevice, while one containing both "combine"
// and "null" gives aggregate.
AudioTransport transportOf(const pa_proplist* properties, const char* driver) {
    auto property = [&](const char* key) {
        // A missing property comes back as null, which a string_view must not be built from; the
        // empty text matches none of the names below.
        const char* value = pa_proplist_gets(properties, key);
        return std::string_view(value ? value : "");
    };
    const auto bus = property(PA_PROP_DEVICE_BUS);
    if (bus == "usb") return AudioTransport::usb;
    if (bus == "bluetooth" || property(PA_PROP_DEVICE_API) == "bluez") return AudioTransport::bluetooth;
    if (bus == "pci" || bus == "platform" || property(PA_PROP_DEVICE_FORM_FACTOR) == "internal")
        return AudioTransport::builtIn;
    const std::string_view module(driver ? driver : "");
    if (module.find("combine") != std::string_view::npos) return AudioTransport::aggregate;
    if (module.find("null") != std::string_view::npos || module.find("pipe") != std::string_view::npos)
        return AudioTransport::virtualDevice;
    return AudioTransport::other;
}

AudioInputDevice inputOf(const pa_source_info& info) {
    AudioInputDevice device;
    device.id = info.index;
    if (info.name) device.uid = info.name;
    if (info.description) device.name = info.description;
    device.sampleRate = info.sample_spec.rate;
    device.channels = info.sample_spec.channels;
    // Of the port states only an explicit NO makes a device dead. A source without ports, or one
    // whose port cannot tell whether something is plugged in, stays alive.
    device.alive = info.state != PA_SOURCE_INVALID_STATE &&
                   (info.active_port == nullptr || info.active_port->available != PA_PORT_AVAILABLE_NO);
    device.transport = transportOf(info.proplist, info.driver);
    return device;
}

// A copy of what is needed from pa_sink_info, which PulseAudio keeps only for the length of the
// callback. The volume has one raw value per channel, where 65536 is 100%.
struct SinkState {
    std::uint32_t id = PA_INVALID_INDEX;
    std::string name;
    bool muted = false;
    OutputVolume volume;
};

SinkState sinkOf(const pa_sink_info& info) {
    SinkState state{info.index, info.name ? info.name : "", info.mute != 0, {}};
    for (std::uint8_t c = 0; c < info.volume.channels; ++c) state.volume.push_back(info.volume.values[c]);
    return state;
}

}  // namespace

// How long a connection may take before the server counts as not answering:
// a socket that takes the connection and never replies would otherwise hold
// the caller (the main thread among them) for ever. Once a server has not
// answered, each later try waits only briefly until one is answered: a
// local server that is back answers far sooner.
constexpr pa_usec_t connectTimeout = 5 * PA_USEC_PER_SEC;
constexpr pa_usec_t retryTimeout = 250 * PA_USEC_PER_MSEC;

// Watcher handles refer back to Core weakly and streams hold it strongly, hence the shared
// ownership. The connection fields belong to the loop's lock; the watcher tables and nextWatcher
// belong to watchersMutex.
struct PulseAudioHardware::Core : std::enable_shared_from_this<Core> {
    pa_threaded_mainloop* loop = nullptr;
    // Null before the first connection. After a failed one it can still point to the dead or
    // unfinished context, so a test for null does not show that the server is connected.
    pa_context* context = nullptr;
    // Set when the server turns down a recording with PA_ERR_ACCESS; it stays set from then on,
    // also across reconnects.
    bool refused = false;
    bool unanswered = false;  // the last try ran out of time
    // One timed exchange with the server at a time (a connection or a probe):
    // the loop's lock is let go while it waits, so a second caller waits for
    // it to end instead of dropping the context it is waiting on. A caller
    // that waited for a connection which failed gets that failure too.
    bool exchanging = false;
    std::uint64_t attempts = 0;
    std::optional<AudioHardwareError> lastFailure;
    // Watchers are posted here rather than run on the loop's thread, where a watcher that called
    // back into this class would try to take the loop's lock.
    SerialExecutor notifications{SerialExecutor::ownThread};
    // The loop's thread takes this mutex while it holds the loop's lock, so code holding this
    // mutex must not ask for the loop's lock, or the two threads can block each other.
    std::mutex watchersMutex;
    int nextWatcher = 0;
    // The callbacks are shared so that one already posted stays alive when its watcher is removed;
    // it can therefore still run after the removal.
    std::map<int, std::shared_ptr<std::function<void()>>> deviceWatchers;
    struct OutputWatcher {
        std::uint32_t id;
        std::shared_ptr<std::function<void(OutputChange)>> onChange;
        // The state the next event is compared with. It is empty after the sink has gone, and then
        // the next state is stored without a change being reported.
        std::optional<SinkState> last;
    };
    std::map<int, OutputWatcher> outputWatchers;

    // Reads the context's latest error, so call it before another request on the same context can
    // replace that error. Without a context it reports a refused connection.
    AudioHardwareError failure(const char* step) const {
        return pulseError(context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED, step);
    }

    // Wakes all threads waiting on the loop, whatever they wait for, which is why the waits here
    // sit in loops that test their own condition again.
    static void signal(pa_context*, void* userdata) {
        pa_threaded_mainloop_signal(static_cast<Core*>(userdata)->loop, 0);
    }

    // A time limit on the loop of its own, so that two waits never share
    // one expiry; the loop's lock is held while it is made and freed.
    class Deadline {
    public:
        Deadline(Core& core, pa_usec_t after) : loop_(core.loop) {
            // The expiry is an absolute time on PulseAudio's own clock: a limit of 5 seconds is
            // now + 5,000,000 microseconds. The event keeps a pointer to this object, so a
            // Deadline cannot be copied.
            event_ = pa_context_rttime_new(core.context, pa_rtclock_now() + after, &Deadline::passed, this);
            if (!event_) throw pulseError(PA_ERR_INTERNAL, "pa_context_rttime_new");
        }
        ~Deadline() { pa_threaded_mainloop_get_api(loop_)->time_free(event_); }
        Deadline(const Deadline&) = delete;
        Deadline& operator=(const Deadline&) = delete;
        bool expired() const { return expired_; }

    private:
        static void passed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
            auto* deadline = static_cast<Deadline*>(userdata);
            // A plain bool is enough, since the loop's thread holds the loop's lock here and the
            // waiting thread holds it when it reads the flag. Without the signal below, a silent
            // server would leave that thread asleep past the limit.
            deadline->expired_ = true;
            pa_threaded_mainloop_signal(deadline->loop_, 0);
        }
        pa_threaded_mainloop* loop_;
        pa_time_event* event_ = nullptr;
        bool expired_ = false;
    };

    // Marks a timed exchange for its scope and wakes those waiting for it.
    struct Exchange {
        Core& core;
        explicit Exchange(Core& owner) : core(owner) { core.exchanging = true; }
        // Runs on a throw as well; otherwise a failed connection would leave exchanging set and
        // later callers waiting for ever.
        ~Exchange() {
            core.exchanging = false;
            pa_threaded_mainloop_signal(core.loop, 0);
        }
        Exchange(const Exchange&) = delete;
        Exchange& operator=(const Exchange&) = delete;
    };

    // The first try may take 5 seconds. If it runs out of time the next gets 250 milliseconds, and
    // so on until the server answers, which brings back the 5 seconds. Connections and probes
    // share this limit.
    pa_usec_t timeLimit() const { return unanswered ? retryTimeout : connectTimeout; }

    // Connects when not connected; the loop's lock is held.
    void ensureConnected() {
        const std::uint64_t seen = attempts;
        while (exchanging) pa_threaded_mainloop_wait(loop);
        // Tested after the wait, because the exchange that just ended may have made the connection
        // this caller needs.
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY) return;
        if (attempts != seen && lastFailure) throw *lastFailure;
        Exchange exchange(*this);
        ++attempts;
        try {
            connect();
            lastFailure.reset();
        } catch (const AudioHardwareError& error) {
            lastFailure = error;
            throw;
        }
    }

    void connect() {
        // A context cannot be connected a second time, so the old one is dropped. Requests still
        // running on it are cancelled, and its streams end with it, which their state callbacks
        // pass on as a device change.
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Quillbox");
        if (!context) throw pulseError(PA_ERR_INTERNAL, "pa_context_new");
        pa_context_set_state_callback(context, &Core::signal, this);
        // A null server name picks the user's default server, and NOAUTOSPAWN keeps the library
        // from starting a daemon when none runs.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) throw failure("pa_context_connect");
        {
            const Deadline deadline(*this, timeLimit());
            for (;;) {
                const auto state = pa_context_get_state(context);
                // Readiness is tested before the deadline, so a connection that completes just as
                // the time runs out still counts.
                if (state == PA_CONTEXT_READY) break;
                if (!PA_CONTEXT_IS_GOOD(state)) throw failure("pa_context_connect");
                if (deadline.expired()) {
                    // The next call starts over with a new context.
                    unanswered = true;
                    throw pulseError(PA_ERR_TIMEOUT, "pa_context_connect");
                }
                pa_threaded_mainloop_wait(loop);
            }
        }
        unanswered = false;
        // A subscription belongs to one context and has to be made again after each reconnect. The
        // watcher tables live in Core and carry over, so watchers need not register again.
        pa_context_set_subscribe_callback(context, &Core::subscribed, this);
        // SERVER is included because a new default source or sink is announced as a server event,
        // not as an event of the device.
        const auto mask =
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        // Nobody waits for this request; giving up the reference does not cancel it.
        if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr)) pa_operation_unref(op);
    }

    // Runs an operation to its end; the loop's lock is held.
    void run(const char* step, pa_operation* op) {
        // PulseAudio returns no operation when a request cannot even be sent, for example on a
        // dead connection.
        if (!op) throw failure(step);
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
        // The loop also ends for a cancelled operation, as when the connection drops, and run()
        // does not say which it was. Callers judge by what the callback left in their struct. That
        // struct can live on their stack because no callback comes once the operation has stopped
        // running.
        pa_operation_unref(op);
    }

    // What a list or lookup of sources or sinks found, converted inside the
    // callback (the server's info structures live only during the call).
    template <class Item>
    struct Gather {
        Core* core;
        std::vector<Item> items;
        // Set when the list ended with a negative eol, which is how PulseAudio reports a lookup
        // that failed, an unknown index or name included.
        bool failed = false;
    };

    // Called once per source with eol 0, then once more without a source to end the list. Two
    // microphones and one monitor make four calls, two items and one signal. As monitors are
    // dropped here, looking one up by index or name finds nothing.
    static void gatherSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* into = static_cast<Gather<AudioInputDevice>*>(userdata);
        if (eol < 0) into->failed = true;
        // Monitors of outputs only play back what an output plays.
        if (info && eol == 0 && info->monitor_of_sink == PA_INVALID_INDEX) into->items.push_back(inputOf(*info));
        if (eol != 0) pa_threaded_mainloop_signal(into->core->loop, 0);
    }

    static void gatherSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* into = static_cast<Gather<SinkState>*>(userdata);
        if (eol < 0) into->failed = true;
        if (info && eol == 0) into->items.push_back(sinkOf(*info));
        if (eol != 0) pa_threaded_mainloop_signal(into->core->loop, 0);
    }

    // The full list asks for a throw, since an empty result would look like a machine without
    // inputs. Lookups of one source pass false and treat a failure as not found. A request that
    // could not be started throws in both cases.
    std::vector<AudioInputDevice> sources(const char* step,
                                          const std::function<pa_operation*(Gather<AudioInputDevice>&)>& start,
                                          bool throwOnFailure) {
        Gather<AudioInputDevice> found{this, {}, false};
        run(step, start(found));
        if (found.failed && throwOnFailure) throw failure(step);
        return found.items;
    }

    // A failed lookup and an unknown sink both give nullopt; the caller decides whether that is an
    // error.
    std::optional<SinkState> sink(const char* step, const std::function<pa_operation*(Gather<SinkState>&)>& start) {
        Gather<SinkState> found{this, {}, false};
        run(step, start(found));
        if (found.items.empty()) return std::nullopt;
        return found.items.front();
    }

    std::optional<SinkState> sinkByIndex(std::uint32_t id) {
        return sink("pa_context_get_sink_info_by_index", [&](Gather<SinkState>& into) {
            return pa_context_get_sink_info_by_index(context, id, &Core::gatherSink, &into);
        });
    }

    std::optional<SinkState> sinkByName(const std::string& name) {
        return sink("pa_context_get_sink_info_by_name", [&](Gather<SinkState>& into) {
            return pa_context_get_sink_info_by_name(context, name.c_str(), &Core::gatherSink, &into);
        });
    }

    struct ServerDefaults {
        Core* core;
        std::string source;
        std::string sink;
    };
    // Unlike the lists this callback comes once, with a null info on failure. The names then stay
    // empty, which the callers read as having no default.
    static void serverInfo(pa_context*, const pa_server_info* info, void* userdata) {
        auto* into = static_cast<ServerDefaults*>(userdata);
        if (info && info->default_source_name) into->source = info->default_source_name;
        if (info && info->default_sink_name) into->sink = info->default_sink_name;
        pa_threaded_mainloop_signal(into->core->loop, 0);
    }
    ServerDefaults defaults() {
        ServerDefaults found{this, {}, {}};
        run("pa_context_get_server_info", pa_context_get_server_info(context, &Core::serverInfo, &found));
        return found;
    }

    // Whether the connected server answers a request now, within the time a
    // connection may take; the loop's lock is held. A connection keeps its
    // ready state after its server ended until the loop's thread reads the
    // hang-up, and a server can hang after it answered.
    bool answers() {
        while (exchanging) pa_threaded_mainloop_wait(loop);
        if (!context) return false;
        const Exchange exchange(*this);
        ServerDefaults found{this, {}, {}};
        pa_operation* op = pa_context_get_server_info(context, &Core::serverInfo, &found);
        // The request could not be sent, so there is nothing to wait for and unanswered keeps its
        // value.
        if (!op) return false;
        bool expired = false;
        {
            const Deadline deadline(*this, timeLimit());
            while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && !deadline.expired())
                pa_threaded_mainloop_wait(loop);
            expired = deadline.expired();
        }
        // Judged by the operation and not by the clock: a reply that arrives together with the
        // expiry still counts as an answer.
        const bool answered = pa_operation_get_state(op) == PA_OPERATION_DONE;
        // The callback writes into found on this stack. Cancelling keeps a late reply from writing
        // there after the return.
        if (!answered) pa_operation_cancel(op);
        pa_operation_unref(op);
        if (answered) unanswered = false;
        // Only silence shortens the next wait. A connection that broke during the probe also gives
        // false, but leaves the time limit as it was.
        if (expired && !answered) unanswered = true;
        return answered && pa_context_get_state(context) == PA_CONTEXT_READY;
    }

    struct Success {
        Core* core;
        // Starts false, so an operation cancelled before its callback ran counts as a failure.
        bool ok = false;
    };
    static void succeeded(pa_context*, int success, void* userdata) {
        auto* into = static_cast<Success*>(userdata);
        into->ok = success != 0;
        pa_threaded_mainloop_signal(into->core->loop, 0);
    }

    // On the loop's thread: every event reaches the device watchers; a sink
    // event reaches the watchers of that sink after its state is re-read.
    static void subscribed(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* userdata) {
        auto* core = static_cast<Core*>(userdata);
        core->postDeviceChange();
        if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK) return;
        if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
            core->postOutputChange(index, std::nullopt);
            return;
        }
        // This runs on the loop's thread, where waiting for the reply would block the thread that
        // has to deliver it. The request therefore outlives this call and keeps its data on the
        // heap, with a weak reference so that it does not prolong Core's life.
        auto* request = new std::pair<std::weak_ptr<Core>, std::uint32_t>(core->weak_from_this(), index);
        pa_operation* op = pa_context_get_sink_info_by_index(
            context, index,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* pending = static_cast<std::pair<std::weak_ptr<Core>, std::uint32_t>*>(data);
                // The call that carries the sink is not the last one, so pending is kept here and
                // deleted by the closing call with a nonzero eol.
                if (eol == 0 && info) {
                    if (auto owner = pending->first.lock()) owner->postOutputChange(pending->second, sinkOf(*info));
                    return;
                }
                // The sink could not be read any more, for example because it vanished between the
                // event and this lookup, so its watchers are told it is gone.
                if (eol < 0)
                    if (auto owner = pending->first.lock()) owner->postOutputChange(pending->second, std::nullopt);
                delete pending;
            },
            request);
        if (op) {
            pa_operation_unref(op);
        } else {
            // Without an operation the callback will not run, so the data has to be freed here.
            delete request;
        }
    }

    void postDeviceChange() {
        // The callbacks are copied under the mutex and posted after it is released, so the table
        // is not locked during posting.
        std::vector<std::shared_ptr<std::function<void()>>> watchers;
        {
            std::lock_guard guard(watchersMutex);
            for (auto& [key, watcher] : deviceWatchers) watchers.push_back(watcher);
        }
        for (auto& watcher : watchers) notifications.post([watcher] { (*watcher)(); });
    }

    // Reports at most one change per call, and mute comes before volume. From unmuted at 65536 to
    // muted at 32768, a watcher hears only mute; the new volume becomes its last state and is not
    // reported later. A repeated identical state reports nothing.
    void postOutputChange(std::uint32_t id, std::optional<SinkState> now) {
        std::lock_guard guard(watchersMutex);
        for (auto& [key, watcher] : outputWatchers) {
            if (watcher.id != id) continue;
            std::optional<OutputChange> change;
            if (!now) {
                change = OutputChange::gone;
            } else if (watcher.last && watcher.last->muted != now->muted) {
                change = OutputChange::mute;
            } else if (watcher.last && watcher.last->volume != now->volume) {
                change = OutputChange::volume;
            }
            watcher.last = now;
            if (change) notifications.post([callback = watcher.onChange, value = *change] { (*callback)(value); });
        }
    }

    // Both functions run with watchersMutex held, so they should do no more than touch the tables.
    // Keys count upwards and are not reused, so an old handle cannot remove a newer watcher. The
    // handle does nothing once Core is gone.
    Observation addWatcher(std::function<void(Core&, int)> add, std::function<void(Core&, int)> remove) {
        int key = 0;
        {
            std::lock_guard guard(watchersMutex);
            key = nextWatcher++;
            add(*this, key);
        }
        return Observation([weak = weak_from_this(), key, remove] {
            if (auto core = weak.lock()) {
                std::lock_guard guard(core->watchersMutex);
                remove(*core, key);
            }
        });
    }
};

namespace {

// Expects connect() first, then start() and stop(). The handler runs on the loop's thread with its
// lock held: it delays all other traffic while it works, and must not call start(), stop() or
// failed(), which take that lock.
class PulseRecordStream final : public AudioRecordStream {
public:
    PulseRecordStream(std::shared_ptr<PulseAudioHardware::Core> core, RecordHandler handler)
        : core_(std::move(core)), handler_(std::move(handler)) {}

    ~PulseRecordStream() override {
        // Taking the lock waits for a callback in progress to finish. Clearing the callbacks
        // before the disconnect then keeps the resulting state change from reaching an object that
        // is being destroyed.
        LoopLock lock(core_->loop);
        // connect() can throw before a stream exists, and the destructor still runs then.
        if (!stream_) return;
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    // The loop's lock is held.
    void connect(const std::string& source, double sampleRate, std::uint32_t channels) {
        channels_ = channels;
        // Samples are native-endian floats, which readable() relies on when it casts the data. A
        // fractional rate is cut off, and a rate or channel count of 0 is turned away by the check
        // below.
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sampleRate),
                                  static_cast<std::uint8_t>(channels)};
        if (!pa_sample_spec_valid(&spec)) throw pulseError(PA_ERR_INVALID, "pa_stream_new");
        stream_ = pa_stream_new(core_->context, "Quillbox capture", &spec, nullptr);
        if (!stream_) throw core_->failure("pa_stream_new");
        pa_stream_set_state_callback(stream_, &PulseRecordStream::stateChanged, this);
        pa_stream_set_read_callback(stream_, &PulseRecordStream::readable, this);
        pa_stream_set_overflow_callback(stream_, &PulseRecordStream::overflowed, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        // Asks for fragments of 10 milliseconds. At 48000 Hz in stereo that is 480 frames of 8
        // bytes, or 3840 bytes. The -1 above leaves the buffer's maximum to the server.
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec));
        // CORKED holds back recording until start(). DONT_MOVE keeps the server from switching the
        // stream to another source. The two timing flags keep latency data current, so that
        // readable() can ask for it without a round trip.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                          PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                          PA_STREAM_INTERPOLATE_TIMING);
        if (pa_stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0) refuse();
        for (;;) {
            const auto state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) refuse();
            pa_threaded_mainloop_wait(core_->loop);
        }
    }

    void start() override {
        LoopLock lock(core_->loop);
        // Flushed while still corked, so that samples left from before an earlier stop() do not
        // come out as the first ones of this run. On a stream that has died the request fails and
        // start() throws.
        core_->run("pa_stream_flush", pa_stream_flush(stream_, &PulseRecordStream::done, core_.get()));
        core_->run("pa_stream_cork", pa_stream_cork(stream_, 0, &PulseRecordStream::done, core_.get()));
    }

    void stop() override {
        LoopLock lock(core_->loop);
        // A stream that has already died has nothing to pause; without this test the request would
        // fail and stop() would throw.
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return;
        core_->run("pa_stream_cork", pa_stream_cork(stream_, 1, &PulseRecordStream::done, core_.get()));
    }

    // fragsize is a request and not a promise, and readable() passes fragments on in the size they
    // arrive, so there is no fixed maximum to give.
    std::size_t maximumFramesPerCycle() const override { return 0; }

    bool failed() const override {
        LoopLock lock(core_->loop);
        return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
    }

private:
    // Called with the loop's lock held and straight after the failure, while the context still
    // holds its error code. PA_ERR_ACCESS is also remembered for captureRefused(); other codes are
    // just thrown.
    [[noreturn]] void refuse() {
        const int code = pa_context_errno(core_->context);
        if (code == PA_ERR_ACCESS) core_->refused = true;
        throw pulseError(code, "pa_stream_connect_record");
    }

    // The success flag is ignored: start() and stop() wait for the server's reply but do not check
    // whether it agreed.
    static void done(pa_stream*, int, void* userdata) {
        pa_threaded_mainloop_signal(static_cast<PulseAudioHardware::Core*>(userdata)->loop, 0);
    }

    static void stateChanged(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulseRecordStream*>(userdata);
        // Wakes connect(), which waits for the stream to become ready or fail.
        pa_threaded_mainloop_signal(self->core_->loop, 0);
        // A stream that dies is announced as a device change, which gives watchers the occasion to
        // ask failed().
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) self->core_->postDeviceChange();
    }

    static void overflowed(pa_stream*, void* userdata) {
        // How much was lost is not known, so the cycle has no samples and 0 frames, just the
        // failed flag.
        static_cast<PulseRecordStream*>(userdata)->handler_(RecordCycle{nullptr, 0, std::nullopt, true});
    }

    // The render cycle, on the loop's thread.
    static void readable(pa_stream* stream, std::size_t, void* userdata) {
        auto* self = static_cast<PulseRecordStream*>(userdata);
        // Several fragments may be waiting at one call, so they are taken until the buffer is
        // empty.
        for (;;) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                self->handler_(RecordCycle{nullptr, 0, std::nullopt, true});
                return;
            }
            // Zero bytes means an empty buffer. There is nothing to drop then, and PulseAudio does
            // not allow pa_stream_drop here.
            if (bytes == 0) return;
            RecordCycle cycle;
            // 3840 bytes in stereo are 3840 / (4 * 2) = 480 frames. For a hole this is still the
            // length of the gap, so the handler can tell how much time is missing.
            cycle.frames = bytes / (sizeof(float) * self->channels_);
            if (data == nullptr) {
                cycle.failed = true;  // a hole in the stream
            } else {
                cycle.samples = static_cast<const float*>(data);
                pa_usec_t latency = 0;
                int negative = 0;
                // The server's timing is wall-clock: the first frame was taken `latency` ago.
                if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
                    const std::uint64_t now = hostTimeNanos();
                    // Microseconds to nanoseconds: a latency of 12,000 becomes 12,000,000. A
                    // negative latency would put the frame in the future, so the current time is
                    // used.
                    const std::uint64_t back = negative ? 0 : latency * 1000;
                    // Both values are unsigned; without the comparison a latency larger than the
                    // clock would wrap round to a huge time.
                    cycle.hostTimeNanos = back < now ? now - back : 0;
                }
            }
            self->handler_(cycle);
            // The samples point into PulseAudio's buffer and end with this call, so the handler
            // must copy what it wants to keep. Holes have to be dropped too, or the next peek
            // would return the same one.
            pa_stream_drop(stream);
        }
    }

    std::shared_ptr<PulseAudioHardware::Core> core_;
    RecordHandler handler_;
    pa_stream* stream_ = nullptr;
    std::uint32_t channels_ = 1;
};

}  // namespace

// Only starts the loop's thread. The server is first contacted by a call that needs it, so a
// machine without a running server does not fail here.
PulseAudioHardware::PulseAudioHardware() : core_(std::make_shared<Core>()) {
    core_->loop = pa_threaded_mainloop_new();
    if (!core_->loop || pa_threaded_mainloop_start(core_->loop) < 0)
        throw pulseError(PA_ERR_INTERNAL, "pa_threaded_mainloop_start");
}

PulseAudioHardware::~PulseAudioHardware() {
    {
        LoopLock lock(core_->loop);
        if (core_->context) {
            // Cleared before the disconnect, since both callbacks carry a bare pointer to Core and
            // the disconnect itself changes the state.
            pa_context_set_subscribe_callback(core_->context, nullptr, nullptr);
            pa_context_set_state_callback(core_->context, nullptr, nullptr);
            pa_context_disconnect(core_->context);
            pa_context_unref(core_->context);
            core_->context = nullptr;
        }
    }
    // Must come after the lock is released: stopping waits for the loop's thread to end, and that
    // thread needs the lock to finish.
    pa_threaded_mainloop_stop(core_->loop);
    pa_threaded_mainloop_free(core_->loop);
}

// Throws when the server cannot be reached, unlike the lookups below, which answer nullopt.
std::vector<AudioInputDevice> PulseAudioHardware::inputDevices() {
    LoopLock lock(core_->loop);
    core_->ensureConnected();
    return core_->sources(
        "pa_context_get_source_info_list",
        [&](Core::Gather<AudioInputDevice>& into) {
            return pa_context_get_source_info_list(core_->context, &Core::gatherSource, &into);
        },
        true);
}

// An unknown index, a monitor of an output and an unreachable server all give nullopt.
std::optional<AudioInputDevice> PulseAudioHardware::inputDevice(std::uint32_t id) {
    try {
        LoopLock lock(core_->loop);
        core_->ensureConnected();
        auto found = core_->sources(
            "pa_context_get_source_info_by_index",
            [&](Core::Gather<AudioInputDevice>& into) {
                return pa_context_get_source_info_by_index(core_->context, id, &Core::gatherSource, &into);
            },
            false);
        if (found.empty()) return std::nullopt;
        return found.front();
    } catch (const AudioHardwareError&) {
        return std::nullopt;
    }
}

// The server names its default rather than giving an index, so this takes two requests. When the
// default is a monitor of an output, the second finds nothing and the result is nullopt.
std::optional<std::uint32_t> PulseAudioHardware::defaultInputDevice() {
    try {
        LoopLock lock(core_->loop);
        core_->ensureConnected();
        const std::string name = core_->defaults().source;
        if (name.empty()) return std::nullopt;
        auto found = core_->sources(
            "pa_context_get_source_info_by_name",
            [&](Core::Gather<AudioInputDevice>& into) {
                return pa_context_get_source_info_by_name(core_->context, name.c_str(), &Core::gatherSource,
                                                          &into);
            },
            false);
        if (found.empty()) return std::nullopt;
        return found.front().id;
    } catch (const AudioHardwareError&) {
        return std::nullopt;
    }
}

// Reports what an earlier openRecordStream() ran into and does not ask the server, so it is false
// until a recording has been refused.
bool PulseAudioHardware::captureRefused() {
    LoopLock lock(core_->loop);
    return core_->refused;
}

bool PulseAudioHardware::serverReachable() {
    LoopLock lock(core_->loop);
    try {
        core_->ensureConnected();
        // An existing connection passes ensureConnected() without any traffic, hence the real
        // request. With a new connection both steps have a limit of their own, so a slow server
        // can hold the caller for about 5 + 5 seconds.
        return core_->answers();
    } catch (const AudioHardwareError&) {
        return false;
    }
}

std::unique_ptr<AudioRecordStream> PulseAudioHardware::openRecordStream(std::uint32_t device, double sampleRate,
                                                                        std::uint32_t channels,
                                                                        RecordHandler handler) {
    // Done before the lock is taken below, because inputDevice() takes it itself and waits under
    // it.
    const auto source = inputDevice(device);
    if (!source || !source->uid) throw pulseError(PA_ERR_NOENTITY, "pa_context_get_source_info_by_index");
    auto stream = std::make_unique<PulseRecordStream>(core_, std::move(handler));
    // Declared after stream on purpose: if connect() throws, the lock is released first and the
    // stream's destructor can then take it for itself.
    LoopLock lock(core_->loop);
    core_->ensureConnected();
    stream->connect(*source->uid, sampleRate, channels);
    return stream;
}

Observation PulseAudioHardware::watchDevices(std::function<void()> onChange) {
    {
        LoopLock lock(core_->loop);
        // The subscription is made while connecting, so without this a watcher registered first
        // would hear nothing. It also means that watching throws when the server is unreachable.
        core_->ensureConnected();
    }
    auto callback = std::make_shared<std::function<void()>>(std::move(onChange));
    return core_->addWatcher([callback](Core& core, int key) { core.deviceWatchers[key] = callback; },
                             [](Core& core, int key) { core.deviceWatchers.erase(key); });
}

std::optional<std::uint32_t> PulseAudioHardware::defaultOutputDevice() {
    try {
        LoopLock lock(core_->loop);
        core_->ensureConnected();
        const std::string name = core_->defaults().sink;
        if (name.empty()) return std::nullopt;
        // The default arrives as a name, and this second request turns it into the index that
        // callers use. The sink may vanish between the two, which gives nullopt.
        const auto sink = core_->sinkByName(name);
        if (!sink) return std::nullopt;
        return sink->id;
    } catch (const AudioHardwareError&) {
        return std::nullopt;
    }
}

std::optional<std::string> PulseAudioHardware::outputUID(std::uint32_t id) {
    try {
        LoopLock lock(core_->loop);
        core_->ensureConnected();
        const auto sink = core_->sinkByIndex(id);
        if (!sink) return std::nullopt;
        return sink->name;
    } catch (const AudioHardwareError&) {
        return std::nullopt;
    }
}

std::optional<std::uint32_t> PulseAudioHardware::outputNamed(const std::string& uid) {
    try {
        LoopLock lock(core_->loop);
        core_->ensureConnected();
        const auto sink = core_->sinkByName(uid);
        if (!sink) return std::nullopt;
        return sink->id;
    } catch (const AudioHardwareError&) {
        return std::nullopt;
    }
}

bool PulseAudioHardware::isOutputMuted(std::uint32_t id) {
    LoopLock lock(core_->loop);
    core_->ensureConnected();
    const auto sink = core_->sinkByIndex(id);
    // Throws instead of returning false, which would be read as a sink that exists and is not
    // muted.
    if (!sink) throw pulseError(PA_ERR_NOENTITY, "pa_context_get_sink_info_by_index");
    return sink->muted;
}

OutputVolume PulseAudioHardware::outputVolume(std::uint32_t id) {
    LoopLock lock(core_->loop);
    core_->ensureConnected();
    const auto sink = core_->sinkByIndex(id);
    if (!sink) throw pulseError(PA_ERR_NOENTITY, "pa_context_get_sink_info_by_index");
    return sink->volume;
}

void PulseAudioHardware::setOutputMuted(std::uint32_t id, bool muted) {
    LoopLock lock(core_->loop);
    core_->ensureConnected();
    Core::Success result{core_.get()};
    core_->run("pa_context_set_sink_mute_by_index",
               pa_context_set_sink_mute_by_index(core_->context, id, muted ? 1 : 0, &Core::succeeded, &result));
    // Also reached when the connection dropped before the reply. After a successful write the
    // server sends a sink event, so watchers of this output hear of the program's own change as
    // they would of someone else's.
    if (!result.ok) throw core_->failure("pa_context_set_sink_mute_by_index");
}

Observation PulseAudioHardware::watchOutput(std::uint32_t id, std::function<void(OutputChange)> onChange) {
    std::optional<SinkState> current;
    {
        LoopLock lock(core_->loop);
        core_->ensureConnected();
        // Read before registering, as the starting point for comparisons. With an empty last
        // state, the first real change would be stored but not reported.
        current = core_->sinkByIndex(id);
    }
    if (!current) throw pulseError(PA_ERR_NOENTITY, "pa_context_get_sink_info_by_index");
    auto callback = std::make_shared<std::function<void(OutputChange)>>(std::move(onChange));
    return core_->addWatcher(
        [id, callback, current](Core& core, int key) { core.outputWatchers[key] = {id, callback, current}; },
        [](Core& core, int key) { core.outputWatchers.erase(key); });
}

}  // namespace quillbox
