#pragma once

#include <optional>
#include <string>

#include "Platform/LoginItem/LoginItem.hpp"

namespace quillbox {

// A login item service whose status a test sets. Registering makes the
// status `afterRegistering` (enabled unless the test asks for approval),
// unregistering makes it not registered; either throws instead, changing
// nothing, while `failure` holds a text. Every call is counted.
class FakeLoginItemService final : public LoginItemService {
public:
    explicit FakeLoginItemService(LoginItemStatus status = LoginItemStatus::notRegistered) : status_(status) {}

    LoginItemStatus status() const override { return status_; }
    void registerItem() override;
    void unregister() override;
    void openSettings() override { ++settingsOpened_; }

    void setStatus(LoginItemStatus status) { status_ = status; }
    LoginItemStatus afterRegistering = LoginItemStatus::enabled;
    std::optional<std::string> failure;

    int registrations() const { return registrations_; }
    int unregistrations() const { return unregistrations_; }
    int settingsOpened() const { return settingsOpened_; }

private:
    LoginItemStatus status_;
    int registrations_ = 0;
    int unregistrations_ = 0;
    int settingsOpened_ = 0;
};

}  // namespace quillbox
