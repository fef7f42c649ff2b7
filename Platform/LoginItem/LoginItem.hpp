#pragma once

// Starting Quillbox when the user logs in. The desktop's side is a
// LoginItemService (the XDG autostart entry on Linux, a fake in tests); the
// settings hold one LoginItem, show its status and toggle it when the user
// flips the switch. Main thread only; every call is synchronous.

#include <memory>
#include <string_view>

namespace quillbox {

// What the desktop reports for the application's login item.
enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// The desktop's login items. register and unregister throw an exception whose
// what() says why they failed.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    virtual LoginItemStatus status() const = 0;
    virtual void registerItem() = 0;
    virtual void unregister() = 0;
    // Shows the user where login items are approved.
    virtual void openSettings() = 0;
};

class LoginItem {
public:
    explicit LoginItem(std::shared_ptr<LoginItemService> service);

    // The service's status, read anew at each call.
    LoginItemStatus status() const;

    // By the status: not registered or not found registers the item and,
    // when it then requires approval, opens where the user approves it;
    // requires approval only opens that place; enabled unregisters. A
    // failure is logged ("login item register failed: ...") and reported no
    // other way: the status read afterwards shows what the desktop holds.
    void toggle();

private:
    template <class Operation>
    void perform(std::string_view name, Operation operation);

    std::shared_ptr<LoginItemService> service_;
};

}  // namespace quillbox
