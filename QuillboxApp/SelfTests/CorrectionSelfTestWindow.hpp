#pragma once

// The test window of the correction self-test (a SelfTestWindow): one
// editable, scrollable text view filling a 520 by 200 window titled
// "Quillbox correction self-test", whose bottom-left corner is 200 points
// from the left and 400 points above the bottom of the primary screen.
// Control and view: "editable". Its own commands:
//   set-text <text>                  sets the whole text ("\n" a line feed) → "ok"
//   insert <from> <length> <text>    replaces that range (UTF-16 units) as
//                                    typed text is inserted → "ok"
// A range outside the text, or numbers that are not numbers, are answered
// "error " and the reason.

#include <string>

#include "QuillboxApp/SelfTests/SelfTestWindow.hpp"

namespace quillbox {

// The internal launch switch that makes the program this window.
inline constexpr const char* correctionSelfTestWindowSwitch = "--correction-selftest-window";

class CorrectionSelfTestWindow final : public SelfTestWindow {
public:
    static constexpr const char* title = "Quillbox correction self-test";

    CorrectionSelfTestWindow();

private:
    std::optional<std::string> answer(const std::string& verb, const std::string& argument) override;
    QPlainTextEdit* view(const std::string& name) const override;
    std::string insert(const std::string& argument);

    QPlainTextEdit* text_;
};

// The correction test window's process (runSelfTestWindow).
int runCorrectionSelfTestWindow();

}  // namespace quillbox
