/*
 * Serves and reads an X11 selection from one thread that owns the display connection and nearly
 * all the state. The public methods pass jobs to that thread and return their results; the change
 * count alone is read directly, as an atomic. Between jobs the thread answers other clients'
 * requests from the held representations and feeds large answers out piece by piece. A job that
 * needs an answer itself waits in waitFor, which keeps handling every event meanwhile, so requests
 * are served and owner changes counted even during a wait. Taking ownership therefore has to fill
 * in the held data before it waits for the owner notice.
 */
#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Platform/DisplayConnection/X11DisplayLoss.hpp"
#include "Platform/DisplayConnection/X11Errors.hpp"
#include "Support/Async/DescriptorThread.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

namespace {

using Steady = std::chrono::steady_clock;

// Another client's data for one target.
struct Fetched {
    Atom type = None;
    int format = 0;
    // Elements of format 32 lie here as Xlib returns them, each the size of a long, so 8 bytes
    // apiece where long has 64 bits.
    std::string data;
};

// One large answer going out in pieces (INCR).
struct Outgoing {
    Window requestor = None;
    Atom property = None;
    Atom type = None;
    std::string data;
    // Bytes already written. Once it equals the size of data, one empty piece is still due.
    std::size_t offset = 0;
    Steady::time_point lastActivity;
};

// Latin-1 ends at U+00FF, and UTF-8 writes U+0080 to U+00FF with the lead bytes C2 and C3 alone.
// For é, C3 A9 gives (3 << 6) | 0x29 = E9. Any other lead byte, or a C2 or C3 at the very end,
// clears `representable` and returns an empty string, so callers must check the flag: empty input
// gives an empty string too.
std::string latin1FromUtf8(std::string_view text, bool& representable) {
    std::string out;
    representable = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size()) {
            out.push_back(static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F)));
        } else {
            representable = false;
            return {};
        }
    }
    return out;
}

// The reverse of latin1FromUtf8, which cannot fail: E9 becomes C0 | 3 = C3 and 80 | 29 = A9.
std::string utf8FromLatin1(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

}  // namespace

struct X11Pasteboard::Owner {
    Configuration configuration;
    Display* display = nullptr;
    Window window = None;
    // The extension's first event number, assigned by the server at run time; isFixesNotify adds
    // the notify offset to it.
    int fixesEvent = 0;
    // Whether the server names the process of a client (X-Resource 1.2).
    bool namesProcesses = false;
    std::size_t piece = 0;  // the most bytes one property write carries

    Atom clipboard, targets, timestamp, multiple, incr, atomPair, utf8String, text, textPlain, textPlainUtf8,
        clipboardManager, saveTargets, transfer, timeProbe;

    // Atomic because changeCount reads it on the caller's thread while handle raises it on ours.
    std::atomic<std::int64_t> changes{0};

    // The thread's own state.
    bool owned = false;
    // Server time at which we took the selection; serve refuses requests dated before it.
    Time ownedAt = CurrentTime;
    std::vector<PasteboardRepresentation> held;
    std::function<void()> onRead;
    // The process whose reads are reported; none: every other client's.
    std::optional<std::int32_t> reader;
    // Each entry has its own copy of the data, so a transfer under way outlives forget(); own() is
    // what drops them.
    std::vector<Outgoing> outgoing;
    // Last: it runs on everything above.
    std::unique_ptr<DescriptorThread> thread;

