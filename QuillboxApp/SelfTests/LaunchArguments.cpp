#include "QuillboxApp/SelfTests/LaunchArguments.hpp"

#include <algorithm>

namespace quillbox {

std::optional<std::string> argumentValue(std::string_view flag, const std::vector<std::string>& arguments) {
    const auto found = std::find(arguments.begin(), arguments.end(), flag);
    if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
    return *std::next(found);
}

bool hasArgument(std::string_view flag, const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

std::optional<std::string_view> replacingLaunchSwitch(const std::vector<std::string>& arguments) {
    for (const std::string_view flag : replacingLaunchSwitches) {
        if (hasArgument(flag, arguments)) return flag;
    }
    return std::nullopt;
}

}  // namespace quillbox
