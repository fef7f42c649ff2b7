/*
 * Hands the dictation's display calls to the shared pill controller, which holds the state shown.
 * Preview text goes to the controller's preview view, and the completion of a presentation is
 * first adapted to the controller's callback type.
 */
#include "QuillboxApp/Dictation/PillPort.hpp"

#include <utility>

namespace quillbox {

void PillPort::showRecording() { pill_->showRecording(); }

void PillPort::showHandsFree() { pill_->showHandsFree(); }

void PillPort::showHandsFreeNotice(std::string text, double duration) { pill_->showHandsFreeNotice(text, duration); }

void PillPort::showProcessing() { pill_->showProcessing(); }

void PillPort::hide() { pill_->hide(); }

void PillPort::showMessage(PillMessage message) { pill_->showMessage(message); }

void PillPort::present(PillMessage message, bool overRecording, double hold, bool sticky,
                       std::function<void()> then) {
    std::function<void(PillController&)> completion;
    // An empty `then` must leave the completion empty too: wrapped, it would look callable and
    // throw std::bad_function_call when run.
    if (then) completion = [then = std::move(then)](PillController&) { then(); };
    pill_->present(message, overRecording, hold, sticky, std::move(completion));
}

void PillPort::setPreviewText(std::string text) { pill_->previewView().setText(text); }

PillState PillPort::state() const { return pill_->state(); }

void PillPort::setState(PillState state) { pill_->setState(state); }

}  // namespace quillbox