    explicit Owner(Configuration given) : configuration(std::move(given)) {
        // Requestor windows belong to other clients and may vanish at any moment. A request naming
        // a dead window raises an X error, and Xlib's default handler would end the process.
        keepXErrorsNonFatal();
        display = X11DisplayLoss::open(configuration.display);
        if (!display) throw PasteboardError("no X display for the clipboard");
        int fixesError = 0;
        if (!XFixesQueryExtension(display, &fixesEvent, &fixesError)) {
            // A constructor that throws gets no destructor call, so the connection is closed by
            // hand here.
            XCloseDisplay(display);
            throw PasteboardError("the X server has no XFIXES extension");
        }
        int resEvent = 0, resError = 0, resMajor = 0, resMinor = 0;
        namesProcesses = XResQueryExtension(display, &resEvent, &resError) &&
                         XResQueryVersion(display, &resMajor, &resMinor) &&
                         (resMajor > 1 || (resMajor == 1 && resMinor >= 2));
        const Window root = DefaultRootWindow(display);
        XSetWindowAttributes attributes{};
        // serverTime and the INCR loop in fetch both wait for PropertyNotify on this window;
        // without the mask they would run into their timeouts.
        attributes.event_mask = PropertyChangeMask;
        // Never mapped: the window exists to own the selection and to carry properties.
        window = XCreateWindow(display, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                               CWEventMask, &attributes);
        auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
        // The selection's name comes from the configuration, so `clipboard` stands for whichever
        // selection was chosen there.
        clipboard = atom(configuration.selection.c_str());
        targets = atom("TARGETS");
        timestamp = atom("TIMESTAMP");
        multiple = atom("MULTIPLE");
        incr = atom("INCR");
        atomPair = atom("ATOM_PAIR");
        utf8String = atom("UTF8_STRING");
        text = atom("TEXT");
        textPlain = atom("text/plain");
        textPlainUtf8 = atom("text/plain;charset=utf-8");
        clipboardManager = atom("CLIPBOARD_MANAGER");
        saveTargets = atom("SAVE_TARGETS");
        transfer = atom("_QUILLBOX_CLIPBOARD");
        timeProbe = atom("_QUILLBOX_TIME");
        // Three ways for the owner to change: a new owner is set, the owner's window is destroyed,
        // or its client disconnects. Each raises the change count, so a clipboard that empties
        // because its owner quit counts as a change too.
        XFixesSelectSelectionInput(display, root, clipboard,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        // Zero means the server lacks the big-requests extension, and the core limit applies.
        long maximum = XExtendedMaxRequestSize(display);
        if (maximum == 0) maximum = XMaxRequestSize(display);
        // The limit is counted in units of four bytes, and 1024 bytes are kept free for the
        // request itself. A limit of 65535 gives 65535 * 4 - 1024 = 261116 bytes; larger limits
        // are cut to 262144.
        piece = static_cast<std::size_t>(std::min<long>(maximum * 4 - 1024, 256 * 1024));
        XFlush(display);
        thread = std::make_unique<DescriptorThread>(
            [this] {
                // Drains Xlib's queue completely: events already read from the socket no longer
                // make the descriptor readable, so one left behind could lie there until something
                // else arrives.
                while (XPending(display)) {
                    XEvent event;
                    XNextEvent(display, &event);
                    handle(event);
                }
                dropStaleTransfers();
            },
            // A lost server's descriptor stays readable: only the jobs and
            // the transfers' clock wake the thread then.
            [this] {
                return DescriptorThread::Wait{X11DisplayLoss::isLost(display) ? -1 : ConnectionNumber(display), POLLIN,
                                              1000};
            });
    }

    // The way in for other threads: everything but `changes` belongs to the thread, so it may be
    // touched only from a job or an event.
    template <class Job>
    auto run(Job job) -> decltype(job()) {
        return thread->run(std::move(job));
    }

    ~Owner() {
        // The thread stops first, because it uses the window and the display that are closed next.
        thread.reset();
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    // Handles events until one matches, or the time runs out.
    template <class Match>
    std::optional<XEvent> waitFor(Match match, std::chrono::milliseconds timeout) {
        // One deadline covers the whole wait, however many events that do not match arrive in
        // between.
        const auto deadline = Steady::now() + timeout;
        XFlush(display);
        for (;;) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                // Handled before it is matched: the caller can rely on the event having had its
                // effect, such as a raised change count, when waitFor returns.
                handle(event);
                if (match(event)) return event;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
            if (left.count() <= 0 || X11DisplayLoss::isLost(display)) return std::nullopt;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            // The cast above drops fractions, so one millisecond is added: with 1.9 ms left, poll
            // gets 2 and does not wake just short of the deadline.
            poll(&fd, 1, static_cast<int>(left.count()) + 1);
        }
    }

    bool isFixesNotify(const XEvent& event) const { return event.type == fixesEvent + XFixesSelectionNotify; }

    void handle(XEvent& event) {
        if (isFixesNotify(event)) {
            changes.fetch_add(1);
            return;
        }
        switch (event.type) {
            case SelectionRequest:
                serve(event.xselectionrequest);
                break;
            case SelectionClear:
                // Another client took the selection. The held data goes, but answers already going
                // out in pieces continue.
                if (event.xselectionclear.selection == clipboard) forget();
                break;
            case PropertyNotify:
                // A requestor deletes the property once it has taken what was there, which is the
                // signal to write the next piece.
                if (event.xproperty.state == PropertyDelete) continueTransfer(event.xproperty.window, event.xproperty.atom);
                break;
            default:
                break;
        }
    }

    void forget() {
        owned = false;
        held.clear();
        onRead = nullptr;
        reader.reset();
    }

    // A timestamp of the server: the time of a change to our own window.
    Time serverTime() {
        // Appending no bytes leaves the property's content as it was, yet the server still sends a
        // PropertyNotify stamped with its time. If none arrives within the timeout, CurrentTime
        // stands in.
        XChangeProperty(display, window, timeProbe, XA_STRING, 8, PropModeAppend, nullptr, 0);
        auto event = waitFor(
            [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == timeProbe;
            },
            configuration.requestTimeout);
        return event ? event->xproperty.time : CurrentTime;
    }

    // Waits until the owner change just made is counted.
    void awaitOwnerNotice(Window expected) {
        // The counting happens in handle, which waitFor runs on the notice before matching it.
        // This is what makes a write of ours show in changeCount by the time it returns; if the
        // notice does not come, the wait ends with the timeout.
        waitFor([&](const XEvent& e) {
            return isFixesNotify(e) && reinterpret_cast<const XFixesSelectionNotifyEvent&>(e).owner == expected;
        }, configuration.requestTimeout);
    }

    void own(std::vector<PasteboardRepresentation> representations, std::function<void()> onReadGiven,
             std::optional<std::int32_t> readerGiven) {
        // Transfers of the previous content stop here: their requestors get no further pieces.
        outgoing.clear();
        const Time now = serverTime();
        XSetSelectionOwner(display, clipboard, window, now);
        // XSetSelectionOwner reports no failure, and the server ignores it when the time given is
        // older than the last owner change. Asking for the owner is how a refusal shows; it is
        // logged and not thrown, and nothing stays held.
        if (XGetSelectionOwner(display, clipboard) != window) {
            Log::category("paste")->warn("could not take the clipboard");
            forget();
            return;
        }
        // All of this is set before the wait below, which already serves requests: a clipboard
        // manager may ask for the text as soon as it learns of the new owner.
        owned = true;
        ownedAt = now;
        held = std::move(representations);
        onRead = std::move(onReadGiven);
        reader = readerGiven;
        awaitOwnerNotice(window);
    }

    void release() {
        // Remembered first, since forget() resets the flag.
        const bool wasOwner = owned;
        forget();
        if (!wasOwner) return;
        XSetSelectionOwner(display, clipboard, None, serverTime());
        awaitOwnerNotice(None);
    }

    bool isTextTarget(Atom target) const {
        return target == utf8String || target == XA_STRING || target == text || target == textPlain ||
               target == textPlainUtf8;
    }

    // The first of several representations with the same type wins. The pointer leads into `held`
    // and is good only until that list changes.
    const PasteboardRepresentation* heldFor(std::string_view name) const {
        for (const auto& representation : held) {
            if (representation.type == name) return &representation;
        }
        return nullptr;
    }

    std::string atomName(Atom atom) {
        char* name = XGetAtomName(display, atom);
        if (!name) return {};
        std::string result(name);
        XFree(name);
        return result;
    }

    std::vector<Atom> offeredTargets() {
        // These three are answered from our own state by answer(), whatever is held, and so are
        // listed even with no representations.
        std::vector<Atom> offered{targets, timestamp, multiple};
        bool hasText = false;
        for (const auto& representation : held) {
            const Atom atom = XInternAtom(display, representation.type.c_str(), False);
            hasText = hasText || isTextTarget(atom);
            if (std::find(offered.begin(), offered.end(), atom) == offered.end()) offered.push_back(atom);
        }
        if (hasText) {
            // Text held under one name is offered under every text name, and dataFor derives the
            // others on request. STRING is listed even when the text has characters outside
            // Latin-1; a request for it is then refused.
            for (Atom alias : {utf8String, XA_STRING, text, textPlain, textPlainUtf8}) {
                if (std::find(offered.begin(), offered.end(), alias) == offered.end()) offered.push_back(alias);
            }
        }
        return offered;
    }

    // The data we give for a target, with the type it goes under.
    std::optional<std::pair<Atom, std::string>> dataFor(Atom target) {
        const std::string name = atomName(target);
        // An exact type goes out byte for byte and takes precedence over any conversion. TEXT
        // leaves the encoding to the owner, so its answer is labelled UTF8_STRING to tell the
        // requestor what it got.
        if (const auto* exact = heldFor(name)) return std::pair{target == text ? utf8String : target, exact->data};
        if (!isTextTarget(target)) return std::nullopt;
        const PasteboardRepresentation* source = nullptr;
        for (const char* textName : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "TEXT"}) {
            if ((source = heldFor(textName))) break;
        }
        if (!source) return std::nullopt;
        if (target == XA_STRING) {
            bool representable = false;
            std::string latin1 = latin1FromUtf8(source->data, representable);
            // Refused rather than sent with characters missing; the requestor can still ask for
            // UTF-8.
            if (!representable) return std::nullopt;
            return std::pair{Atom(XA_STRING), std::move(latin1)};
        }
        return std::pair{target == text ? utf8String : target, source->data};
    }

