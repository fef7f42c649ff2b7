#pragma once

// Global hot keys on an X server: key grabs on the root window over an X
// connection of their own, which a thread of its own reads; presses are
// handed to `deliverOn`.

#include <memory>
#include <string>

#include "Platform/GlobalHotKeys/GlobalHotKeys.hpp"
#include "Support/Async/Executor.hpp"

namespace quillbox {

class X11GlobalHotKeys final : public GlobalHotKeys {
public:
    // Opens the display (empty: $DISPLAY); without one every grab answers
    // `unavailable`. `deliverOn` must outlive the object.
    explicit X11GlobalHotKeys(Executor& deliverOn, const std::string& display = {});
    ~X11GlobalHotKeys() override;
    X11GlobalHotKeys(const X11GlobalHotKeys&) = delete;
    X11GlobalHotKeys& operator=(const X11GlobalHotKeys&) = delete;

    bool isOpen() const;

    int grab(std::uint32_t id, std::uint32_t keySymbol, std::uint32_t modifiers) override;
    void ungrab(std::uint32_t id) override;
    void setHandler(std::function<void(std::uint32_t id)> handler) override;

private:
    struct Connection;
    std::shared_ptr<Connection> connection_;
};

}  // namespace quillbox
