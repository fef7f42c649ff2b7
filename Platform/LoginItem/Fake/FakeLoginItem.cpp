/*
 * Each call is counted before a set failure can throw, so failed attempts are counted too and
 * leave the status alone.
 */
#include "Platform/LoginItem/Fake/FakeLoginItem.hpp"

#include <stdexcept>

namespace quillbox {

void FakeLoginItemService::registerItem() {
    ++registrations_;
    if (failure) throw std::runtime_error(*failure);
    status_ = afterRegistering;
}

void FakeLoginItemService::unregister() {
    ++unregistrations_;
    if (failure) throw std::runtime_error(*failure);
    status_ = LoginItemStatus::notRegistered;
}

}  // namespace quillbox