    // Writes the answer into the requestor's property and returns whether there was one; serve or
    // answerMultiple tells the requestor the outcome.
    bool answer(Window requestor, Atom target, Atom property) {
        if (target == targets) {
            auto offered = offeredTargets();
            // Xlib takes format 32 data as an array of longs, even where a long has 64 bits.
            std::vector<long> values(offered.begin(), offered.end());
            XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(values.data()), static_cast<int>(values.size()));
            return true;
        }
        if (target == timestamp) {
            long value = static_cast<long>(ownedAt);
            XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&value), 1);
            return true;
        }
        if (target == multiple) return answerMultiple(requestor, property);
        auto data = dataFor(target);
        if (!data) return false;
        // Data of exactly `piece` bytes still fits one write; one byte more starts an INCR
        // transfer.
        if (data->second.size() > piece) {
            // Selected before the property is written, so that the requestor's deletion of it
            // cannot be missed. Without this mask on the foreign window no deletion would reach us
            // and the transfer would never move.
            XSelectInput(display, requestor, PropertyChangeMask);
            long size = static_cast<long>(data->second.size());
            // Only the size goes out now. The first bytes follow in continueTransfer, when the
            // requestor deletes this property.
            XChangeProperty(display, requestor, property, incr, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
            outgoing.push_back({requestor, property, data->first, std::move(data->second), 0, Steady::now()});
        } else {
            XChangeProperty(display, requestor, property, data->first, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data->second.data()),
                            static_cast<int>(data->second.size()));
        }
        // Runs on this thread, before the requestor is told that its answer is ready; for an INCR
        // answer that is at the start of the transfer, not its end. A MULTIPLE request naming two
        // text targets reports two reads.
        if (isTextTarget(target) && requestor != window && onRead && readerAsks(requestor)) onRead();
        return true;
    }

    // The process of the client that made the window; none where the server
    // cannot say (no X-Resource, a client on another machine).
    std::optional<std::int32_t> processOf(Window window) {
        if (!namesProcesses) return std::nullopt;
        XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        // A failed query gives no process, which readerAsks counts as the reader's own.
        if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) return std::nullopt;
        std::optional<std::int32_t> pid;
        for (long i = 0; i < count; ++i) {
            if (XResGetClientIdType(&values[i]) != XRES_CLIENT_ID_PID) continue;
            // Only a positive number is taken as a process; otherwise the result stays empty.
            if (const pid_t found = XResGetClientPid(&values[i]); found > 0) pid = static_cast<std::int32_t>(found);
        }
        XResClientIdsDestroy(count, values);
        return pid;
    }

    // Whether a read through this requestor window is the reader's. A
    // clipboard manager reads every new owner's text, and other programs
    // may read too: only the reader's process counts. Where the server
    // cannot name the requestor's process, its read counts.
    bool readerAsks(Window requestor) {
        if (!reader) return true;
        const std::optional<std::int32_t> pid = processOf(requestor);
        return !pid || *pid == *reader;
    }

    bool answerMultiple(Window requestor, Atom property) {
        // The property lists pairs of a target and the property for its answer. It is not deleted
        // after reading, because the same property carries the result back.
        auto pairs = readProperty(requestor, property, false);
        if (!pairs || pairs->format != 32) return false;
        std::vector<long> values(pairs->data.size() / sizeof(long));
        std::memcpy(values.data(), pairs->data.data(), values.size() * sizeof(long));
        // Each pair is answered by itself, and a refused one has its property set to None. With
        // only text held, (UTF8_STRING, A), (image/png, B) goes back as (UTF8_STRING, A),
        // (image/png, None). An odd value at the end is ignored.
        for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
            if (!answer(requestor, static_cast<Atom>(values[i]), static_cast<Atom>(values[i + 1]))) values[i + 1] = None;
        }
        XChangeProperty(display, requestor, property, atomPair, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(values.data()), static_cast<int>(values.size()));
        return true;
    }

    void serve(const XSelectionRequestEvent& request) {
        // The notice starts with property None, which means refused, and names a property only
        // after a successful answer. It is sent in either case, so the requestor need not wait for
        // a timeout.
        XSelectionEvent notice{SelectionNotify, 0,    True,        display, request.requestor,
                               request.selection, request.target, None, request.time};
        // A request dated before we became owner was meant for the previous one.
        const bool current = request.time == CurrentTime || request.time >= ownedAt;
        if (owned && request.selection == clipboard && current) {
            // Older clients may leave the property out; the target's atom then serves as its name.
            const Atom property = request.property == None ? request.target : request.property;
            if (answer(request.requestor, request.target, property)) notice.property = property;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notice));
        XFlush(display);
    }

    void continueTransfer(Window requestor, Atom property) {
        auto found = std::find_if(outgoing.begin(), outgoing.end(), [&](const Outgoing& transfer) {
            return transfer.requestor == requestor && transfer.property == property;
        });
        // Other deletions come through here too, such as those of properties on our own window;
        // they match no transfer.
        if (found == outgoing.end()) return;
        // With pieces of 262144 bytes, 600000 bytes go out as 262144, 262144, 75712 and then 0.
        // The empty piece is needed even when the data ends exactly on a piece boundary, since the
        // requestor knows the end by it.
        const std::size_t size = std::min(piece, found->data.size() - found->offset);
        XChangeProperty(display, requestor, property, found->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(found->data.data() + found->offset),
                        static_cast<int>(size));
        XFlush(display);
        found->offset += size;
        found->lastActivity = Steady::now();
        // The piece of no bytes ends the transfer.
        if (size == 0) outgoing.erase(found);
    }

    void dropStaleTransfers() {
        const auto now = Steady::now();
        // The five seconds run from the last piece, not from the start, so a slow but active
        // reader keeps its transfer. A requestor that died would otherwise leave its copy of the
        // data here. The thread's wake-up each second brings this check round.
        std::erase_if(outgoing, [&](const Outgoing& transfer) { return now - transfer.lastActivity > std::chrono::seconds(5); });
    }

    // A whole property, deleted after reading when asked; none past the byte
    // cap (with `tooLarge` set when given).
    std::optional<Fetched> readProperty(Window from, Atom property, bool remove, bool* tooLarge = nullptr) {
        Fetched fetched;
        long offset = 0;
        for (;;) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length is in units of four bytes, so one call brings at most 4 MiB; `after`
            // tells whether more is left.
            if (XGetWindowProperty(display, from, property, offset, 1 << 20, False, AnyPropertyType, &type, &format,
                                   &count, &after, &data) != Success) {
                return std::nullopt;
            }
            // No type means that the property does not exist.
            if (type == None) {
                if (data) XFree(data);
                return std::nullopt;
            }
            // The size in memory, not on the wire: Xlib hands out format 32 as longs.
            const std::size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
            fetched.type = type;
            fetched.format = format;
            fetched.data.append(reinterpret_cast<const char*>(data), count * unit);
            if (data) XFree(data);
            // Past the cap the property is left in place even when removal was asked for; fetch
            // deletes it in that case.
            if (fetched.data.size() > configuration.byteCap) {
                if (tooLarge) *tooLarge = true;
                return std::nullopt;
            }
            if (after == 0) break;
            offset += static_cast<long>(count * unit / 4);
        }
        // More than tidying: in an INCR transfer this deletion asks the owner for the next piece,
        // so it comes only after the whole property has been read.
        if (remove) XDeleteProperty(display, from, property);
        return fetched;
    }

    // Another client's data for a target: the whole of it, in pieces when it
    // answers with INCR; none when it refuses or does not answer. Data past
    // the budget, or an INCR transfer that stops half-way, throws
    // PasteboardSaveError.
    std::optional<Fetched> fetch(Atom target, std::size_t budget) {
        // Clears what an earlier request may have left, so that it is not taken for this answer.
        XDeleteProperty(display, window, transfer);
        XConvertSelection(display, clipboard, target, transfer, window, CurrentTime);
        auto notice = waitFor(
            [&](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == window &&
                       e.xselection.selection == clipboard && e.xselection.target == target;
            },
            configuration.requestTimeout);
        // Silence and refusal look the same to the caller: no data, and no exception.
        if (!notice || notice->xselection.property == None) return std::nullopt;
        bool tooLarge = false;
        // When the answer is INCR, deleting it here is what starts the transfer.
        auto first = readProperty(window, transfer, true, &tooLarge);
        if (tooLarge) {
            XDeleteProperty(display, window, transfer);
            throw tooLargeError();
        }
        if (!first || first->type != incr) {
            // The budget can be smaller than the byte cap that readProperty checks, so it is
            // checked again here.
            if (first && first->data.size() > budget) throw tooLargeError();
            return first;
        }
        Fetched whole;
        for (;;) {
            // Our own deletions raise PropertyNotify as well, hence the test for a new value. The
            // timeout applies to each piece, so a long transfer may take far more in total.
            auto arrived = waitFor(
                [&](const XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == transfer &&
                           e.xproperty.state == PropertyNewValue;
                },
                configuration.requestTimeout);
            if (!arrived) throw PasteboardSaveError("a clipboard transfer stopped half-way");
            auto chunk = readProperty(window, transfer, true);
            if (!chunk) throw PasteboardSaveError("a clipboard transfer stopped half-way");
            // An empty piece ends the transfer. If it is the very first, `whole` still has format
            // 0, which snapshotNow and readStringNow pass over.
            if (chunk->data.empty()) return whole;
            whole.type = chunk->type;
            whole.format = chunk->format;
            whole.data += chunk->data;
            if (whole.data.size() > budget) {
                // The owner would otherwise go on writing to the same property, and its pieces
                // could mix with the next fetch.
                drainTransfer();
                throw tooLargeError();
            }
        }
    }

    PasteboardSaveError tooLargeError() const {
        return PasteboardSaveError("the clipboard holds more than " + std::to_string(configuration.byteCap >> 20) +
                                   " MiB");
    }

    // Lets a refused INCR transfer run out without keeping its data.
    void drainTransfer() {
        // Reading deletes each piece and so asks for the next; the loop ends at the empty piece,
        // at an unreadable one, or when nothing arrives within the timeout.
        while (waitFor([&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == transfer &&
                   e.xproperty.state == PropertyNewValue;
        }, configuration.requestTimeout)) {
            auto chunk = readProperty(window, transfer, true);
            if (!chunk || chunk->data.empty()) return;
        }
    }

    PasteboardSnapshot snapshotNow() {
        // Our own content is copied straight from memory, with no request through the server and
        // no onRead.
        if (owned) return held.empty() ? PasteboardSnapshot{} : PasteboardSnapshot{{held}};
        if (XGetSelectionOwner(display, clipboard) == None) return {};
        std::vector<PasteboardRepresentation> item;
        auto listed = fetch(targets, configuration.byteCap);
        std::vector<Atom> names;
        if (listed && listed->format == 32) {
            names.resize(listed->data.size() / sizeof(long));
            for (std::size_t i = 0; i < names.size(); ++i) {
                long value = 0;
                std::memcpy(&value, listed->data.data() + i * sizeof(long), sizeof(long));
                names[i] = static_cast<Atom>(value);
            }
        } else {
            // An owner that does not list its targets is still asked for UTF-8 text.
            names = {utf8String};
        }
        // These belong to the protocol and hold no content. Asking for DELETE would even tell the
        // owner to delete what it holds.
        const Atom skipped[] = {targets, timestamp, multiple, saveTargets, incr, XInternAtom(display, "DELETE", False)};
        std::size_t total = 0;
        for (Atom target : names) {
            if (std::find(std::begin(skipped), std::end(skipped), target) != std::end(skipped)) continue;
            // The cap applies to all types together: with a cap of 10 and 6 bytes taken, the next
            // type may bring 4. Since fetch throws past its budget, `total` cannot exceed the cap
            // and the subtraction cannot wrap.
            auto data = fetch(target, configuration.byteCap - total);
            // A representation does not record its format, and answer() writes held data with
            // format 8, so other formats could not be put back as they were.
            if (!data || data->format != 8) continue;
            total += data->data.size();
            item.push_back({atomName(target), std::move(data->data)});
        }
        return {{std::move(item)}};
    }

    std::optional<std::string> readStringNow() {
        if (owned) {
            // Goes through dataFor and not answer(), so reading our own promise does not run
            // onRead.
            auto data = dataFor(utf8String);
            return data ? std::optional(data->second) : std::nullopt;
        }
        if (XGetSelectionOwner(display, clipboard) == None) return std::nullopt;
        try {
            // UTF-8 is tried first because STRING is limited to Latin-1. If the UTF-8 text is too
            // large, the exception skips the STRING attempt as well.
            if (auto utf8 = fetch(utf8String, configuration.byteCap); utf8 && utf8->format == 8) return utf8->data;
            if (auto latin1 = fetch(XA_STRING, configuration.byteCap); latin1 && latin1->format == 8)
                return utf8FromLatin1(latin1->data);
        } catch (const PasteboardSaveError&) {
            // A text too large to take is no text to us.
        }
        return std::nullopt;
    }

    bool handOverNow() {
        // Another client owns the clipboard or nobody does, so nothing is lost when we quit.
        if (!owned) return true;
        if (XGetSelectionOwner(display, clipboardManager) == None) {
            Log::category("paste")->info("no clipboard manager: the clipboard goes with us");
            return false;
        }
        std::vector<long> saved;
        for (Atom target : offeredTargets()) {
            // The three protocol targets are left out: they are answered live by an owner and are
            // no content to save.
            if (target != targets && target != timestamp && target != multiple) saved.push_back(static_cast<long>(target));
        }
        // The manager reads the list of targets to save from this property, so it is written
        // before the request.
        XChangeProperty(display, window, transfer, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(saved.data()), static_cast<int>(saved.size()));
        XConvertSelection(display, clipboardManager, saveTargets, transfer, window, serverTime());
        // The manager fetches each target from us before it replies. Those requests are served by
        // handle inside this wait, which is why the held data must stay in place until it returns.
        auto notice = waitFor(
            [&](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == window &&
                       e.xselection.selection == clipboardManager;
            },
            configuration.handOverTimeout);
        // No reply in time and a reply with property None both count as not saved.
        const bool saved_ = notice && notice->xselection.property != None;
        if (!saved_) Log::category("paste")->info("the clipboard manager did not save the clipboard");
        return saved_;
    }
};

