#pragma once

#include "Platform/LoginItem/LoginItem.hpp"

namespace quillbox {

// A login item whose status a test sets. toggle() follows the contract:
// not registered or not found becomes `afterRegistering` (enabled unless
// the test asks for approval), requires approval stays, enabled becomes not
// registered.
class FakeLoginItem final : public LoginItem {
public:
    explicit FakeLoginItem(LoginItemStatus status = LoginItemStatus::notRegistered) : status_(status) {}

    LoginItemStatus status() const override;
    void toggle() override;

    void setStatus(LoginItemStatus status) { status_ = status; }
    LoginItemStatus afterRegistering = LoginItemStatus::enabled;
    int toggleCount() const { return toggles_; }

private:
    LoginItemStatus status_;
    int toggles_ = 0;
};

}  // namespace quillbox
