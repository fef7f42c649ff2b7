// Quillbox as a user installs it: `cmake --install` into a prefix of the
// test's own, the desktop's view of it read with the real desktop-file-utils
// and xdg-utils (XDG_DATA_HOME and XDG_DATA_DIRS point into the prefix), and
// the installed program (not the build tree's) started with a tray host: it
// finds its fonts from its own place, a quillbox: URL given to xdg-open
// brings its settings window up on Stats, and its login item names the
// installed program.

#include <systemd/sd-bus.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Processes/Process.hpp"
#include "QuillboxApp/MenuBar/StatusGlyphs.hpp"
#include "support/StatusNotifierWatcher.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "QuillboxDesktop.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::waitForText;

// The accessibility bus, read the way a screen reader does: from the
// registry's list of applications down each one's tree of elements.
class AccessibleTree {
public:
    explicit AccessibleTree(const std::string& sessionAddress) {
        sd_bus* session = test::statusnotifier::openBus(sessionAddress);
        if (!session) return;
        sd_bus_message* reply = nullptr;
        const char* address = nullptr;
        if (sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, &reply,
                               "") >= 0 &&
            sd_bus_message_read(reply, "s", &address) >= 0 && address)
            bus_ = test::statusnotifier::openBus(address);
        sd_bus_message_unref(reply);
        sd_bus_unref(session);
    }
    ~AccessibleTree() { sd_bus_unref(bus_); }
    AccessibleTree(const AccessibleTree&) = delete;
    AccessibleTree& operator=(const AccessibleTree&) = delete;

    using Element = std::pair<std::string, std::string>;  // bus name, object path

    // The first element below the registry with that name (and role, unless
    // it is 0), walked depth first (at most `limit` elements).
    std::optional<Element> find(std::uint32_t role, const std::string& name, int limit = 4000) {
        if (!bus_) return std::nullopt;
        std::vector<Element> pending = children({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"});
        for (visited_ = 0; !pending.empty() && visited_ < limit; ++visited_) {
            const Element element = pending.back();
            pending.pop_back();
            if (nameOf(element) == name && (role == 0 || roleOf(element) == role)) return element;
            for (auto& child : children(element)) pending.push_back(std::move(child));
        }
        return std::nullopt;
    }
    // How many elements the last find looked at.
    int visited() const { return visited_; }

    // Runs the element's first action (a switch's "Toggle").
    bool doFirstAction(const Element& element) {
        sd_bus_message* reply = nullptr;
        int done = 0;
        const bool ran = call(element, "org.a11y.atspi.Action", "DoAction", &reply, "i", 0) &&
                         sd_bus_message_read(reply, "b", &done) >= 0;
        sd_bus_message_unref(reply);
        return ran && done;
    }

private:
    template <class... Arguments>
    bool call(const Element& element, const char* interface, const char* method, sd_bus_message** reply,
              const char* types, Arguments... arguments) {
        sd_bus_message* request = nullptr;
        if (sd_bus_message_new_method_call(bus_, &request, element.first.c_str(), element.second.c_str(), interface,
                                           method) < 0)
            return false;
        bool sent = sd_bus_message_append(request, types, arguments...) >= 0;
        sent = sent && sd_bus_call(bus_, request, 2'000'000, nullptr, reply) >= 0;
        sd_bus_message_unref(request);
        return sent;
    }
    bool call(const Element& element, const char* interface, const char* method, sd_bus_message** reply) {
        return call(element, interface, method, reply, "");
    }

    std::vector<Element> children(const Element& element) {
        std::vector<Element> found;
        sd_bus_message* reply = nullptr;
        if (call(element, "org.a11y.atspi.Accessible", "GetChildren", &reply) &&
            sd_bus_message_enter_container(reply, 'a', "(so)") >= 0) {
            const char* name = nullptr;
            const char* path = nullptr;
            while (sd_bus_message_read(reply, "(so)", &name, &path) > 0) found.emplace_back(name, path);
        }
        sd_bus_message_unref(reply);
        return found;
    }
    std::uint32_t roleOf(const Element& element) {
        sd_bus_message* reply = nullptr;
        std::uint32_t role = 0;
        if (!call(element, "org.a11y.atspi.Accessible", "GetRole", &reply) ||
            sd_bus_message_read(reply, "u", &role) < 0)
            role = 0;
        sd_bus_message_unref(reply);
        return role;
    }
    std::string nameOf(const Element& element) {
        sd_bus_message* reply = nullptr;
        const char* name = nullptr;
        std::string read;
        if (call(element, "org.freedesktop.DBus.Properties", "Get", &reply, "ss", "org.a11y.atspi.Accessible",
                 "Name") &&
            sd_bus_message_read(reply, "v", "s", &name) >= 0 && name)
            read = name;
        sd_bus_message_unref(reply);
        return read;
    }

    sd_bus* bus_ = nullptr;
    int visited_ = 0;
};

constexpr std::uint32_t atspiCheckBox = 7;

class DesktopInstalled : public test::QuillboxDesktop {
protected:
    // A desktop tool run to its end in the test's environment: its exit
    // status and what it wrote on both outputs.
    std::pair<int, std::string> run(const std::string& program, std::vector<std::string> arguments) const {
        ProcessEnvironment all = currentEnvironment();
        for (const auto& [name, value] : environment) all[name] = value;
        const auto executable = fs::path(program).is_absolute() ? std::optional<fs::path>(program)
                                                                 : findExecutable(program, all);
        if (!executable) return {-1, program + " is not installed"};
        ProcessRequest request;
        request.executable = *executable;
        request.arguments = std::move(arguments);
        request.environment = all;
        request.captureStandardError = true;
        request.timeout = 120s;
        const ProcessResult result = runProcess(request);
        return {result.exitCode.value_or(-1), result.standardOutput + result.standardError};
    }
};

TEST_F(DesktopInstalled, TheInstalledProgramIsTheDesktopsHandlerFindsItsResourcesAndNamesItselfAtLogin) {
    // The prefix, as a user install into ~/.local is laid out.
    const fs::path prefix = fs::weakly_canonical(desktop.bus->folder()) / "local";
    const auto installed = run(QB_CMAKE, {"--install", QB_BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(installed.first, 0) << installed.second;
    const fs::path share = prefix / "share";
    environment["XDG_DATA_HOME"] = share.string();
    environment["XDG_DATA_DIRS"] = share.string();
    environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    environment["XDG_CURRENT_DESKTOP"] = "";  // xdg-utils' own way, as on a plain X11 session
    const fs::path entry = share / "applications" / "quillbox.desktop";
    for (const fs::path& file : {prefix / "bin" / "quillbox", prefix / "bin" / "quillbox-fn-guard", entry,
                                 share / "icons/hicolor/scalable/apps/quillbox.svg",
                                 share / "icons/hicolor/48x48/apps/quillbox.png", share / "man/man1/quillbox.1.gz",
                                 share / "quillbox/resources/Pill/hifi/layout.json",
                                 share / "quillbox/resources/Sounds/Click/start.wav"})
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    // The tray's glyphs, as the named symbolic icons a panel finds in the theme.
    for (const char* glyph : statusGlyphNames) {
        const fs::path icon =
            share / "icons/hicolor/scalable/status" / ("quillbox-" + std::string(glyph) + "-symbolic.svg");
        EXPECT_TRUE(fs::is_regular_file(icon)) << icon;
    }
    EXPECT_FALSE(fs::exists(prefix / "bin" / "resources")) << "the resources live under share/";

    const auto validated = run("desktop-file-validate", {entry.string()});
    EXPECT_EQ(validated, std::make_pair(0, std::string())) << validated.second;
    const std::string entryText = test::readText(entry);
    EXPECT_NE(entryText.find("\nExec=" + (prefix / "bin/quillbox").string() + " %u\n"), std::string::npos)
        << entryText;
    ASSERT_EQ(run("update-desktop-database", {(share / "applications").string()}).first, 0);
    EXPECT_EQ(run("xdg-mime", {"query", "default", "x-scheme-handler/quillbox"}),
              std::make_pair(0, std::string("quillbox.desktop\n")));

    // The installed program, with a tray host and the accessibility bus.
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    const auto log = desktop.bus->folder() / "installed.log";
    test::ChildProcess quillbox({{(prefix / "bin/quillbox").string()}, environment, log});
    ASSERT_TRUE(waitForText(log, "hotkey source ", 60s)) << test::readText(log);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(quillbox.pid()) + "/exe"), prefix / "bin/quillbox");
    EXPECT_TRUE(watcher.waitForItem(10s)) << "no tray item\n" << test::readText(log);
    EXPECT_TRUE(waitForText(log, "fonts registered: ", 10s)) << test::readText(log);
    EXPECT_EQ(test::readText(log).find("fonts folder missing"), std::string::npos) << test::readText(log);

    // Another tool opens a quillbox: URL through the desktop.
    const auto opened = run("xdg-open", {"quillbox://open?page=stats"});
    EXPECT_EQ(opened.first, 0) << opened.second;
    EXPECT_TRUE(waitForText(log, "settings window shown at stats", 30s)) << test::readText(log);
    EXPECT_TRUE(test::eventually([&] { return shownWindowTitled("Quillbox Settings"); }, 15s));

    // "Launch at login", switched on in the general sheet as a user (or a
    // screen reader) does: the autostart entry starts the installed program.
    ASSERT_EQ(run("xdg-open", {"quillbox://open?page=general"}).first, 0);
    ASSERT_TRUE(waitForText(log, "settings window shown at general", 30s)) << test::readText(log);
    // The switch is on the sheet's "Desktop" page (its startup section).
    AccessibleTree tree(desktop.bus->address());
    std::optional<AccessibleTree::Element> found;
    const auto press = [&](std::uint32_t role, const std::string& name) {
        const bool pressed = test::eventually([&] { return (found = tree.find(role, name)).has_value(); }, 20s) &&
                             tree.doFirstAction(*found);
        EXPECT_TRUE(pressed) << "\"" << name << "\" not pressed over the accessibility bus (" << tree.visited()
                             << " elements seen)";
        return pressed;
    };
    ASSERT_TRUE(press(0, "Desktop"));
    ASSERT_TRUE(press(atspiCheckBox, "Launch at login"));
    const fs::path autostart = fs::path(environment.at("XDG_CONFIG_HOME")) / "autostart" / "quillbox.desktop";
    ASSERT_TRUE(test::eventually([&] { return fs::exists(autostart); }, 10s)) << test::readText(log);
    const std::string login = test::readText(autostart);
    EXPECT_NE(login.find("\nExec=\"" + (prefix / "bin/quillbox").string() + "\"\n"), std::string::npos) << login;

    ASSERT_EQ(::kill(quillbox.pid(), SIGTERM), 0);
    const auto exit = quillbox.wait(30s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
}

}  // namespace
}  // namespace quillbox
