/*
 * Picks the action that a flip of the switch means from the service's current status and runs it,
 * turning exceptions from registering or unregistering into a log line. No status is cached here.
 */
#include "Platform/LoginItem/LoginItem.hpp"

#include <exception>
#include <utility>

#include "Support/Log/Log.hpp"

namespace quillbox {

LoginItem::LoginItem(std::shared_ptr<LoginItemService> service) : service_(std::move(service)) {}

LoginItemStatus LoginItem::status() const { return service_->status(); }

template <class Operation>
void LoginItem::perform(std::string_view name, Operation operation) {
    try {
        operation();
    } catch (const std::exception& error) {
        Log::category("app")->error("login item {} failed: {}", name, error.what());
    }
}

void LoginItem::toggle() {
    switch (service_->status()) {
        case LoginItemStatus::notRegistered:
        case LoginItemStatus::notFound:
            perform("register", [this] { service_->registerItem(); });
            // perform() swallows a failure, so the status is read again instead of assuming that
            // registering worked.
            if (service_->status() == LoginItemStatus::requiresApproval) service_->openSettings();
            break;
        case LoginItemStatus::requiresApproval: service_->openSettings(); break;
        case LoginItemStatus::enabled: perform("unregister", [this] { service_->unregister(); }); break;
    }
}

}  // namespace quillbox
