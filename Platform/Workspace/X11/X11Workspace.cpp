/*
 * Answers which application and window the user is in by querying an X server, and asks the window
 * manager to activate a window. The public methods take the mutex, get the Connection, which is
 * opened when first needed, and combine its small property readers: a window leads to a process
 * id, and applicationOf() turns the two into an identity and a name. The mutex guards that one
 * connection, so connection() and applicationOf() rely on a caller that holds it. A query that
 * fails comes out as an empty property or no window, and the answer is then none, 0 or false.
 */
#include "Platform/Workspace/X11/X11Workspace.hpp"

#include <thread>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Platform/DisplayConnection/X11DisplayLoss.hpp"
#include "Platform/DisplayConnection/X11Errors.hpp"
#include "Support/Files/Files.hpp"

namespace quillbox {

namespace {

// The last fallback for an identity and a name. The kernel ends the comm file with a newline,
// which is taken off; a read that throws UserFileError gives an empty string, which
// applicationOf() treats as no name known.
std::string commandName(std::int32_t pid) {
    try {
        std::string comm = readUserFile("/proc/" + std::to_string(pid) + "/comm", 64);
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        return comm;
    } catch (const UserFileError&) {
        return {};
    }
}

}  // namespace

// The open display and the atoms the queries need, interned once so that later calls need no round
// trip for the names. It owns the display and closes it when destroyed. Nothing in here locks.
struct X11Workspace::Connection {
    Display* display = nullptr;
    Atom activeWindow, wmPid, gtkApplicationID, kdeDesktopFile, utf8String, clientList, clientListStacking, windowType;
    std::vector<Atom> notApplicationTypes;

    explicit Connection(Display* opened) : display(opened) {
        // False has the server create an atom that does not exist yet, so the names can be used
        // even before any other client has mentioned them.
        activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        wmPid = XInternAtom(display, "_NET_WM_PID", False);
        gtkApplicationID = XInternAtom(display, "_GTK_APPLICATION_ID", False);
        kdeDesktopFile = XInternAtom(display, "_KDE_NET_WM_DESKTOP_FILE", False);
        utf8String = XInternAtom(display, "UTF8_STRING", False);
        clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
        clientListStacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
        windowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
        for (const char* type : {"_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_MENU",
                                 "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                                 "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                                 "_NET_WM_WINDOW_TYPE_TOOLTIP"})
            notApplicationTypes.push_back(XInternAtom(display, type, False));
    }
    ~Connection() { XCloseDisplay(display); }

    // Gives the raw bytes of at most 4096 units of 32 bits. A property that is absent, or has
    // another type or format than asked for, comes back empty.
    std::vector<unsigned char> property(Window window, Atom name, Atom type, int format) {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned char> bytes;
        if (XGetWindowProperty(display, window, name, 0, 4096, False, type, &actualType, &actualFormat, &count,
                               &after, &data) == Success &&
            data && actualFormat == format && (type == AnyPropertyType || actualType == type)) {
            // Xlib hands out format 32 items as C longs, not as 4-byte values: on 64-bit Linux
            // three windows take 3 * 8 = 24 bytes.
            const std::size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
            bytes.assign(data, data + count * unit);
        }
        // Data can be allocated even where the type or format did not match, so it is freed
        // outside the test above.
        if (data) XFree(data);
        return bytes;
    }

    std::optional<unsigned long> cardinal(Window window, Atom name, Atom type) {
        auto bytes = property(window, name, type, 32);
        // Fewer bytes than one long means there is no first item to copy; only that first item is
        // used.
        if (bytes.size() < sizeof(long)) return std::nullopt;
        unsigned long value = 0;
        std::memcpy(&value, bytes.data(), sizeof(long));
        return value;
    }

    // Only a property of type UTF8_STRING counts; one stored under another type reads as empty.
    std::string text(Window window, Atom name) {
        auto bytes = property(window, name, utf8String, 8);
        return {bytes.begin(), bytes.end()};
    }

