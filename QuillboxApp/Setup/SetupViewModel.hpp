#pragma once

// What the setup window shows for the live readiness: the step, its dots,
// the card's title, message, control and caption or note, the leave button
// and the progress line with the colour of each run. Plain C++: the widgets
// only draw a SetupScreen and forward the clicks to the command it names.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Settings/SetupModel.hpp"

namespace quillbox {

// What a control of the window runs: one of the callbacks of SetupActions.
enum class SetupCommand { microphone, accessibility, retrySpeech, inputSettings, chooseShortcut, done };

// The palette role of a run of the progress line.
enum class SetupInk { ink, setupText, rule };

// The control under the card's message.
struct SetupControl {
    enum class Kind { none, button, spinner };
    Kind kind = Kind::none;
    // A button's title, identifier and command.
    std::string title;
    std::string identifier;
    SetupCommand command = SetupCommand::done;
    // What assistive technologies hear for a spinner; may be empty.
    std::string accessibilityLabel;

    static SetupControl button(std::string_view title, std::string_view identifier, SetupCommand command);
    static SetupControl spinner(std::string_view label = {});
    bool operator==(const SetupControl&) const = default;
};

struct SetupRun {
    std::string text;
    SetupInk ink = SetupInk::setupText;
    bool operator==(const SetupRun&) const = default;
};

// The footer's leave button: "Done", a primary button, on the ready step;
// "Set up later", a plain one, elsewhere. Both run done.
struct SetupLeave {
    std::string title;
    bool primary = false;
    bool operator==(const SetupLeave&) const = default;
};

// Everything the view reads, read in one go so that a tracked evaluation
// records every source.
struct SetupInputs {
    SetupReadiness readiness;
    bool preparing = false;                        // the microphone preparation runs
    std::optional<std::string> preparationError;   // its last failure
    std::string engineStatus;                      // the engine host's status line
    std::string inputStatus;                       // "Dictation input: off · Fn / Globe"
    std::string instructions;                      // the ready step's text

    // Reads the model and its sources (tracked where they are observable).
    static SetupInputs of(const SetupModel& model);
};

struct SetupScreen {
    SetupStep step = SetupStep::microphone;
    std::array<SetupDot, 4> dots{};
    std::string title;
    std::string message;
    SetupControl control;
    // "Step 2 of 4 · Checking every second", as worded (shown in upper
    // case); none on the ready step.
    std::optional<std::string> caption;
    // The note under the ready step's text; none on the other steps.
    std::optional<std::string> note;
    SetupLeave leave;
    // What Return presses: the step's button, or Done on the ready step;
    // none while the step shows a spinner.
    std::optional<SetupCommand> returnKey;
    // The four names and their separators, each in its colour.
    std::vector<SetupRun> progress;
    // The progress line as one accessible element.
    std::string progressLabel;

    bool operator==(const SetupScreen&) const = default;
};

namespace SetupViewModel {

SetupScreen screen(const SetupInputs& inputs);
// The card's title and message and the control of the current step.
std::string title(SetupStep step);
std::string message(const SetupInputs& inputs);
SetupControl control(const SetupInputs& inputs);
// "Step N of 4" (" · Checking every second" on the accessibility step);
// none on the ready step.
std::optional<std::string> stepCaption(SetupStep step);
std::vector<SetupRun> progressLine(SetupStep step);
std::string progressLabel(SetupStep step);

}  // namespace SetupViewModel

}  // namespace quillbox
