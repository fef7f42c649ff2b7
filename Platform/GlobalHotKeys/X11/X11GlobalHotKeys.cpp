/*
 * Grabs keys on the root window over an xcb connection of its own and turns their presses into
 * handler calls. The constructor connects, reads the keyboard's tables and starts a thread that
 * waits on the connection; grab() and ungrab() run their work on that thread, so the tables and
 * the list of grabs need no lock. A press goes from drainEvents() to pressed(), which matches it
 * to a grab and posts the grab's id to the delivery executor, where the handler runs. Without a
 * connection there is no thread, and grab() answers unavailable.
 */
#include "Platform/GlobalHotKeys/X11/X11GlobalHotKeys.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "Platform/DisplayConnection/X11DisplayLoss.hpp"
#include "Support/Async/DescriptorThread.hpp"

namespace quillbox {
namespace {

constexpr xcb_keysym_t numLockSymbol = 0xff7f;

// Alt is taken to be Mod1 and Super Mod4; unlike Num Lock, they are not looked up in the modifier
// mapping. Control and alt, 1 | 4, become 0x04 | 0x08 = 0x0C.
std::uint16_t xMaskOf(std::uint32_t modifiers) {
    std::uint16_t mask = 0;
    if (modifiers & HotKeyModifiers::control) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HotKeyModifiers::shift) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HotKeyModifiers::alt) mask |= XCB_MOD_MASK_1;
    if (modifiers & HotKeyModifiers::super) mask |= XCB_MOD_MASK_4;
    return mask;
}

}  // namespace

// Everything below `thread` is touched on that thread only; `handler` on the
// delivery executor only.
struct X11GlobalHotKeys::Connection : std::enable_shared_from_this<Connection> {
    // The mask is kept without the lock bits: variants() adds them for the server, and pressed()
    // strips them from an event before comparing.
    struct Grab {
        std::uint32_t id;
        xcb_keycode_t key;
        std::uint16_t mask;
    };

    explicit Connection(Executor& executor) : deliverOn(executor) {}

    Executor& deliverOn;
    std::function<void(std::uint32_t)> handler;

    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    xcb_keycode_t minKey = 0;
    std::uint8_t symbolsPerKey = 0;
    // One flat table, symbolsPerKey entries for each key from minKey on: with minKey 8 and 7
    // symbols per key, key 10 starts at entry 14.
    std::vector<xcb_keysym_t> symbols;
    std::uint16_t numLockMask = XCB_MOD_MASK_2;
    std::vector<Grab> grabs;
    // Key and server time of the latest release, by which pressed() knows a repeat.
    xcb_keycode_t lastReleasedKey = 0;
    xcb_timestamp_t lastReleaseTime = 0;
    std::unique_ptr<DescriptorThread> thread;

    // Runs in the constructor before the thread starts, and on the thread whenever the server
    // announces a new mapping. The symbols must be read before the modifiers, because the search
    // for Num Lock asks keyTypes().
    void readKeyboard() {
        const xcb_setup_t* setup = xcb_get_setup(xcb);
        minKey = setup->min_keycode;
        // X key codes start at 8 or above, so the count is at most 255 - 8 + 1 = 248 and fits the
        // byte.
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        symbols.clear();
        // Without a reply the table stays empty, and keyOf() finds no key.
        if (auto* reply = xcb_get_keyboard_mapping_reply(xcb, xcb_get_keyboard_mapping(xcb, minKey, count), nullptr)) {
            symbolsPerKey = reply->keysyms_per_keycode;
            const xcb_keysym_t* first = xcb_get_keyboard_mapping_keysyms(reply);
            symbols.assign(first, first + xcb_get_keyboard_mapping_keysyms_length(reply));
            std::free(reply);
        }
        // Mod2 stands unless a modifier turns out to carry Num Lock.
        numLockMask = XCB_MOD_MASK_2;
        if (auto* reply = xcb_get_modifier_mapping_reply(xcb, xcb_get_modifier_mapping(xcb), nullptr)) {
            const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(reply);
            // The reply is eight rows, one per modifier in the order of the mask bits, with 0 in
            // unused slots. Num Lock found in row 4 gives 1 << 4 = 0x10, which is Mod2.
            for (int modifier = 0; modifier < 8; ++modifier)
                for (int slot = 0; slot < reply->keycodes_per_modifier; ++slot) {
                    const xcb_keycode_t key = keys[modifier * reply->keycodes_per_modifier + slot];
                    if (key && keyTypes(key, numLockSymbol)) numLockMask = static_cast<std::uint16_t>(1u << modifier);
                }
            std::free(reply);
        }
    }

