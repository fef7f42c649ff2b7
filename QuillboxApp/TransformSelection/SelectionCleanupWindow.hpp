#pragma once

// The Transform Selection panel: the selected text with the words the result
// drops struck through, the editable result with what it adds highlighted,
// the transform chips and the buttons. It only draws the model and forwards
// the controls to it; closing the panel resets the model.

#include <functional>
#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include "Platform/Pasteboard/Pasteboard.hpp"
#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignText.hpp"
#include "QuillboxApp/TransformSelection/SelectionCleanupLayout.hpp"
#include "QuillboxApp/TransformSelection/SelectionCleanupModel.hpp"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quillbox {

// One pill-shaped transform choice; the active chip is never dimmed.
class TransformChip final : public QAbstractButton, public DesignAccessibleElement {
public:
    TransformChip(QString title, std::function<void()> action, QWidget* parent = nullptr);

    void setState(bool active, bool enabled);
    bool active() const { return active_; }
    bool actionable() const { return enabled_; }
    double opacity() const { return enabled_ || active_ ? 1.0 : 0.45; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText(QAccessible::Text kind) const override;
    QAccessible::State accessibleState() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    std::function<void()> action_;
    bool active_ = false;
    bool enabled_ = true;
};

// The panel's content, bound to the model. The result editor writes the
// model's result; every other control calls a model operation.
class SelectionCleanupView final : public QWidget {
public:
    SelectionCleanupView(std::shared_ptr<SelectionCleanupModel> model, double maximumContentHeight,
                         std::shared_ptr<PasteboardAccess> pasteboard, std::function<void()> close,
                         std::function<void()> resize, QWidget* parent = nullptr);

    bool compact() const { return SelectionCleanupLayout::isCompact(maximumContentHeight_); }
    double originalAreaHeight() const;
    double resultAreaHeight() const;

    QTextEdit& resultEditor() { return *resultEditor_; }
    QTextEdit& originalText() { return *originalText_; }
    const std::vector<TransformChip*>& chips() const { return chips_; }
    DesignButton& button(const char* name) const;
    // The row under the result as shown: the refusal's headline or the
    // message; empty when neither is shown.
    QString statusText() const;
    // The notice of why AI transforms cannot run; empty when hidden.
    QString unavailableText() const;
    // The header's on-device line; empty when hidden or compact.
    QString onDeviceText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class SelectionCleanupWindow;
    void refresh();
    void showMarks();
    void copy(const std::string& text);
    void watchForRefit();
    std::optional<std::string> unavailableNotice() const;

    std::shared_ptr<SelectionCleanupModel> model_;
    double maximumContentHeight_;
    std::shared_ptr<PasteboardAccess> pasteboard_;
    std::function<void()> close_;
    std::function<void()> resize_;

    QVBoxLayout* rows_ = nullptr;
    DesignText* header_ = nullptr;
    // "AI transforms run on this computer", beside the header.
    DesignText* onDevice_ = nullptr;
    std::vector<TransformChip*> chips_;
    DesignText* unavailable_ = nullptr;
    QTextEdit* originalText_ = nullptr;
    QTextEdit* resultEditor_ = nullptr;
    QWidget* refusal_ = nullptr;
    DesignText* refusalHeadline_ = nullptr;
    DesignText* refusalDetail_ = nullptr;
    DesignText* message_ = nullptr;
    std::vector<DesignButton*> buttons_;
    bool writingResult_ = false;
    TrackedRefresh tracking_;
    TrackedRefresh refits_;
    std::optional<std::tuple<std::string, std::string, bool>> watched_;
};

// The floating panel: a tool window kept on top, shown without taking the
// focus from the application whose text was selected.
class SelectionCleanupWindow final : public QWidget {
public:
    static constexpr const char* title = "Transform Selection";

    // Without a cap, the primary screen's available height less 64 is used.
    // The panel follows the appearance, which must outlive it.
    SelectionCleanupWindow(std::shared_ptr<SelectionCleanupModel> model, std::optional<double> maximumContentHeight,
                           std::shared_ptr<PasteboardAccess> pasteboard, Appearance& appearance,
                           QWidget* parent = nullptr);

    double maximumContentHeight() const { return maximumContentHeight_; }
    SelectionCleanupView& view() { return *view_; }
    // Sizes the panel to its content, never taller than the cap.
    void fitContent();
    // Shows the panel above the other windows without activating it.
    void present();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::shared_ptr<SelectionCleanupModel> model_;
    double maximumContentHeight_;
    SelectionCleanupView* view_ = nullptr;
    Observation appearanceChanges_;
};

}  // namespace quillbox
