#pragma once

// The "Transform Selection" submenu (it reads the selected text once per
// opening of the status menu), the microphone-permission watch and the font
// chooser behind the settings' custom-font button. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuillboxCore/Cleanup/TextTransform.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "QuillboxApp/AudioCapture/CaptureError.hpp"
#include "QuillboxApp/MenuBar/MenuSections.hpp"
#include "QuillboxApp/MenuBar/MenuSection.hpp"
#include "QuillboxApp/TransformSelection/SelectedText.hpp"

class QWidget;

namespace quillbox {

class TransformSelectionMenuSection final : public MenuSection {
public:
    // `open` runs a transform (none: the plain clean-up); `aiUnavailableReason`
    // is none when transforms can run; `capture` reads the selection within
    // its budget.
    TransformSelectionMenuSection(std::function<void(std::optional<TextTransform>)> open,
                                  std::function<void()> editTransforms,
                                  std::function<std::optional<std::string>()> aiUnavailableReason,
                                  std::function<MenuCapture()> capture);

    std::vector<std::shared_ptr<MenuItem>> items() override { return {parent}; }
    void prepareForMenuOpen() override;
    void rebuildItems(MenuCapture state);

    // The menu's own short title of a transform ("Fix grammar", ...).

    const std::shared_ptr<MenuItem> parent;
    const std::shared_ptr<Menu> submenu;
    MenuCapture state() const { return state_; }

private:
    void runTransform(const MenuItem& sender);

    std::function<void(std::optional<TextTransform>)> open_;
    std::function<void()> editTransforms_;
    std::function<std::optional<std::string>()> aiUnavailableReason_;
    std::function<MenuCapture()> capture_;
    MenuCapture state_ = MenuCapture::ready;
};

// Tells of every change of the microphone permission after the first reading.
class MicrophoneMenuSection {
public:
    explicit MicrophoneMenuSection(std::function<MicrophoneAuthorization()> status);
    void refresh();
    std::function<void(MicrophoneAuthorization)> onStatusChanged;
    std::optional<MicrophoneAuthorization> previousStatus() const { return previous_; }

private:
    std::function<MicrophoneAuthorization()> status_;
    std::optional<MicrophoneAuthorization> previous_;
};

// The font chooser: a font dialog on the current body font; a family picked
// there becomes the custom text font.
class TextFontMenuSection {
public:
    explicit TextFontMenuSection(std::shared_ptr<Preferences> defaults);
    // Opens the dialog (not the desktop's native one) over `parent`.
    void chooseFont(QWidget* parent = nullptr);
    // Stores a picked family as the custom choice and announces the change; a
    // missing or empty family changes nothing.
    void changeFont(const std::string& family);

private:
    std::shared_ptr<Preferences> defaults_;
};

}  // namespace quillbox
