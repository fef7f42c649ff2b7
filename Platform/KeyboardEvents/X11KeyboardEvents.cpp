/*
 * Runs keyboard taps on X11 by joining two event sources on one thread per tap loop: XInput2 raw
 * events, which report keys but cannot hold them back, and synchronous key grabs, which freeze the
 * keyboard until the active taps have decided. Other threads change a loop's taps only through
 * queued commands. Posted keys go out through XTEST, which carries no user data, so a ledger
 * shared with the loops restores it when the key comes back. Each loop has a display connection of
 * its own; posting and state queries share another behind a mutex.
 */
#include "Platform/KeyboardEvents/X11KeyboardEvents.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Platform/DisplayConnection/X11DisplayLoss.hpp"
#include "Support/Time/HostTime.hpp"

namespace quillbox {

namespace {

// Design key code and X key code (evdev + 8).
constexpr std::array<std::pair<std::uint16_t, std::uint8_t>, 100> keyTable{{
    {0, 38},   {1, 39},   {2, 40},   {3, 41},   {4, 43},   {5, 42},   {6, 52},   {7, 53},   {8, 54},   {9, 55},
    {11, 56},  {12, 24},  {13, 25},  {14, 26},  {15, 27},  {16, 29},  {17, 28},  {18, 10},  {19, 11},  {20, 12},
    {21, 13},  {22, 15},  {23, 14},  {24, 21},  {25, 18},  {26, 16},  {27, 20},  {28, 17},  {29, 19},  {30, 35},
    {31, 32},  {32, 30},  {33, 34},  {34, 31},  {35, 33},  {36, 36},  {37, 46},  {38, 44},  {39, 48},  {40, 45},
    {41, 47},  {42, 51},  {43, 59},  {44, 61},  {45, 57},  {46, 58},  {47, 60},  {48, 23},  {49, 65},  {50, 49},
    {51, 22},  {53, 9},   {54, 134}, {55, 133}, {56, 50},  {57, 66},  {58, 64},  {59, 37},  {60, 62},  {61, 108},
    {62, 105}, {64, 195}, {65, 91},  {67, 63},  {69, 86},  {71, 77},  {75, 106}, {76, 104}, {78, 82},  {79, 196},
    {80, 197}, {82, 90},  {83, 87},  {84, 88},  {85, 89},  {86, 83},  {87, 84},  {88, 85},  {89, 79},  {90, 198},
    {91, 80},  {92, 81},  {96, 71},  {97, 72},  {98, 73},  {99, 69},  {100, 74}, {101, 75}, {103, 95}, {105, 191},
    {109, 76}, {111, 96}, {115, 110}, {116, 112}, {117, 119}, {119, 115}, {120, 68}, {121, 117}, {122, 67}, {123, 113},
}};
// Both lookups search this after keyTable, so a code that stood in both tables would be answered
// from keyTable.
constexpr std::array<std::pair<std::uint16_t, std::uint8_t>, 6> moreKeys{{
    {124, 114}, {125, 116}, {126, 111}, {106, 194}, {107, 192}, {113, 193},
}};

constexpr std::uint64_t capsLockFlag = 0x10000, shiftFlag = 0x20000, controlFlag = 0x40000, optionFlag = 0x80000,
                        commandFlag = 0x100000, fnFlag = 0x800000;

// The left and right keys of a pair share one flag. Caps Lock (57) and Fn (63) give 0 here because
// their flags are kept apart, in capsLocked_ and fnDown_.
std::uint64_t modifierFlagOf(std::uint16_t key) {
    switch (key) {
        case 54: case 55: return commandFlag;
        case 56: case 60: return shiftFlag;
        case 58: case 61: return optionFlag;
        case 59: case 62: return controlFlag;
        default: return 0;
    }
}

// Shift, Lock, Control and Mod1 to Mod5: every modifier mask of a key grab.
constexpr unsigned allModifierBits = 0xFF;

// X errors are recorded, never fatal: a failed grab disables its tap.
std::atomic<int> lastXError{0};
// The handler serves the whole process, so errors of all connections land in this one variable and
// a later code replaces an earlier one. Xlib ignores the return value.
int recordXError(Display*, XErrorEvent* error) {
    lastXError.store(error->error_code);
    return 0;
}
std::once_flag errorHandlerInstalled;

// XInitThreads has to come before other Xlib calls when several threads use the library. The once
// flag puts it ahead of the first open made here, even if two threads open displays at the same
// time.
Display* openDisplay(const std::string& name) {
    std::call_once(errorHandlerInstalled, [] {
        XInitThreads();
        XSetErrorHandler(recordXError);
    });
    return X11DisplayLoss::open(name);
}

}  // namespace

std::optional<std::uint8_t> X11KeyCodes::toX(std::uint16_t keyCode) {
    for (const auto& [design, x] : keyTable) {
        if (design == keyCode) return x;
    }
    for (const auto& [design, x] : moreKeys) {
        if (design == keyCode) return x;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> X11KeyCodes::fromX(std::uint8_t xKeyCode) {
    for (const auto& [design, x] : keyTable) {
        if (x == xKeyCode) return design;
    }
    for (const auto& [design, x] : moreKeys) {
        if (x == xKeyCode) return design;
    }
    return std::nullopt;
}

// State held jointly by the service and its tap loops, so the ledger and configuration live on
// while any loop does. The configuration is set once in the constructor and then only read, which
// is why the loops read it without the mutex.
struct X11KeyboardEvents::Shared {
    Configuration configuration;
    std::mutex mutex;  // guards display and ledger
    Display* display = nullptr;
    struct Posted {
        std::uint8_t xKeyCode;
        bool press;
        std::int64_t userData;
        std::uint64_t at;
    };
    // Posted keys that have not come back yet, oldest first. Entries are added before the key is
    // sent, under the mutex, so a loop that sees the key already finds its entry.
    std::deque<Posted> ledger;
    bool trusted = false;

    // Whether the stand-in gives F19 now, as the X server maps it. Asked of the
    // server each time (one round trip on the caller's connection), so the
    // remap is seen the moment the key mapping changes the map.
    bool remapped(Display* connection) const {
        // The caller passes its own connection: the loops theirs without the mutex, the service
        // the shared one with the mutex held.
        if (!configuration.fnStandIn || !connection) return false;
        int perKey = 0;
        KeySym* symbols = XGetKeyboardMapping(connection, *configuration.fnStandIn, 1, &perKey);
        const bool givesF19 = symbols && perKey > 0 && symbols[0] == XK_F19;
        if (symbols) XFree(symbols);
        return givesF19;
    }

    // The X key of a design key, with F19 played by the Fn stand-in while remapped.
    std::optional<std::uint8_t> xKeyOf(std::uint16_t key, Display* connection) const {
        if (key == 80 && configuration.fnStandIn && remapped(connection)) return configuration.fnStandIn;
        auto x = X11KeyCodes::toX(key);
        // The stand-in plays Fn (or F19), never its own key.
        if (x && x == configuration.fnStandIn) return std::nullopt;
        return x;
    }

    // The user data of an event that came back: the stamp when it matches
    // what we posted.
    std::int64_t takeLedger(std::uint8_t xKeyCode, bool press) {
        // Entries older than two seconds are dropped first, so a key that never came back cannot
        // lend its stamp to a much later real one. The oldest entry with the same key and
        // direction is then used up, so two quick posts of one key get their stamps in posting
        // order. 0 means nothing matched.
        std::lock_guard lock(mutex);
        const std::uint64_t now = ::quillbox::hostTimeNanos();
        while (!ledger.empty() && now - ledger.front().at > 2'000'000'000ull) ledger.pop_front();
        for (auto it = ledger.begin(); it != ledger.end(); ++it) {
            if (it->xKeyCode == xKeyCode && it->press == press) {
                auto data = it->userData;
                ledger.erase(it);
                return data;
            }
        }
        return 0;
    }
};

namespace {

// A tap as the loop thread keeps it. `grabbed` holds the X codes actually grabbed, so releasing
// them does not depend on asking xKeyOf again, whose answer for key 80 may have changed with the
// remap meanwhile.
struct X11Tap {
    TapId id;
    TapOption option;
    KeyboardEventMask mask;
    std::vector<std::uint16_t> swallowable;
    std::shared_ptr<TapCallback> callback;
    bool enabled = true;
    std::set<std::uint8_t> grabbed;
};

// Owns one display connection and the thread that serves it. Once the thread runs, the connection
// and the tap list belong to it alone; public methods queue a job and wake it. addTap and
// setTapEnabled wait for their job, so calling them from a tap callback would block the very
// thread that has to run it.
class X11TapLoop final : public TapLoop {
public:
    X11TapLoop(std::shared_ptr<X11KeyboardEvents::Shared> shared, Display* display, std::string name)
        : shared_(std::move(shared)), display_(display) {
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        int major = 2, minor = 2;
        XIQueryVersion(display_, &major, &minor);
        Window root = DefaultRootWindow(display_);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISetMask(bits, XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
        XISelectEvents(display_, root, &mask, 1);
        // With detectable auto-repeat a held key sends further presses without releases between
        // them, so a press of a key already noted as down can be read as a repeat.
        XkbSetDetectableAutoRepeat(display_, True, nullptr);
        XFlush(display_);
        std::promise<void> running;
        auto started = running.get_future();
        thread_ = std::thread([this, &running, name = std::move(name)] {
            // Thread names hold at most 15 characters.
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            running.set_value();
            run();
        });
        started.wait();
    }
    ~X11TapLoop() override { stop(); }

    std::optional<TapId> addTap(TapOption option, KeyboardEventMask mask, std::vector<std::uint16_t> swallowableKeys,
                                TapCallback callback) override {
        // Shared pointers because std::function needs a copyable job, while a promise can only be
        // moved.
        auto result = std::make_shared<std::promise<std::optional<TapId>>>();
        auto future = result->get_future();
        auto shared = std::make_shared<TapCallback>(std::move(callback));
        if (!command([this, option, mask, keys = std::move(swallowableKeys), shared, result]() mutable {
                X11Tap tap{nextId_++, option, mask, std::move(keys), shared, true, {}};
                if (!grab(tap)) {
                    // A refused grab may still have taken some of the keys, so they are given back
                    // before answering none.
                    ungrab(tap);
                    result->set_value(std::nullopt);
                    return;
                }
                // New taps go to the front, so the newest tap sees an event first and, if active,
                // can keep it from the older ones.
                taps_.insert(taps_.begin(), std::move(tap));
                setEnabledState(taps_.front().id, true);
                result->set_value(taps_.front().id);
            })) {
            return std::nullopt;
        }
        return future.get();
    }

    void removeTap(TapId id) override {
        // The state reads as off at once, while the tap itself is erased later on the loop thread.
        // Nothing waits here, so a callback may remove its own tap: the erase runs between events,
        // never while deliver() walks the list.
        setEnabledState(id, false);
        command([this, id] {
            for (auto it = taps_.begin(); it != taps_.end(); ++it) {
                if (it->id == id) {
                    ungrab(*it);
                    taps_.erase(it);
                    break;
                }
            }
        });
    }

    void setTapEnabled(TapId id, bool enabled) override {
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        if (!command([this, id, enabled, done] {
                for (auto& tap : taps_) {
                    // Asking for the state a tap already has does nothing, so its keys are not
                    // grabbed a second time.
                    if (tap.id != id || tap.enabled == enabled) continue;
                    tap.enabled = enabled;
                    if (enabled) {
                        // The tap stays off when the server refuses the grab. The caller learns
                        // this from isTapEnabled(), as this method returns nothing.
                        tap.enabled = grab(tap);
                    } else {
                        ungrab(tap);
                    }
                    setEnabledState(id, tap.enabled);
                }
                done->set_value();
            })) {
            return;
        }
        future.wait();
    }

    // Answers from a copy of the state under its own mutex, because the tap list may be read only
    // on the loop thread. An unknown id counts as off.
    bool isTapEnabled(TapId id) const override {
        std::lock_guard lock(stateMutex_);
        auto found = enabled_.find(id);
        return found != enabled_.end() && found->second;
    }

    // Later calls return early, so the destructor may follow an explicit stop. The thread is
    // joined before the connection and the descriptor are closed because it uses both until its
    // last step. It must not be called from a tap callback, since the thread would be joining
    // itself.
    void stop() override {
        {
            std::lock_guard lock(commandMutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        wakeUp();
        if (thread_.joinable()) thread_.join();
        XCloseDisplay(display_);
        close(wake_);
    }

private:
    // Queues a job for the loop thread. False once stopping has begun; the job is then dropped,
    // and a caller must not wait for its result.
    bool command(std::function<void()> job) {
        {
            std::lock_guard lock(commandMutex_);
            if (stopping_) return false;
            commands_.push_back(std::move(job));
        }
        wakeUp();
        return true;
    }

    // Adds one to the eventfd counter. Several wake-ups before the loop reads it merge into one,
    // which is enough because the loop takes the whole command queue in one go.
    void wakeUp() {
        std::uint64_t one = 1;
        (void)!write(wake_, &one, sizeof(one));
    }

    void setEnabledState(TapId id, bool enabled) {
        std::lock_guard lock(stateMutex_);
        enabled_[id] = enabled;
    }

    // Each modifier combination is grabbed on its own: one that another
    // client holds already (a window manager's Alt+Space or F11) answers
    // BadAccess and stays that client's, while the rest are ours. A grab of
    // AnyModifier would fail whole on any such combination.
    bool grab(X11Tap& tap) {
        // Listen-only taps need no grab, as they are fed from raw events.
        if (tap.option != TapOption::active) return true;
        lastXError.store(0);
        Window root = DefaultRootWindow(display_);
        for (auto key : tap.swallowable) {
            auto x = shared_->xKeyOf(key, display_);
            // Skips keys without an X code and those already grabbed, such as a key listed twice.
            if (!x || tap.grabbed.count(*x)) continue;
            // The last argument makes the keyboard mode synchronous: the server freezes the
            // keyboard at the press until handle() answers with XAllowEvents. The pointer mode
            // stays asynchronous, so the mouse keeps working.
            for (unsigned modifiers = 0; modifiers <= allModifierBits; ++modifiers)
                XGrabKey(display_, *x, modifiers, root, False, GrabModeAsync, GrabModeSync);
            tap.grabbed.insert(*x);
        }
        // Grab errors arrive asynchronously. The sync waits until the server has handled all the
        // requests, so that their errors are recorded before the variable is read.
        XSync(display_, False);
        const int error = lastXError.exchange(0);
        return error == 0 || error == BadAccess;
    }

    void ungrab(X11Tap& tap) {
        Window root = DefaultRootWindow(display_);
        for (auto x : tap.grabbed) XUngrabKey(display_, x, AnyModifier, root);
        tap.grabbed.clear();
        XSync(display_, False);
    }

    bool isGrabbed(std::uint8_t x) const {
        for (const auto& tap : taps_) {
            if (tap.enabled && tap.grabbed.count(x)) return true;
        }
        return false;
    }

    // Each round runs the queued jobs, then the X events, then sleeps until a descriptor is ready
    // or a second has passed. Jobs and events thus never overlap, and the tap list needs no lock.
    void run() {
        int poller = epoll_create1(EPOLL_CLOEXEC);
        epoll_event xEvent{EPOLLIN, {.u32 = 1}};
        epoll_event wakeEvent{EPOLLIN, {.u32 = 2}};
        epoll_ctl(poller, EPOLL_CTL_ADD, ConnectionNumber(display_), &xEvent);
        epoll_ctl(poller, EPOLL_CTL_ADD, wake_, &wakeEvent);
        bool watchingDisplay = true;
        for (;;) {
            std::deque<std::function<void()>> jobs;
            {
                std::lock_guard lock(commandMutex_);
                if (stopping_) break;
                // Swapping the queue out lets the jobs run without the mutex, so other threads can
                // go on queueing meanwhile.
                jobs.swap(commands_);
            }
            for (auto& job : jobs) job();
            // Emptied before each sleep: a sync or query may already have read events into Xlib's
            // own queue, and those no longer make the descriptor readable.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                handle(event);
            }
            // A lost server's descriptor stays readable: from then on only
            // the commands wake the thread.
            if (watchingDisplay && X11DisplayLoss::isLost(display_)) {
                epoll_ctl(poller, EPOLL_CTL_DEL, ConnectionNumber(display_), nullptr);
                watchingDisplay = false;
            }
            epoll_event ready[2];
            int count = epoll_wait(poller, ready, 2, 1000);
            for (int i = 0; i < count; ++i) {
                if (ready[i].data.u32 == 2) {
                    // Reading sets the counter back to zero; otherwise epoll would report the
                    // descriptor again at once and the loop would spin.
                    std::uint64_t value;
                    (void)!read(wake_, &value, sizeof(value));
                }
            }
        }
        for (auto& tap : taps_) ungrab(tap);
        taps_.clear();
        close(poller);
    }

    // Builds the flags from the tracked key state. Both Shift keys are held as separate entries,
    // so with 56 and 60 down, releasing 56 still leaves the Shift flag set. Caps Lock on plus
    // Shift gives 0x10000 | 0x20000 = 0x30000.
    std::uint64_t flags() const {
        std::uint64_t bits = capsLocked_ ? capsLockFlag : 0;
        for (auto key : modifiersDown_) bits |= modifierFlagOf(key);
        if (fnDown_) bits |= fnFlag;
        return bits;
    }

    // Turns one X key transition into our keyboard event; false for keys
    // the table does not know.
    bool translate(std::uint8_t x, bool press, bool repeat, KeyboardEvent& out) {
        out.timestamp = ::quillbox::hostTimeNanos();
        out.autorepeat = repeat;
        const auto& configuration = shared_->configuration;
        if (configuration.fnStandIn && x == *configuration.fnStandIn) {
            if (shared_->remapped(display_)) {
                out.type = press ? KeyboardEventType::keyDown : KeyboardEventType::keyUp;
                out.keyCode = 80;
                out.flags = flags();
                return true;
            }
            if (repeat) return false;
            fnDown_ = press;
            out.type = KeyboardEventType::flagsChanged;
            out.keyCode = 63;
            out.flags = flags();
            return true;
        }
        auto key = X11KeyCodes::fromX(x);
        if (!key) return false;
        out.keyCode = *key;
        if (modifierFlagOf(*key) != 0 || *key == 57) {
            if (repeat) return false;
            if (*key == 57) {
                // Only the press toggles the lock. The release still gives a flags-changed event,
                // with the flags as they are.
                if (press) capsLocked_ = !capsLocked_;
            } else if (press) {
                modifiersDown_.insert(*key);
            } else {
                modifiersDown_.erase(*key);
            }
            out.type = KeyboardEventType::flagsChanged;
            out.flags = flags();
            return true;
        }
        out.type = press ? KeyboardEventType::keyDown : KeyboardEventType::keyUp;
        out.flags = flags();
        return true;
    }

    // Runs the taps of the given options on the event; false when swallowed.
    bool deliver(const KeyboardEvent& event, bool activeTaps, bool listenTaps) {
        bool passes = true;
        std::vector<TapId> overBudget;
        for (const auto& tap : taps_) {
            if (!tap.enabled || !tap.mask.contains(event.type)) continue;
            bool active = tap.option == TapOption::active;
            if ((active && !activeTaps) || (!active && !listenTaps)) continue;
            auto started = std::chrono::steady_clock::now();
            bool verdict = (*tap.callback)(event);
            // The time is checked after the callback has returned, so a slow callback's verdict
            // still counts for this event and the tap is switched off afterwards.
            if (std::chrono::steady_clock::now() - started > shared_->configuration.callbackBudget) {
                overBudget.push_back(tap.id);
            }
            if (active && !verdict) {
                passes = false;
                break;
            }
        }
        // Runs after the walk, so the notices follow the event and never come in the middle of it.
        for (auto id : overBudget) disable(id, KeyboardEventType::tapDisabledByTimeout);
        return passes;
    }

    // The state is set to off before the notice goes out, so a callback that asks isTapEnabled()
    // while handling it gets false. A tap that is already off is skipped and gets no second
    // notice.
    void disable(TapId id, KeyboardEventType notice) {
        for (auto& tap : taps_) {
            if (tap.id != id || !tap.enabled) continue;
            tap.enabled = false;
            ungrab(tap);
            setEnabledState(id, false);
            KeyboardEvent event;
            event.type = notice;
            (*tap.callback)(event);
        }
    }

    // A swallowed key's release reaches us only as a raw event, and the
    // server sends none for a key pressed while another grab of ours froze
    // the keyboard: such a key would stay down here, and its next press count
    // as a repeat. Keys down only through the grab that the keyboard map says
    // are up are forgotten.
    void forgetKeysNoLongerDown(std::uint8_t pressed) {
        const auto stale = [&](std::uint8_t key) { return key != pressed && !rawDown_.count(key); };
        // Spares the round trip to the server in the usual case of nothing to forget.
        if (std::none_of(grabDown_.begin(), grabDown_.end(), stale)) return;
        char down[32] = {};
        XQueryKeymap(display_, down);
        std::erase_if(grabDown_, [&](std::uint8_t key) {
            // The map has one bit per X key code: key 38 is bit 6 of byte 4, as 38 / 8 = 4 with 6
            // left over.
            return stale(key) && (static_cast<unsigned char>(down[key / 8]) & (1u << (key % 8))) == 0;
        });
    }

    // Sorts one X event into tap events. A press of a grabbed key comes twice: its raw event feeds
    // the listen-only taps and its grab the active ones. Releases, mouse buttons and presses of
    // other keys go to both kinds in one delivery, whose verdict is dropped because the
    // applications get these events regardless.
    void handle(XEvent& event) {
        if (event.type == KeyPress) {
            // A grabbed key: the keyboard waits for our verdict.
            const auto x = static_cast<std::uint8_t>(event.xkey.keycode);
            forgetKeysNoLongerDown(x);
            // A repeat only when the key was down already, and its raw press,
            // where one came, was no fresh one.
            const bool repeat = grabDown_.count(x) != 0 && !freshRawPress_.count(x);
            freshRawPress_.erase(x);
            grabDown_.insert(x);
            KeyboardEvent translated;
            translated.userData = shared_->takeLedger(x, true);
            bool passes = true;
            // A key that cannot be translated is passed on, so the applications still get it.
            if (translate(x, true, repeat, translated)) passes = deliver(translated, true, false);
            if (passes) {
                // Replay hands the press on as if our grab had not caught it. In the other branch
                // it is dropped, and the keyboard grab that would last until the key is up is
                // ended early.
                XAllowEvents(display_, ReplayKeyboard, event.xkey.time);
            } else {
                XAllowEvents(display_, AsyncKeyboard, event.xkey.time);
                XUngrabKeyboard(display_, event.xkey.time);
            }
            // Sent now because the keyboard stays frozen until the server has the answer, and the
            // callbacks for a deferred release below may take time.
            XFlush(display_);
            awaitingGrab_.erase(x);
            // A release that overtook its grabbed press follows it now.
            if (auto deferred = deferredRelease_.find(x); deferred != deferredRelease_.end()) {
                KeyboardEvent release = deferred->second;
                deferredRelease_.erase(deferred);
                grabDown_.erase(x);
                deliver(release, true, true);
            }
            return;
        }
        if (event.type == KeyRelease) {
            // The release of a swallowed key, while our grab still held the
            // keyboard; its raw release, if one comes as well, is skipped.
            const auto x = static_cast<std::uint8_t>(event.xkey.keycode);
            if (!grabDown_.count(x)) return;
            // Forgetting the key in both sets is what makes the later raw release, if there is
            // one, count as already taken.
            grabDown_.erase(x);
            rawDown_.erase(x);
            KeyboardEvent translated;
            translated.userData = shared_->takeLedger(x, false);
            if (translate(x, false, false, translated)) deliver(translated, true, true);
            return;
        }
        // From here on the event data is held, so each way out has to free it.
        if (event.type != GenericEvent || !XGetEventData(display_, &event.xcookie)) return;
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        const int kind = event.xcookie.evtype;
        if (kind == XI_RawButtonPress) {
            int button = raw->detail;
            if (button >= 4 && button <= 7) {
                XFreeEventData(display_, &event.xcookie);
                return;  // scroll wheels
            }
            KeyboardEvent click;
            click.type = KeyboardEventType::mouseDown;
            click.timestamp = ::quillbox::hostTimeNanos();
            deliver(click, true, true);
        } else if (kind == XI_RawKeyPress || kind == XI_RawKeyRelease) {
            const auto x = static_cast<std::uint8_t>(raw->detail);
            const bool press = kind == XI_RawKeyPress;
            // A release already taken through the grab.
            if (!press && !rawDown_.count(x)) {
                XFreeEventData(display_, &event.xcookie);
                return;
            }
            const bool repeat = press && rawDown_.count(x) != 0;
            if (press) {
                rawDown_.insert(x);
            } else {
                rawDown_.erase(x);
                grabDown_.erase(x);
                // While the grabbed press is still to come, the mark stays: that press needs it to
                // tell a fresh press from a repeat.
                if (!awaitingGrab_.count(x)) freshRawPress_.erase(x);
            }
            // A press of a grabbed key reaches the active taps through its grab.
            const bool grabbed = press && isGrabbed(x);
            KeyboardEvent translated;
            translated.userData = grabbed ? 0 : shared_->takeLedger(x, press);
            if (grabbed) {
                // The grab's press takes the ledger entry; peek for the listen taps.
                std::lock_guard lock(shared_->mutex);
                for (const auto& entry : shared_->ledger) {
                    if (entry.xKeyCode == x && entry.press) translated.userData = entry.userData;
                }
            }
            if (grabbed) awaitingGrab_.insert(x);
            if (grabbed && !repeat) freshRawPress_.insert(x);
            if (!translate(x, press, repeat, translated)) {
                XFreeEventData(display_, &event.xcookie);
                return;
            }
            // The active taps have not seen the press yet, so its release is kept back; otherwise
            // they would get the two in the wrong order. The release is translated already, with
            // its flags and time as of now.
            if (!press && awaitingGrab_.count(x)) {
                deferredRelease_[x] = translated;
            } else {
                deliver(translated, !grabbed, true);
            }
        }
        XFreeEventData(display_, &event.xcookie);
    }

    std::shared_ptr<X11KeyboardEvents::Shared> shared_;
    Display* display_;
    int wake_ = -1;
    std::thread thread_;
    std::mutex commandMutex_;
    std::deque<std::function<void()>> commands_;
    bool stopping_ = false;
    mutable std::mutex stateMutex_;
    // Copy of each tap's state for other threads, guarded by stateMutex_.
    std::map<TapId, bool> enabled_;
    // Loop thread only.
    TapId nextId_ = 1;
    std::vector<X11Tap> taps_;
    // Keys down according to raw events. A raw release of a key not in here is skipped.
    std::set<std::uint8_t> rawDown_;
    // Keys whose grabbed press was handled and whose release has not been seen yet.
    std::set<std::uint8_t> grabDown_;
    // Grabbed keys whose raw press came fresh (no repeat) before their grabbed press.
    std::set<std::uint8_t> freshRawPress_;
    // Grabbed keys whose raw press came but whose grabbed press did not yet.
    std::set<std::uint8_t> awaitingGrab_;
    // Releases waiting for their grabbed press, by X key code.
    std::map<std::uint8_t, KeyboardEvent> deferredRelease_;
    std::set<std::uint16_t> modifiersDown_;
    bool capsLocked_ = false;
    bool fnDown_ = false;
};

}  // namespace

// The display may fail to open. The pointer is then null, and the queries answer false, none or 0
// instead of failing.
X11KeyboardEvents::X11KeyboardEvents(Configuration configuration) : shared_(std::make_shared<Shared>()) {
    shared_->configuration = std::move(configuration);
    shared_->display = openDisplay(shared_->configuration.display);
}

X11KeyboardEvents::~X11KeyboardEvents() {
    if (shared_->display) XCloseDisplay(shared_->display);
}

// Taps need XInput 2.2 or later and posting needs XTEST. A yes is remembered, while a no is asked
// again on the next call.
bool X11KeyboardEvents::isTrusted() {
    std::lock_guard lock(shared_->mutex);
    Display* display = shared_->display;
    if (!display) return false;
    if (shared_->trusted) return true;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
    int major = 2, minor = 2;
    // XIQueryVersion replaces the numbers with what the server supports, so 2.1 is refused and 2.2
    // accepted.
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) return false;
    int xtestMajor = 0, xtestMinor = 0;
    shared_->trusted = XTestQueryExtension(display, &event, &error, &xtestMajor, &xtestMinor);
    return shared_->trusted;
}

// Opens a new connection for each loop, which takes it over and closes it in stop().
std::unique_ptr<TapLoop> X11KeyboardEvents::startTapLoop(const std::string& threadName) {
    Display* display = openDisplay(shared_->configuration.display);
    if (!display) return nullptr;
    return std::make_unique<X11TapLoop>(shared_, display, threadName);
}

// True means the key was sent, not that it arrived. Other event types, and keys for which xKeyOf
// finds no X code, give false.
bool X11KeyboardEvents::post(const KeyboardEvent& event) {
    if (event.type != KeyboardEventType::keyDown && event.type != KeyboardEventType::keyUp) return false;
    std::lock_guard lock(shared_->mutex);
    auto x = shared_->xKeyOf(event.keyCode, shared_->display);
    if (!x || !shared_->display) return false;
    const bool press = event.type == KeyboardEventType::keyDown;
    // A stamp of 0 is not recorded, since a key missing from the ledger reads back as 0 anyway.
    if (event.userData != 0) shared_->ledger.push_back({*x, press, event.userData, ::quillbox::hostTimeNanos()});
    XTestFakeKeyEvent(shared_->display, *x, press ? True : False, CurrentTime);
    XFlush(shared_->display);
    return true;
}

bool X11KeyboardEvents::postKeyCode(std::uint8_t xKeyCode, bool press, std::int64_t userData) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->display || xKeyCode < 8) return false;
    if (userData != 0) shared_->ledger.push_back({xKeyCode, press, userData, ::quillbox::hostTimeNanos()});
    XTestFakeKeyEvent(shared_->display, xKeyCode, press ? True : False, CurrentTime);
    XFlush(shared_->display);
    return true;
}

std::optional<KeyboardLayout> X11KeyboardEvents::keyboardLayout() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->display) return std::nullopt;
    XkbDescPtr map = XkbGetMap(shared_->display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!map) return std::nullopt;
    XkbStateRec state{};
    KeyboardLayout layout;
    if (XkbGetState(shared_->display, XkbUseCoreKbd, &state) == Success) layout.currentGroup = state.group;
    for (int key = map->min_key_code; key <= map->max_key_code && key < 256; ++key) {
        const int groups = XkbKeyNumGroups(map, key);
        // Keys may differ in their number of groups, so the list grows to the largest seen. If the
        // first keys have one group and a later one has two, the second group is added filled with
        // 0, and the earlier keys stay at "none" there.
        if (static_cast<std::size_t>(groups) > layout.groups.size()) layout.groups.resize(groups, KeyboardLayout::Group{});
        for (int group = 0; group < groups; ++group) {
            // A key may have a group without any levels; its symbol then stays 0.
            if (XkbKeyGroupWidth(map, key, group) > 0)
                layout.groups[group][key] = static_cast<std::uint32_t>(XkbKeySymEntry(map, key, 0, group));
        }
    }
    XkbFreeKeyboard(map, 0, True);
    return layout;
}

bool X11KeyboardEvents::isKeyDown(std::uint16_t keyCode) {
    std::lock_guard lock(shared_->mutex);
    auto x = shared_->xKeyOf(keyCode, shared_->display);
    if (!x || !shared_->display) return false;
    char keys[32] = {};
    XQueryKeymap(shared_->display, keys);
    // Key 49 is X key 65, which is bit 1 of byte 8.
    return (keys[*x / 8] & (1 << (*x % 8))) != 0;
}

// Reads the modifiers from the server, independently of what the tap loops track. Mod1 is taken as
// Option and Mod4 as Command.
std::uint64_t X11KeyboardEvents::currentFlags() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->display) return 0;
    XkbStateRec state{};
    XkbGetState(shared_->display, XkbUseCoreKbd, &state);
    std::uint64_t flags = 0;
    if (state.mods & ShiftMask) flags |= shiftFlag;
    if (state.mods & LockMask) flags |= capsLockFlag;
    if (state.mods & ControlMask) flags |= controlFlag;
    if (state.mods & Mod1Mask) flags |= optionFlag;
    if (state.mods & Mod4Mask) flags |= commandFlag;
    const auto& standIn = shared_->configuration.fnStandIn;
    if (standIn && !shared_->remapped(shared_->display)) {
        char keys[32] = {};
        XQueryKeymap(shared_->display, keys);
        if (keys[*standIn / 8] & (1 << (*standIn % 8))) flags |= fnFlag;
    }
    return flags;
}

// The same clock stamps the events in translate(), so the two can be compared directly.
std::uint64_t X11KeyboardEvents::hostTimeNanos() { return ::quillbox::hostTimeNanos(); }

}  // namespace quillbox
