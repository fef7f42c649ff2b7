#pragma once

// The "Transcribe Audio File" window and its page: one chosen file, its
// state, the raw transcript, and Copy and Save. The page only draws the
// file model and forwards its buttons; nothing is pasted anywhere.

#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "QuillboxApp/AudioCapture/FileTranscriptionModel.hpp"
#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignText.hpp"

class QLabel;
class QProgressBar;

namespace quillbox {

class FileTranscriptionPage final : public QWidget {
public:
    FileTranscriptionPage(std::shared_ptr<FileTranscriptionModel> model, std::function<void()> choose,
                          std::function<void()> save, QWidget* parent = nullptr);

    // The shown texts and controls, by their accessibility identifiers.
    DesignText& text(const char* name) const;
    DesignButton& button(const char* name) const;
    bool showsProgress() const;
    QString fileName() const;
    QString detail() const;
    // The transcript as shown; empty while hidden.
    QString transcript() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    std::shared_ptr<FileTranscriptionModel> model_;
    DesignText* name_ = nullptr;
    DesignText* detail_ = nullptr;
    DesignText* status_ = nullptr;
    QWidget* dot_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* transcript_ = nullptr;
    DesignButton* cancel_ = nullptr;
    DesignButton* chooseAnother_ = nullptr;
    DesignButton* choose_ = nullptr;
    TrackedRefresh tracking_;
};

// Asks for one audio file in a window-modal dialog and begins it; nothing
// while busy or without a window.
void chooseAudioFile(const std::shared_ptr<FileTranscriptionModel>& model, QWidget* window);
// Asks where to save the transcript as UTF-8 text and saves it; a failure is
// shown in a message box. Nothing while busy, without a transcript or
// without a window.
void saveTranscript(const std::shared_ptr<FileTranscriptionModel>& model, QWidget* window);

class FileTranscriptionWindow final : public QWidget {
public:
    static constexpr const char* title = "Transcribe Audio File";

    explicit FileTranscriptionWindow(std::shared_ptr<FileTranscriptionModel> model, QWidget* parent = nullptr);

    FileTranscriptionPage& page() { return *page_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::shared_ptr<FileTranscriptionModel> model_;
    FileTranscriptionPage* page_ = nullptr;
};

}  // namespace quillbox