    bool keyTypes(xcb_keycode_t key, xcb_keysym_t symbol) const {
        // A key below minKey would make the subtraction negative and the index huge.
        if (key < minKey || symbolsPerKey == 0) return false;
        const std::size_t base = std::size_t(key - minKey) * symbolsPerKey;
        // The first group's two levels: "v" and "V" live on one key.
        for (std::size_t level = 0; level < 2 && level < symbolsPerKey && base + level < symbols.size(); ++level)
            if (symbols[base + level] == symbol) return true;
        return false;
    }

    // The lowest key code wins when several keys type the symbol.
    std::optional<xcb_keycode_t> keyOf(xcb_keysym_t symbol) const {
        if (symbolsPerKey == 0) return std::nullopt;
        const std::size_t keys = symbols.size() / symbolsPerKey;
        for (std::size_t index = 0; index < keys; ++index) {
            const auto key = static_cast<xcb_keycode_t>(minKey + index);
            if (keyTypes(key, symbol)) return key;
        }
        return std::nullopt;
    }

    // The grab's mask with each combination of Caps Lock and Num Lock.
    std::vector<std::uint16_t> variants(std::uint16_t mask) const {
        // The server matches a grab's modifiers exactly, so each lock state needs a grab of its
        // own. Control (0x04) with Num Lock on 0x10 gives 0x04, 0x06, 0x14 and 0x16.
        return {mask, static_cast<std::uint16_t>(mask | XCB_MOD_MASK_LOCK), static_cast<std::uint16_t>(mask | numLockMask),
                static_cast<std::uint16_t>(mask | XCB_MOD_MASK_LOCK | numLockMask)};
    }

