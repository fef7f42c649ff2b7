#pragma once

// The paste self-test's launch: a Qt application of its own over the X11
// workspace, the AT-SPI accessibility bus, the X11 clipboard and keyboard,
// with the delivery-card stack as the application builds it.

#include <string>
#include <vector>

namespace quillbox {

// "--paste-selftest": the run; answers the process's exit status.
int runPasteSelfTestLaunch(const std::vector<std::string>& arguments);

// The internal switch that makes this program the self-test's target window.
inline constexpr const char* pasteSelfTestWindowSwitch = "--paste-selftest-window";

}  // namespace quillbox
