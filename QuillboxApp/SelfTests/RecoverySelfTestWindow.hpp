#pragma once

// The test window of the recovery self-test (a SelfTestWindow): a 520 by 200
// window titled "Quillbox recovery self-test" whose bottom-left corner is 200
// points from the left and 300 points above the bottom of the primary
// screen, holding one editable text view (15-pixel text, "Start: " at
// first) 10 points inside its edges. Control and view: "editable". After
// every change of the text, and once at the start, it writes
// "report <text>" (line feeds as "\n") on its own. Its own commands:
//   set-text <text>   sets the whole text → "ok"
//   raise             raises and activates the window → "ok"
//   close             closes the window → "ok"

#include <string>

#include "QuillboxApp/SelfTests/SelfTestWindow.hpp"

namespace quillbox {

// The internal launch switch that makes the program this window.
inline constexpr const char* recoverySelfTestWindowSwitch = "--recovery-selftest-window";

class RecoverySelfTestWindow final : public SelfTestWindow {
public:
    static constexpr const char* title = "Quillbox recovery self-test";
    static constexpr const char* startText = "Start: ";

    RecoverySelfTestWindow();

private:
    std::optional<std::string> answer(const std::string& verb, const std::string& argument) override;
    QPlainTextEdit* view(const std::string& name) const override;
    void report() const;

    QPlainTextEdit* text_;
};

// The recovery test window's process (runSelfTestWindow).
int runRecoverySelfTestWindow();

}  // namespace quillbox