    // The active window, when the input focus is in it.
    std::optional<Window> focusedActiveWindow() {
        auto active = cardinal(DefaultRootWindow(display), activeWindow, XA_WINDOW);
        if (!active || *active == None) return std::nullopt;
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // Toolkits often put the focus on a child of their top-level window, so this climbs from
        // the focus through its parents until it meets the active window. With focus 0x30 inside
        // 0x20 inside active 0x10, the third turn returns 0x10. None and PointerRoot are special
        // values, not windows to query, and the depth limit bounds the round trips.
        for (int depth = 0; focus != None && focus != PointerRoot && depth < 64; ++depth) {
            if (focus == *active) return focus;
            Window root = None, parent = None, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, focus, &root, &parent, &children, &count)) break;
            if (children) XFree(children);
            // A child of the root tops its tree, and it was compared above already, so the focus
            // lies outside the active window.
            if (parent == root) break;
            focus = parent;
        }
        return std::nullopt;
    }

    // The windows of a client list of the root window, bottom first.
    std::vector<unsigned long> clients(Atom list) {
        const auto bytes = property(DefaultRootWindow(display), list, XA_WINDOW, 32);
        // 4096 is also the most items property() can deliver in format 32, one unit for each.
        std::vector<unsigned long> windows(std::min<std::size_t>(bytes.size() / sizeof(long), 4096));
        if (!windows.empty()) std::memcpy(windows.data(), bytes.data(), windows.size() * sizeof(long));
        return windows;
    }

    // The top-most client window of the process in the window manager's
    // stacking order (its plain client list when it keeps no stacking one).
    std::optional<Window> topClientOf(std::int32_t pid) {
        for (Atom list : {clientListStacking, clientList}) {
            const std::vector<unsigned long> windows = clients(list);
            for (auto window = windows.rbegin(); window != windows.rend(); ++window)
                if (*window != None && pidOf(*window) == pid) return *window;
            // The plain list is consulted only when the stacking list is empty or absent. A
            // stacking list without the process is a final answer.
            if (!windows.empty()) return std::nullopt;
        }
        return std::nullopt;
    }

    // Whether a window is an application's own: a shown one the window
    // manager manages that is not a dock, a panel's menu, the desktop or a
    // notice.
    bool isApplicationWindow(Window window) {
        XWindowAttributes attributes;
        // Windows with override_redirect bypass the window manager, as pop-up menus do. IsViewable
        // needs the window and its ancestors mapped, so a window that is unmapped while minimised
        // does not count. The call fails for a window that is already gone.
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.override_redirect ||
            attributes.map_state != IsViewable)
            return false;
        const auto types = property(window, windowType, XA_ATOM, 32);
        // A window may list several types, and one excluded type is enough to refuse it. Without
        // the property the loop does not run and the window counts as an application's.
        for (std::size_t at = 0; at + sizeof(long) <= types.size(); at += sizeof(long)) {
            unsigned long type = 0;
            std::memcpy(&type, types.data() + at, sizeof(long));
            if (std::find(notApplicationTypes.begin(), notApplicationTypes.end(), type) != notApplicationTypes.end())
                return false;
        }
        return true;
    }

    std::optional<std::int32_t> pidOf(Window window) {
        auto pid = cardinal(window, wmPid, XA_CARDINAL);
        // The client sets this property itself, so its range is checked before the cast: 0 is no
        // process, and 0x80000000 would turn negative in an int32_t.
        if (!pid || *pid < 1 || *pid > 0x7fffffff) return std::nullopt;
        return static_cast<std::int32_t>(*pid);
    }
};

X11Workspace::X11Workspace(std::string display) : displayName_(std::move(display)) {}
// Defined here because the unique_ptr needs the complete Connection type to destroy it; the header
// only declares it.
X11Workspace::~X11Workspace() = default;

X11Workspace::Connection* X11Workspace::connection() {
    if (!connection_) {
        // Called before the display is opened: Xlib's default error handler ends the process, and
        // a window of another client can vanish between two queries.
        keepXErrorsNonFatal();
        Display* display = X11DisplayLoss::open(displayName_);
        // connection_ stays null after a failed open, so the next call tries again.
        if (!display) return nullptr;
        connection_ = std::make_unique<Connection>(display);
    }
    return connection_.get();
}

std::optional<std::int32_t> X11Workspace::frontmostProcessID() {
    std::lock_guard lock(mutex_);
    Connection* x = connection();
    if (!x) return std::nullopt;
    auto window = x->focusedActiveWindow();
    // A window without a usable process id gives none, just like no focused window.
    return window ? x->pidOf(*window) : std::nullopt;
}

std::uint64_t X11Workspace::focusedWindow() {
    std::lock_guard lock(mutex_);
    Connection* x = connection();
    if (!x) return 0;
    return x->focusedActiveWindow().value_or(None);
}

