/*
 * Plays a keyboard event system in memory: typed and posted events pass the taps newest first,
 * each callback on the thread of the loop that owns its tap. The registry holds taps, settings,
 * queue and records under one mutex and is shared with the loops, so a loop can outlive the object
 * that started it. dispatchMutex_ keeps deliveries one at a time and is taken before the registry
 * mutex. The registry mutex is free while a callback runs, so a callback may post events or change
 * taps; type() or disableTaps() there would wait for the delivery that waits for it.
 */
#include "Platform/KeyboardEvents/Fake/FakeKeyboardEvents.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <thread>

namespace quillbox {

namespace {

// Set on the thread of every LoopCore, whichever object it serves; post() reads it to tell a
// callback from outside callers.
thread_local bool onFakeTapThread = false;

// The thread of one fake tap loop: runs the jobs it is given, in order.
class LoopCore {
public:
    LoopCore() {
        thread_ = std::thread([this] {
            onFakeTapThread = true;
            run();
        });
    }
    ~LoopCore() { stop(); }

    // Queues a job; false once the loop has stopped.
    bool post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        // Tested under the mutex that stop() holds to set it, so a job is either refused here or
        // run before the thread ends.
        if (stopping_) return false;
        jobs_.push_back(std::move(job));
        changed_.notify_one();
        return true;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            changed_.notify_one();
        }
        if (thread_.joinable()) {
            // A thread cannot join itself, so a stop that comes from a job on this loop detaches
            // it instead.
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Empty here means stopping. Jobs queued before the stop still run, so a caller
            // waiting in callOnTapThread() gets its verdict.
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            // Dropped while unlocked: the job may hold the last reference to a callback, whose
            // destructor must not run under the mutex.
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

struct FakeTap {
    TapId id;
    std::shared_ptr<LoopCore> loop;
    TapOption option;
    KeyboardEventMask mask;
    std::vector<std::uint16_t> swallowable;
    // Shared so that a delivery under way keeps the callback alive after the tap is gone from the
    // list.
    std::shared_ptr<TapCallback> callback;
    bool enabled = true;
};

}  // namespace

struct FakeKeyboardEvents::Registry {
    mutable std::mutex mutex;
    bool trusted = true;
    bool secureInput = false;
    bool refusesTaps = false;
    bool refusesEnable = false;
    bool refusesThreads = false;
    std::set<KeyboardEventMask> refusedMasks;
    std::set<std::uint16_t> keysDown;
    std::uint64_t flags = 0;
    // One second; it moves only through setHostTime().
    std::uint64_t hostTime = 1'000'000'000;
    TapId nextId = 1;
    // Newest first: taps are placed at the head of the list.
    std::vector<FakeTap> taps;
    std::deque<KeyboardEvent> queue;
    std::vector<KeyboardEvent> delivered;
    std::vector<KeyboardEvent> posted;
    std::vector<FakeKeyboardEvents::PostedKeyCode> postedKeyCodes;
    std::optional<KeyboardLayout> layout;

    // The caller holds the mutex for as long as it uses the pointer, since adding or removing a
    // tap moves the elements.
    FakeTap* find(TapId id) {
        for (auto& tap : taps) {
            if (tap.id == id) return &tap;
        }
        return nullptr;
    }
};

namespace {

class FakeTapLoop final : public TapLoop {
public:
    explicit FakeTapLoop(std::shared_ptr<FakeKeyboardEvents::Registry> registry)
        : registry_(std::move(registry)), loop_(std::make_shared<LoopCore>()) {}
    ~FakeTapLoop() override { stop(); }

    std::optional<TapId> addTap(TapOption option, KeyboardEventMask mask, std::vector<std::uint16_t> swallowableKeys,
                                TapCallback callback) override {
        std::lock_guard lock(registry_->mutex);
        // A refusal uses up no id. stopped_ is guarded by the registry mutex, as in stop().
        if (stopped_ || registry_->refusesTaps || registry_->refusedMasks.count(mask)) return std::nullopt;
        FakeTap tap{registry_->nextId++, loop_, option, mask, std::move(swallowableKeys),
                    std::make_shared<TapCallback>(std::move(callback)), true};
        registry_->taps.insert(registry_->taps.begin(), std::move(tap));
        return registry_->taps.front().id;
    }

