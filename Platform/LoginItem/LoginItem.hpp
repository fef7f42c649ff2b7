#pragma once

// Starting Quillbox when the user logs in. The application shell builds the
// desktop's backend (an XDG autostart entry); the settings read its status
// and toggle it. Main thread only.

namespace quillbox {

// What the desktop reports for the application's login item.
enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual LoginItemStatus status() const = 0;
    // By the status: not registered or not found registers the item (and,
    // when it then requires approval, opens where the user approves it);
    // requires approval opens that place; enabled unregisters. A failure is
    // logged by the backend and reported no other way.
    virtual void toggle() = 0;
};

}  // namespace quillbox
