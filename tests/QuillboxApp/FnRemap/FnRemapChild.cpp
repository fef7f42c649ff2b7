// Plays the application in the Fn remap's process tests:
//   quillbox_test_fn_remap_child <guard> <stand-in> run     restore a stale
//       remap, start the coordinator (remap, signal handlers, guard), print
//       "ready <guard pid>", then serve the main loop until a signal ends it;
//   quillbox_test_fn_remap_child <guard> <stand-in> launch  restore a stale
//       remap and print the outcome;
//   quillbox_test_fn_remap_child <guard> <stand-in> killed-at-write  start the
//       coordinator as "run" does, and die by SIGKILL the moment the key map
//       has changed, before anything else happens.
// <stand-in> is the X key code that plays Fn. Preferences live where
// XDG_CONFIG_HOME points, the key mapping on the X server of DISPLAY (its lock
// where XDG_RUNTIME_DIR points).

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"
#include "Support/Preferences/FilePreferences.hpp"
#include "QuillboxApp/FnRemap/FnRemapCoordinator.hpp"

using namespace quillbox;

namespace {

// The X server's key mapping, whose first change that writes an entry is the
// last thing this process does.
class KilledAtWrite final : public KeyMappingProperty {
public:
    explicit KilledAtWrite(std::shared_ptr<KeyMappingProperty> inner) : inner_(std::move(inner)) {}
    std::optional<Json> copy() override { return inner_->copy(); }
    bool set(const Json& value) override {
        const bool stored = inner_->set(value);
        if (stored && !value.empty()) ::raise(SIGKILL);
        return stored;
    }
    KeyMappingLock lock() override { return inner_->lock(); }
    std::optional<std::string> handOver() const override { return inner_->handOver(); }

private:
    std::shared_ptr<KeyMappingProperty> inner_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::string mode = argv[3];
    FilePreferences preferences;
    X11KeyMappingProperty::Configuration keyboard;
    keyboard.fnStandIn = static_cast<std::uint8_t>(std::stoi(argv[2]));
    keyboard.ownEntry = X11KeyMappingRecord::Entry{FnRemapMapping::fnSource, FnRemapMapping::fnDestination};
    std::shared_ptr<KeyMappingProperty> property = std::make_shared<X11KeyMappingProperty>(keyboard);
    if (mode == "killed-at-write") property = std::make_shared<KilledAtWrite>(property);
    FnRemap remap(preferences, std::make_shared<HIDKeyMappingStore>(property));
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
