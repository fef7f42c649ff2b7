// The frontmost application as the X server shows it: the active window the
// window manager names (the test plays the window manager), its process, and
// its identity from its properties and the desktop entries.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "Platform/Workspace/X11/X11Workspace.hpp"
#include "Support/Paths/Paths.hpp"
#include "support/TempDir.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "support/Xvfb.hpp"

using namespace quillbox;

namespace {

class X11WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
        display = XOpenDisplay(xvfb.name().c_str());
        ASSERT_TRUE(display);
        Paths::setOverride(Paths::Base::data, data.path());
        std::filesystem::create_directories(data / "applications");
    }
    void TearDown() override {
        Paths::clearOverrides();
        if (display) XCloseDisplay(display);
    }

    // A mapped window of this process with the class hint and, when given,
    // a GTK application id; made active and focused as a window manager would.
    Window window(const char* instance, const char* wmClass, const char* gtkID = nullptr, long pid = getpid()) {
        Window made = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
        XClassHint hint{const_cast<char*>(instance), const_cast<char*>(wmClass)};
        XSetClassHint(display, made, &hint);
        XChangeProperty(display, made, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        if (gtkID) {
            XChangeProperty(display, made, XInternAtom(display, "_GTK_APPLICATION_ID", False),
                            XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(gtkID), static_cast<int>(std::strlen(gtkID)));
        }
        XMapWindow(display, made);
        XSync(display, False);
        activate(made);
        return made;
    }
    void activate(Window active, bool focus = true) {
        XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                        XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&active), 1);
        if (focus) XSetInputFocus(display, active, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    void entry(const std::string& id, const std::string& body) {
        std::ofstream(data / "applications" / (id + ".desktop")) << body;
    }

    test::Xvfb xvfb;
    test::TempDir data;
    Display* display = nullptr;
};

TEST_F(X11WorkspaceTest, TheActiveWindowGivesTheProcessAndItsIdentity) {
    X11Workspace workspace(xvfb.name());
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);  // no active window yet

    entry("org.example.Notes", "[Desktop Entry]\nName=Notes\nCategories=Office;\n");
    window("notes", "Notes", "org.example.Notes");
    EXPECT_EQ(workspace.frontmostApplication(),
              (RunningApplication{getpid(), "org.example.Notes", "Notes", false}));
    EXPECT_EQ(workspace.frontmostProcessID(), getpid());

    entry("weird-term", "[Desktop Entry]\nName=Weird Terminal\nStartupWMClass=WeirdTerm\n"
                        "Categories=System;TerminalEmulator;\n[Desktop Action new]\nName=Other\n");
    window("weirdterm", "WeirdTerm");
    EXPECT_EQ(workspace.frontmostApplication(), (RunningApplication{getpid(), "weird-term", "Weird Terminal", true}));

    window("google-chrome", "Google-chrome");  // no entry: the class, translated
    EXPECT_EQ(workspace.frontmostApplication()->bundleID, "com.google.Chrome");
    EXPECT_EQ(workspace.frontmostApplication()->localizedName, "Google-chrome");
}

TEST_F(X11WorkspaceTest, AnActiveWindowWithoutTheFocusOrAProcessGivesNothing) {
    X11Workspace workspace(xvfb.name());
    Window first = window("one", "One");
    ASSERT_EQ(workspace.frontmostProcessID(), getpid());
    Window second = window("two", "Two", nullptr, 0);  // no valid pid
    EXPECT_EQ(workspace.frontmostProcessID(), std::nullopt);
    activate(first, false);  // the manager names it, but the focus is elsewhere
    EXPECT_EQ(workspace.frontmostProcessID(), std::nullopt);
    XDestroyWindow(display, second);
    activate(first);
    EXPECT_EQ(workspace.frontmostProcessID(), getpid());
}

// While a panel or its menu holds the focus, the working window is the
// application window the focus left: the active one when it is an
// application's, else the top-most application window of another process.
TEST_F(X11WorkspaceTest, ThePanelsFocusLeavesTheWorkingWindowWithTheApplication) {
    X11Workspace workspace(xvfb.name());
    EXPECT_EQ(workspace.workingWindow(), std::nullopt);
    const Window notes = window("notes", "Notes", nullptr, 4242);
    EXPECT_EQ(workspace.workingWindow(), (ApplicationWindow{notes, 4242}));

    const Window panel = window("xfce4-panel", "Xfce4-panel", nullptr, 4343);
    const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    const Window own = window("quillbox", "Quillbox");
    auto stack = [&](std::vector<Window> windows) {
        std::vector<long> ids(windows.begin(), windows.end());
        XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False),
                        XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(ids.data()),
                        static_cast<int>(ids.size()));
        XSync(display, False);
    };
    // The panel became the active window: the top-most application window
    // below it that is not ours.
    stack({notes, own, panel});
    activate(panel);
    EXPECT_EQ(workspace.workingWindow(), (ApplicationWindow{notes, 4242}));
    EXPECT_EQ(workspace.runningApplication(4242)->localizedName, "Notes");
    EXPECT_EQ(workspace.runningApplication(5555), std::nullopt);

    // A menu the manager does not manage took the focus from the active window.
    XSetWindowAttributes popup{};
    popup.override_redirect = True;
    const Window menu = XCreateWindow(display, DefaultRootWindow(display), 10, 10, 40, 40, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWOverrideRedirect, &popup);
    XMapWindow(display, menu);
    XSync(display, False);
    activate(own, false);
    XSetInputFocus(display, menu, RevertToParent, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(workspace.workingWindow(), (ApplicationWindow{own, getpid()})) << "the active window the focus left";
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
}

}  // namespace
