#pragma once

// Accessibility on Linux: our own AT-SPI client over D-Bus (sd-bus), with a
// connection and a thread of its own and a timeout on every call.
//
// The focused element is the last one that reported gaining the focus
// (`object:state-changed:focused`), when it still has it and belongs to the
// process of the active window; else the first focused element found in a
// bounded walk down from that process's active window. An application's own
// focused element (its "AXFocusedUIElement") is the one found that way, else
// the one that last gained its focus, while still shown: a field keeps being
// the application's while a panel or a menu holds the focus. The field that
// had the focus when the client connected counts as one that gained it.
//
// Roles are given in the delivery's words ("AXTextField", "AXTextArea", ...),
// offsets and lengths in UTF-16 units (AT-SPI counts code points; Qt's bridge
// gives its own UTF-16 offsets, so an application whose toolkit is Qt is read
// so). Elements of our own process are never asked anything: our toolkit
// answers on the main thread, which would be waiting for the answer.
//
// A bus that ends (its daemon killed, the launcher restarted) is noticed as
// soon as its connection reads the end: the connection is dropped with every
// name, process and focus learnt over it, the loss is told, and the next
// request for access asks the launcher (org.a11y.Bus) for a bus again. The
// processes learnt on a bus that ended stay known as on an earlier bus.

#include <memory>
#include <string>
#include <string_view>

#include "Platform/Accessibility/Accessibility.hpp"

namespace quillbox {

class Workspace;

class AtspiAccessibility final : public Accessibility {
public:
    // Connects on first use through the session bus at `sessionBus` (empty:
    // the one of the environment), and switches accessibility on there so
    // that toolkits expose their windows.
    explicit AtspiAccessibility(Workspace& workspace, std::string sessionBus = {});
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    bool isTrusted() override;
    // Sets the bus's IsEnabled (and, on the environment's own session, the
    // GSettings key org.gnome.desktop.interface toolkit-accessibility where
    // it exists), then asks again every 0.1 s until the registry answers or
    // `wait` has passed.
    AccessibilityTrust requestAccess(std::chrono::milliseconds wait) override;
    // Told from the client's thread as soon as it reads the end of the bus.
    Observation observeLoss(Executor& executor, std::function<void()> lost) override;
    std::optional<AccessibleElement> elementAttribute(const AccessibleElement& element, std::string_view name,
                                                      AccessibilityTimeout timeout) override;
    std::optional<std::string> stringAttribute(const AccessibleElement& element, std::string_view name,
                                               AccessibilityTimeout timeout) override;
    std::optional<bool> boolAttribute(const AccessibleElement& element, std::string_view name,
                                      AccessibilityTimeout timeout) override;
    std::optional<std::int64_t> integerAttribute(const AccessibleElement& element, std::string_view name,
                                                 AccessibilityTimeout timeout) override;
    std::optional<AccessibleTextRange> rangeAttribute(const AccessibleElement& element, std::string_view name,
                                                      AccessibilityTimeout timeout) override;
    std::optional<bool> isAttributeSettable(const AccessibleElement& element, std::string_view name,
                                            AccessibilityTimeout timeout) override;
    std::optional<std::string> stringForRange(const AccessibleElement& element, AccessibleTextRange range,
                                              AccessibilityTimeout timeout) override;
    std::optional<std::int32_t> ownerPID(const AccessibleElement& element, AccessibilityTimeout timeout) override;
    // One of the bus's connections belongs to the process.
    bool isConnected(std::int32_t pid, AccessibilityTimeout timeout) override;
    // One of the processes learnt on an earlier bus (the owners of the
    // elements read there, and every connection isConnected listed there).
    bool wasConnectedEarlier(std::int32_t pid) override;
    bool replaceText(const AccessibleElement& element, AccessibleTextRange range, std::string_view text,
                     AccessibilityTimeout timeout) override;

    // The delivery's word for an AT-SPI role (push button -> "AXButton"); a
    // text role is "AXTextArea" when multi-line, else "AXTextField".
    static std::string roleFor(std::uint32_t atspiRole, bool multiLine);

    // The desktop's session ends, and the workspace with it: work that still
    // holds this layer (a request for access on the thread pool at a quit)
    // never asks the workspace again, and a request for access ends at once,
    // not granted. Waits for a question to the workspace in progress.
    void endSession();
    static constexpr std::string_view sessionEndedReason = "the desktop session ended";

    struct Client;

private:
    // Once a bus is connected, the field focused in the active application
    // before it, kept as if its focus event had come: a field focused before
    // Quillbox started stays known when a panel's menu takes the focus.
    void rememberFocusBeforeConnecting();

    std::unique_ptr<Client> client_;
};

}  // namespace quillbox
