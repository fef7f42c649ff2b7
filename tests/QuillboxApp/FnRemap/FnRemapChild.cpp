// Plays the application in the Fn remap's process tests:
//   quillbox_test_fn_remap_child <guard> <stand-in> run     restore a stale
//       remap, start the coordinator (remap, signal handlers, guard), print
//       "ready <guard pid>", then serve the main loop until a signal ends it;
//   quillbox_test_fn_remap_child <guard> <stand-in> launch  restore a stale
//       remap and print the outcome.
// <stand-in> is the X key code that plays Fn. Preferences live where
// XDG_CONFIG_HOME points, the key mapping on the X server of DISPLAY (its lock
// where XDG_RUNTIME_DIR points).

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"
#include "Support/Preferences/FilePreferences.hpp"
#include "QuillboxApp/FnRemap/FnRemapCoordinator.hpp"

using namespace quillbox;

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::string mode = argv[3];
    FilePreferences preferences;
    X11KeyMappingProperty::Configuration keyboard;
    keyboard.fnStandIn = static_cast<std::uint8_t>(std::stoi(argv[2]));
    keyboard.ownEntry = X11KeyMappingRecord::Entry{FnRemapMapping::fnSource, FnRemapMapping::fnDestination};
    FnRemap remap(preferences, std::make_shared<HIDKeyMappingStore>(std::make_shared<X11KeyMappingProperty>(keyboard)));
    FnRemap::Outcome stale = remap.restoreIfStale();
    if (mode == "launch") {
        std::ostringstream text;
        text << stale;
        std::cout << text.str() << std::endl;
        return 0;
    }
    auto launcher = std::make_shared<FnGuardLauncher>(std::filesystem::path(argv[1]));
    FnRemapCoordinator coordinator(remap, preferences, launcher);
    coordinator.start();
    remap.installSignalHandlers();  // a second time: still one handler
    std::cout << "ready " << (launcher->pid() ? std::to_string(*launcher->pid()) : "none") << std::endl;
    for (;;) {
        pollfd entry{TerminationSignals::descriptor(), POLLIN, 0};
        if (::poll(&entry, 1, -1) < 0 && errno != EINTR) return 3;
        TerminationSignals::dispatch();
    }
}
