#pragma once

// The content of the setup window: the step dots, the step's card (the
// picture, the title, the message, the control and the caption or note) in a
// scroll view, and the footer with the leave button and the progress line.
// It follows the setup model live and forwards its controls to the actions.

#include <filesystem>
#include <optional>

#include <QAbstractButton>
#include <QWidget>

#include "Platform/Appearance/Appearance.hpp"
#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignText.hpp"
#include "QuillboxApp/Setup/SetupActions.hpp"
#include "QuillboxApp/Setup/SetupViewModel.hpp"
#include "QuillboxApp/Setup/SetupViews.hpp"
#include "Support/Async/Observation.hpp"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace quillbox {

class SetupView final : public QWidget {
public:
    static constexpr int width = 560;
    static constexpr int height = 440;
    static constexpr int cardWidth = 400;
    static constexpr int cardMinimumHeight = 330;

    // The model and the appearance must outlive the view; `solid` draws an
    // opaque background.
    SetupView(SetupModel& model, SetupActions actions, bool solid, Appearance& appearance,
              const std::filesystem::path& lipsFile, QWidget* parent = nullptr);

    bool solid() const { return solid_; }
    // What the view shows now.
    const SetupScreen& screen() const { return *shown_; }
    SetupStep step() const { return shown_->step; }

    QWidget& card() const { return *card_; }
    SetupStepDots& dots() const { return *dots_; }
    SetupLips& lips() const { return *lips_; }
    DesignText& title() const { return *title_; }
    DesignText& message() const { return *message_; }
    // The caption, or the ready step's note.
    DesignText& footnote() const { return *footnote_; }
    // The step's button; nullptr when the step shows a spinner or nothing.
    QAbstractButton* stepButton() const { return stepButton_; }
    SetupSpinner* spinner() const { return spinner_; }
    QAbstractButton& leaveButton() const { return *leave_; }
    SetupProgressLine& progress() const { return *progress_; }

    // Runs the action a control names.
    void run(SetupCommand command) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();
    void buildCard(const SetupScreen& screen);
    void buildLeave(const SetupScreen& screen);

    SetupModel& model_;
    SetupActions actions_;
    bool solid_;
    std::filesystem::path lipsFile_;

    std::optional<SetupScreen> shown_;
    SetupStepDots* dots_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* cardColumn_ = nullptr;
    QWidget* card_ = nullptr;
    SetupLips* lips_ = nullptr;
    DesignText* title_ = nullptr;
    DesignText* message_ = nullptr;
    DesignText* footnote_ = nullptr;
    QAbstractButton* stepButton_ = nullptr;
    SetupSpinner* spinner_ = nullptr;
    QHBoxLayout* footer_ = nullptr;
    QAbstractButton* leave_ = nullptr;
    SetupProgressLine* progress_ = nullptr;
    // Where the left button went down on the background, until the drag
    // hands the window to the window manager or the button comes up.
    std::optional<QPoint> dragFrom_;
    TrackedRefresh tracking_;
    Observation engineChanges_;
};

}  // namespace quillbox
