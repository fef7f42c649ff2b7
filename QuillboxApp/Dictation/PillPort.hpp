#pragma once

#include <functional>
#include <memory>
#include <string>

#include "QuillboxApp/Dictation/DictationPorts.hpp"
#include "QuillboxApp/Pill/PillController.hpp"

namespace quillbox {

// The pill port over the recording overlay's controller; each call goes
// straight to it. Main thread only, like the controller.
class PillPort final : public DictationPill {
public:
    explicit PillPort(std::shared_ptr<PillController> pill) : pill_(std::move(pill)) {}

    void showRecording() override;
    void showHandsFree() override;
    void showHandsFreeNotice(std::string text, double duration) override;
    void showProcessing() override;
    void hide() override;
    void showMessage(PillMessage message) override;
    void present(PillMessage message, bool overRecording, double hold, bool sticky,
                 std::function<void()> then) override;
    void setPreviewText(std::string text) override;

    PillState state() const override;
    void setState(PillState state) override;
    bool cardHeld() const override { return pill_->cardHeld(); }

private:
    std::shared_ptr<PillController> pill_;
};

}  // namespace quillbox