bool X11Workspace::activate(std::uint64_t window, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    {
        // The lock covers only the sending. focusedWindow() below takes the same non-recursive
        // mutex, so holding it through the wait would deadlock, and other threads would be kept
        // out for the whole time.
        std::lock_guard lock(mutex_);
        Connection* x = connection();
        if (!x || window == None) return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<Window>(window);
        event.xclient.message_type = x->activeWindow;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // a request on the user's behalf, as a pager sends
        event.xclient.data.l[1] = CurrentTime;
        // Window managers select these two masks on the root window, which is how the request
        // reaches them rather than the target window.
        XSendEvent(x->display, DefaultRootWindow(x->display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        // Xlib buffers requests; the flush sends this one before the wait begins.
        XFlush(x->display);
    }
    while (true) {
        // The focus is tested before the deadline, so even a wait of zero gets one look. The sleep
        // between looks can overrun the deadline by about 10 ms.
        if (focusedWindow() == window) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    std::lock_guard lock(mutex_);
    Connection* x = connection();
    if (!x) return std::nullopt;
    auto window = x->focusedActiveWindow();
    if (!window) return std::nullopt;
    auto pid = x->pidOf(*window);
    if (!pid) return std::nullopt;
    return applicationOf(*window, *pid);
}

std::optional<RunningApplication> X11Workspace::runningApplication(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    Connection* x = connection();
    if (!x || pid < 1) return std::nullopt;
    // The process need not be active: its top-most listed window stands for it and supplies the
    // properties.
    const auto window = x->topClientOf(pid);
    if (!window) return std::nullopt;
    return applicationOf(*window, pid);
}

std::optional<ApplicationWindow> X11Workspace::workingWindow() {
    std::lock_guard lock(mutex_);
    Connection* x = connection();
    if (!x) return std::nullopt;
    // Gives the window with its process only if it passes isApplicationWindow() and has a usable
    // process id; otherwise the search moves on to the next candidate.
    auto applicationWindow = [x](unsigned long window) -> std::optional<ApplicationWindow> {
        if (window == None || !x->isApplicationWindow(window)) return std::nullopt;
        const auto pid = x->pidOf(window);
        if (!pid) return std::nullopt;
        return ApplicationWindow{window, *pid};
    };
    if (const auto focused = x->focusedActiveWindow())
        if (auto working = applicationWindow(*focused)) return working;
    // The active window counts here even without the focus. If a panel takes the focus while an
    // editor stays active, the first step finds nothing and this one returns the editor.
    if (const auto active = x->cardinal(DefaultRootWindow(x->display), x->activeWindow, XA_WINDOW))
        if (auto left = applicationWindow(*active)) return left;
    // Ours are passed over: they hold nothing of the user's to read.
    const std::vector<unsigned long> stacked = x->clients(x->clientListStacking);
    // The list runs bottom first, so it is walked backwards to meet the top-most window first.
    for (auto window = stacked.rbegin(); window != stacked.rend(); ++window)
        if (auto top = applicationWindow(*window); top && top->pid != ::getpid()) return top;
    return std::nullopt;
}

RunningApplication X11Workspace::applicationOf(unsigned long window, std::int32_t pid) {
    Connection* x = connection_.get();
    RunningApplication application;
    application.pid = pid;
    std::optional<DesktopEntries::Entry> entry;
    std::string linuxID;
    // The GTK id comes before the KDE one, and the first that is not empty wins. It is kept as the
    // identity even when no desktop entry matches it, and the class lookup below is then skipped.
    for (Atom named : {x->gtkApplicationID, x->kdeDesktopFile}) {
        std::string id = x->text(window, named);
        // Takes off the 8 characters of the suffix: "org.kde.kate.desktop" becomes "org.kde.kate".
        if (id.ends_with(".desktop")) id.resize(id.size() - 8);
        if (id.empty()) continue;
        linuxID = id;
        entry = entries_.byID(id);
        break;
    }
    XClassHint hint{};
    std::string instance, wmClass;
    if (XGetClassHint(x->display, window, &hint)) {
        if (hint.res_name) instance = hint.res_name;
        if (hint.res_class) wmClass = hint.res_class;
        // XGetClassHint allocates both strings, so they are copied first and then freed one by
        // one.
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    if (linuxID.empty() && !wmClass.empty()) {
        entry = entries_.byClass(instance, wmClass);
        // A matching entry gives its own id, so the window gets the same identity as one that
        // announces that id in a property.
        linuxID = entry ? entry->id : wmClass;
    }
    const std::string comm = commandName(pid);
    if (linuxID.empty()) linuxID = comm;
    if (!linuxID.empty()) application.bundleID = applicationIdentity(linuxID);
    // The shown name is chosen separately from the identity: the entry's name, then the class,
    // then the command name. It stays unset when all three are empty.
    if (entry && !entry->name.empty()) application.localizedName = entry->name;
    else if (!wmClass.empty()) application.localizedName = wmClass;
    else if (!comm.empty()) application.localizedName = comm;
    application.isTerminalEmulator = entry && entry->terminal;
    return application;
}

}  // namespace quillbox