    int grab(std::uint32_t id, xcb_keysym_t symbol, std::uint16_t mask) {
        // A connection the server closed answers no request, errors neither.
        if (xcb_connection_has_error(xcb)) return GlobalHotKeys::unavailable;
        const std::optional<xcb_keycode_t> key = keyOf(symbol);
        if (!key) return GlobalHotKeys::unavailable;
        std::vector<std::uint16_t> held;
        int failure = 0;
        for (const std::uint16_t variant : variants(mask)) {
            // The check waits for the server's verdict on this variant, so the loop stops at the
            // first refusal and knows which variants it holds.
            xcb_generic_error_t* error = xcb_request_check(
                xcb, xcb_grab_key_checked(xcb, 0, root, variant, *key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            if (error) {
                failure = error->error_code;
                std::free(error);
                break;
            }
            held.push_back(variant);
        }
        if (failure != 0) {
            // Gives back the variants taken before the refusal, so that a failed grab leaves none
            // behind. Nothing here waits for a reply, so the flush is what sends the requests.
            for (const std::uint16_t variant : held) xcb_ungrab_key(xcb, *key, root, variant);
            xcb_flush(xcb);
            return failure;
        }
        grabs.push_back({id, *key, mask});
        return 0;
    }

    void ungrab(std::uint32_t id) {
        // grab() appends without looking for an earlier entry of the id, so the search goes on
        // after a match.
        for (auto it = grabs.begin(); it != grabs.end();) {
            if (it->id != id) {
                ++it;
                continue;
            }
            for (const std::uint16_t variant : variants(it->mask)) xcb_ungrab_key(xcb, it->key, root, variant);
            it = grabs.erase(it);
        }
        // A round trip, so that the keys are free when this returns.
        std::free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
    }

    void pressed(const xcb_key_press_event_t& event) {
        // An X server repeating a held key sends a release and a press of the
        // same moment.
        if (event.detail == lastReleasedKey && event.time == lastReleaseTime) return;
        // The low eight bits of the state are the modifiers; mouse buttons lie above them. Control
        // with Num Lock on, 0x14, becomes 0x04 and matches the grab's mask.
        const auto mask = static_cast<std::uint16_t>(event.state & 0xFF & ~(XCB_MOD_MASK_LOCK | numLockMask));
        for (const Grab& grab : grabs) {
            if (grab.key != event.detail || grab.mask != mask) continue;
            // The posted call may run after this object is gone, and then does nothing. It carries
            // a copy of the id because the list of grabs may have changed by then.
            std::weak_ptr<Connection> weak = weak_from_this();
            deliverOn.post([weak, id = grab.id] {
                auto self = weak.lock();
                if (self && self->handler) self->handler(id);
            });
            return;
        }
    }

    void drainEvents() {
        if (!xcb) return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(xcb)) {
            // The top bit only marks an event sent by another client, so it is masked off before
            // the type is compared.
            switch (event->response_type & ~0x80) {
                case XCB_KEY_PRESS: pressed(*reinterpret_cast<xcb_key_press_event_t*>(event)); break;
                case XCB_KEY_RELEASE: {
                    const auto& release = *reinterpret_cast<xcb_key_release_event_t*>(event);
                    lastReleasedKey = release.detail;
                    lastReleaseTime = release.time;
                    break;
                }
                case XCB_MAPPING_NOTIFY: readKeyboard(); break;
                default: break;
            }
            std::free(event);
        }
    }
};

X11GlobalHotKeys::X11GlobalHotKeys(Executor& deliverOn, const std::string& display)
    : connection_(std::make_shared<Connection>(deliverOn)) {
    Connection& c = *connection_;
    int screenNumber = 0;
    c.xcb = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    // xcb_connect returns an object even when it fails, and that object must still be
    // disconnected. The null pointer and the absent thread then tell the other methods that
    // nothing is open.
    if (xcb_connection_has_error(c.xcb)) {
        xcb_disconnect(c.xcb);
        c.xcb = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c.xcb));
    // Steps to the screen the display name chose; its root window is where the keys are grabbed.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    c.root = screens.data->root;
    c.readKeyboard();
    // A connection the server closed is waited on no more; its loss is
    // told like that of an Xlib display.
    c.thread = std::make_unique<DescriptorThread>([&c] { c.drainEvents(); },
                                                  [&c] {
                                                      if (!xcb_connection_has_error(c.xcb))
                                                          return DescriptorThread::Wait{xcb_get_file_descriptor(c.xcb),
                                                                                        POLLIN, -1};
                                                      // This may be reached more than once after a loss;
                                                      // only the first report runs the program's handler.
                                                      X11DisplayLoss::report();
                                                      return DescriptorThread::Wait{-1, POLLIN, -1};
                                                  });
}

X11GlobalHotKeys::~X11GlobalHotKeys() {
    // The thread must end first: its callbacks use the connection that is closed next.
    connection_->thread.reset();
    if (connection_->xcb) xcb_disconnect(connection_->xcb);
    connection_->xcb = nullptr;
}

bool X11GlobalHotKeys::isOpen() const { return connection_->xcb != nullptr; }

int X11GlobalHotKeys::grab(std::uint32_t id, std::uint32_t keySymbol, std::uint32_t modifiers) {
    if (!connection_->thread) return unavailable;
    Connection& c = *connection_;
    return c.thread->run([&c, id, keySymbol, modifiers] {
        const int status = c.grab(id, keySymbol, xMaskOf(modifiers));
        // Waiting for a reply can move events from the socket into xcb's queue, where waiting on
        // the descriptor would not notice them, so they are handled now.
        c.drainEvents();
        return status;
    });
}

void X11GlobalHotKeys::ungrab(std::uint32_t id) {
    if (!connection_->thread) return;
    Connection& c = *connection_;
    c.thread->run([&c, id] {
        c.ungrab(id);
        // The round trip in ungrab() can queue events in the same way.
        c.drainEvents();
    });
}

void X11GlobalHotKeys::setHandler(std::function<void(std::uint32_t id)> handler) {
    // Set without a lock and not on the connection's thread: the posted calls read it on the
    // delivery executor, so it must be set there too.
    connection_->handler = std::move(handler);
}

}  // namespace quillbox