X11Pasteboard::X11Pasteboard(Configuration configuration)
    : owner_(std::make_unique<Owner>(std::move(configuration))) {}

// Defaulted here because Owner is a complete type at this point, as the deletion through
// unique_ptr requires.
X11Pasteboard::~X11Pasteboard() = default;

// Needs no job, so it does not wait behind a slow transfer. A change shows only once the thread
// has handled its notice.
std::int64_t X11Pasteboard::changeCount() { return owner_->changes.load(); }

PasteboardSnapshot X11Pasteboard::snapshot() {
    return owner_->run([this] { return owner_->snapshotNow(); });
}

void X11Pasteboard::restore(const PasteboardSnapshot& snapshot) {
    // Restored content gets no onRead, so other clients' reads of it are not reported.
    owner_->run([&] {
        // One X selection holds one item: the first.
        if (snapshot.items.empty()) owner_->release();
        else owner_->own(snapshot.items.front(), nullptr, std::nullopt);
    });
}

void X11Pasteboard::writeString(const std::string& text, const std::vector<PasteboardRepresentation>& extras) {
    // A plain write is a promise without a callback: in X the owner keeps the data and sends it on
    // request either way.
    writePromised(text, extras, nullptr, std::nullopt);
}

void X11Pasteboard::writePromised(const std::string& text, const std::vector<PasteboardRepresentation>& extras,
                                  std::function<void()> onRead, std::optional<std::int32_t> readerPID) {
    // The text comes first, so heldFor picks it over an extra with the same type.
    std::vector<PasteboardRepresentation> representations{{pasteboardPlainTextType, text}};
    representations.insert(representations.end(), extras.begin(), extras.end());
    owner_->run([&] { owner_->own(std::move(representations), std::move(onRead), readerPID); });
}

std::optional<std::string> X11Pasteboard::readString() {
    return owner_->run([this] { return owner_->readStringNow(); });
}

bool X11Pasteboard::handOver() {
    return owner_->run([this] { return owner_->handOverNow(); });
}

}  // namespace quillbox