    void removeTap(TapId id) override {
        // Declared outside the lock so that the callback is handed on after the mutex is released.
        // An unknown id leaves it null and nothing is posted.
        std::shared_ptr<TapCallback> callback;
        {
            std::lock_guard lock(registry_->mutex);
            auto& taps = registry_->taps;
            for (auto it = taps.begin(); it != taps.end(); ++it) {
                if (it->id == id) {
                    callback = std::move(it->callback);
                    taps.erase(it);
                    break;
                }
            }
        }
        // The callback goes on the tap thread, after any call still running.
        if (callback) loop_->post([dropped = std::move(callback)]() mutable { dropped.reset(); });
    }

    void setTapEnabled(TapId id, bool enabled) override {
        std::lock_guard lock(registry_->mutex);
        if (auto* tap = registry_->find(id)) {
            // Only turning a disabled tap on can be refused, and silently: the caller learns it
            // from isTapEnabled().
            if (enabled && !tap->enabled && registry_->refusesEnable) return;
            tap->enabled = enabled;
        }
    }

    bool isTapEnabled(TapId id) const override {
        std::lock_guard lock(registry_->mutex);
        auto* tap = registry_->find(id);
        return tap && tap->enabled;
    }

    void stop() override {
        {
            std::lock_guard lock(registry_->mutex);
            if (stopped_) return;
            stopped_ = true;
            std::erase_if(registry_->taps, [this](const FakeTap& tap) { return tap.loop == loop_; });
        }
        // After the mutex is released, since the join waits for a running callback that may need
        // it.
        loop_->stop();
    }

private:
    std::shared_ptr<FakeKeyboardEvents::Registry> registry_;
    std::shared_ptr<LoopCore> loop_;
    bool stopped_ = false;
};

// Runs the callback on its tap thread and waits for its verdict.
bool callOnTapThread(LoopCore& loop, const std::shared_ptr<TapCallback>& callback, const KeyboardEvent& event) {
    // Shared because std::function needs a copyable job and a promise can only be moved.
    auto verdict = std::make_shared<std::promise<bool>>();
    auto result = verdict->get_future();
    bool queued = loop.post([callback, event, verdict] { verdict->set_value((*callback)(event)); });
    // A stopped loop has no say, so the event passes.
    if (!queued) return true;
    return result.get();
}

}  // namespace

FakeKeyboardEvents::FakeKeyboardEvents() : registry_(std::make_shared<Registry>()) {}

FakeKeyboardEvents::~FakeKeyboardEvents() = default;

bool FakeKeyboardEvents::isTrusted() {
    std::lock_guard lock(registry_->mutex);
    return registry_->trusted;
}

bool FakeKeyboardEvents::isSecureInputEnabled() {
    std::lock_guard lock(registry_->mutex);
    return registry_->secureInput;
}

std::unique_ptr<TapLoop> FakeKeyboardEvents::startTapLoop(const std::string&) {
    {
        std::lock_guard lock(registry_->mutex);
        // Consulted only here, so loops already running go on.
        if (registry_->refusesThreads) return nullptr;
    }
    return std::make_unique<FakeTapLoop>(registry_);
}

// Records and queues the event, then delivers the queue unless the caller is a callback. If typing
// A makes a callback post B, type() is still waiting for that callback and takes B from the queue
// after A.
bool FakeKeyboardEvents::post(const KeyboardEvent& event) {
    {
        std::lock_guard lock(registry_->mutex);
        registry_->posted.push_back(event);
        registry_->queue.push_back(event);
    }
    // Posted from a callback: delivered after the event being handled.
    if (!onFakeTapThread) dispatch();
    return true;
}

// Only recorded: no tap sees it and no key state changes.
bool FakeKeyboardEvents::postKeyCode(std::uint8_t xKeyCode, bool press, std::int64_t userData) {
    std::lock_guard lock(registry_->mutex);
    registry_->postedKeyCodes.push_back({xKeyCode, press, userData});
    return true;
}

std::optional<KeyboardLayout> FakeKeyboardEvents::keyboardLayout() {
    std::lock_guard lock(registry_->mutex);
    return registry_->layout;
}

void FakeKeyboardEvents::setKeyboardLayout(std::optional<KeyboardLayout> layout) {
    std::lock_guard lock(registry_->mutex);
    registry_->layout = std::move(layout);
}

std::vector<FakeKeyboardEvents::PostedKeyCode> FakeKeyboardEvents::postedKeyCodes() const {
    std::lock_guard lock(registry_->mutex);
    return registry_->postedKeyCodes;
}

bool FakeKeyboardEvents::isKeyDown(std::uint16_t keyCode) {
    std::lock_guard lock(registry_->mutex);
    return registry_->keysDown.count(keyCode) != 0;
}

std::uint64_t FakeKeyboardEvents::currentFlags() {
    std::lock_guard lock(registry_->mutex);
    return registry_->flags;
}

std::uint64_t FakeKeyboardEvents::hostTimeNanos() {
    std::lock_guard lock(registry_->mutex);
    return registry_->hostTime;
}

void FakeKeyboardEvents::setTrusted(bool trusted) {
    std::lock_guard lock(registry_->mutex);
    registry_->trusted = trusted;
}

void FakeKeyboardEvents::setSecureInput(bool on) {
    std::lock_guard lock(registry_->mutex);
    registry_->secureInput = on;
}

void FakeKeyboardEvents::setKeyDown(std::uint16_t keyCode, bool down) {
    std::lock_guard lock(registry_->mutex);
    if (down) {
        registry_->keysDown.insert(keyCode);
    } else {
        registry_->keysDown.erase(keyCode);
    }
}

void FakeKeyboardEvents::setFlags(std::uint64_t flags) {
    std::lock_guard lock(registry_->mutex);
    registry_->flags = flags;
}

void FakeKeyboardEvents::setHostTime(std::uint64_t nanos) {
    std::lock_guard lock(registry_->mutex);
    registry_->hostTime = nanos;
}

// Refuses later taps that ask for exactly this mask; existing taps and other masks are untouched.
void FakeKeyboardEvents::refuseTapsWithMask(KeyboardEventMask mask) {
    std::lock_guard lock(registry_->mutex);
    registry_->refusedMasks.insert(mask);
}

void FakeKeyboardEvents::setRefusesTaps(bool refuses) {
    std::lock_guard lock(registry_->mutex);
    registry_->refusesTaps = refuses;
}

void FakeKeyboardEvents::setRefusesEnable(bool refuses) {
    std::lock_guard lock(registry_->mutex);
    registry_->refusesEnable = refuses;
}

void FakeKeyboardEvents::setRefusesThreads(bool refuses) {
    std::lock_guard lock(registry_->mutex);
    registry_->refusesThreads = refuses;
}

// Returns whether the typed event itself got past the taps; the fate of events posted meanwhile
// shows only in delivered().
bool FakeKeyboardEvents::type(KeyboardEvent event) {
    std::lock_guard dispatching(dispatchMutex_);
    {
        std::lock_guard lock(registry_->mutex);
        // Updated before the taps run, so a callback already sees the new state, and kept even if
        // a tap swallows the event. Posted events leave it alone.
        if (event.type == KeyboardEventType::keyDown) registry_->keysDown.insert(event.keyCode);
        if (event.type == KeyboardEventType::keyUp) registry_->keysDown.erase(event.keyCode);
        if (event.type == KeyboardEventType::flagsChanged) registry_->flags = event.flags;
    }
    bool reached = deliver(event);
    // Looks at the queue afresh each round, as a delivery can add to it.
    for (;;) {
        KeyboardEvent next;
        {
            std::lock_guard lock(registry_->mutex);
            if (registry_->queue.empty()) break;
            next = registry_->queue.front();
            registry_->queue.pop_front();
        }
        deliver(next);
    }
    return reached;
}

// When two threads post at once, the second waits and may find its event already delivered by the
// first.
void FakeKeyboardEvents::dispatch() {
    std::lock_guard dispatching(dispatchMutex_);
    for (;;) {
        KeyboardEvent next;
        {
            std::lock_guard lock(registry_->mutex);
            if (registry_->queue.empty()) return;
            next = registry_->queue.front();
            registry_->queue.pop_front();
        }
        deliver(next);
    }
}

bool FakeKeyboardEvents::deliver(const KeyboardEvent& event) {
    struct Call {
        std::shared_ptr<LoopCore> loop;
        std::shared_ptr<TapCallback> callback;
        TapOption option;
    };
    // A snapshot, so that the callbacks run without the registry mutex. A tap added meanwhile
    // misses this event; one disabled meanwhile still gets it.
    std::vector<Call> calls;
    {
        std::lock_guard lock(registry_->mutex);
        for (const auto& tap : registry_->taps) {
            if (tap.enabled && tap.callback && tap.mask.contains(event.type)) {
                calls.push_back({tap.loop, tap.callback, tap.option});
            }
        }
    }
    for (const auto& call : calls) {
        bool passes = callOnTapThread(*call.loop, call.callback, event);
        // Only an active tap can swallow: older taps are then not asked and the event is not
        // recorded as delivered. A false from another kind is ignored.
        if (!passes && call.option == TapOption::active) return false;
    }
    std::lock_guard lock(registry_->mutex);
    registry_->delivered.push_back(event);
    return true;
}

// Turns the taps off before the notices go out, so a callback finds its tap disabled and can
// enable it again. The notice goes out whatever the tap's mask, and the callback's verdict is
// dropped.
void FakeKeyboardEvents::disableTaps(TapOption option, KeyboardEventType notice) {
    std::lock_guard dispatching(dispatchMutex_);
    std::vector<std::pair<std::shared_ptr<LoopCore>, std::shared_ptr<TapCallback>>> notified;
    {
        std::lock_guard lock(registry_->mutex);
        for (auto& tap : registry_->taps) {
            if (tap.option == option && tap.enabled) {
                tap.enabled = false;
                notified.emplace_back(tap.loop, tap.callback);
            }
        }
    }
    KeyboardEvent event;
    event.type = notice;
    for (auto& [loop, callback] : notified) {
        if (callback) callOnTapThread(*loop, callback, event);
    }
}

// The owner gets no call and finds out only through isTapEnabled().
void FakeKeyboardEvents::disableTapsSilently(TapOption option) {
    std::lock_guard lock(registry_->mutex);
    for (auto& tap : registry_->taps) {
        if (tap.option == option) tap.enabled = false;
    }
}

std::vector<KeyboardEvent> FakeKeyboardEvents::delivered() const {
    std::lock_guard lock(registry_->mutex);
    return registry_->delivered;
}

std::vector<KeyboardEvent> FakeKeyboardEvents::posted() const {
    std::lock_guard lock(registry_->mutex);
    return registry_->posted;
}

// Leaves the queue, the taps and the key state as they are.
void FakeKeyboardEvents::clearRecords() {
    std::lock_guard lock(registry_->mutex);
    registry_->delivered.clear();
    registry_->posted.clear();
    registry_->postedKeyCodes.clear();
}

std::size_t FakeKeyboardEvents::tapCount(TapOption option) const {
    std::lock_guard lock(registry_->mutex);
    std::size_t count = 0;
    // Disabled taps count too.
    for (const auto& tap : registry_->taps) count += tap.option == option ? 1 : 0;
    return count;
}

// The newest matching tap's list; without such a tap the result is empty, as for a tap with no
// keys.
std::vector<std::uint16_t> FakeKeyboardEvents::swallowableKeys(TapOption option) const {
    std::lock_guard lock(registry_->mutex);
    for (const auto& tap : registry_->taps) {
        if (tap.option == option) return tap.swallowable;
    }
    return {};
}

// False as well when there is no tap of this kind.
bool FakeKeyboardEvents::tapsEnabled(TapOption option) const {
    std::lock_guard lock(registry_->mutex);
    bool any = false;
    for (const auto& tap : registry_->taps) {
        if (tap.option != option) continue;
        if (!tap.enabled) return false;
        any = true;
    }
    return any;
}

}  // namespace quillbox
