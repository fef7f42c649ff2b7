#include "Platform/LoginItem/Fake/FakeLoginItem.hpp"

namespace quillbox {

LoginItemStatus FakeLoginItem::status() const { return status_; }

void FakeLoginItem::toggle() {
    ++toggles_;
    switch (status_) {
        case LoginItemStatus::notRegistered:
        case LoginItemStatus::notFound:
            status_ = afterRegistering;
            break;
        case LoginItemStatus::requiresApproval: break;
        case LoginItemStatus::enabled: status_ = LoginItemStatus::notRegistered; break;
    }
}

}  // namespace quillbox
