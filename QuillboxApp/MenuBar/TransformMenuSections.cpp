/*
 * Holds three separate helpers for menu and settings. The transform section reads the selection
 * when the status menu is about to open, keeps the outcome in state_ and rebuilds its submenu from
 * it; a chosen item then leads through runTransform to the open callback. The microphone section
 * compares permission readings, and the font section saves a picked family to the preferences.
 */
#include "QuillboxApp/MenuBar/TransformMenuSections.hpp"

#include "QuillboxApp/Design/FontRegistry.hpp"
#include <QFontDialog>

namespace quillbox {

TransformSelectionMenuSection::TransformSelectionMenuSection(
    std::function<void(std::optional<TextTransform>)> open, std::function<void()> editTransforms,
    std::function<std::optional<std::string>()> aiUnavailableReason, std::function<MenuCapture()> capture)
    : parent(MenuItem::make("Transform Selection")),
      submenu(std::make_shared<Menu>("Transform Selection")),
      open_(std::move(open)),
      editTransforms_(std::move(editTransforms)),
      aiUnavailableReason_(std::move(aiUnavailableReason)),
      capture_(std::move(capture)) {
    parent->submenu = submenu;
    // Opening the submenu reuses the stored state and does not read the selection again. The
    // callback holds this, so the section has to outlive any opening of the submenu.
    submenu->needsUpdate = [this] { rebuildItems(state_); };
    rebuildItems(MenuCapture::ready);
}

void TransformSelectionMenuSection::prepareForMenuOpen() {
    state_ = capture_ ? capture_() : MenuCapture::unavailable;
    rebuildItems(state_);
}

void TransformSelectionMenuSection::rebuildItems(MenuCapture state) {
    submenu->removeAllItems();
    if (state == MenuCapture::timedOut) {
        auto note = MenuItem::make("Couldn’t read the selection");
        note->enabled = false;
        submenu->addItem(std::move(note));
        submenu->addItem(MenuItem::makeSeparator());
    }
    // Transforms need both a selection that was read and a callback to run them; a timeout also
    // gets the note above.
    const bool ready = state == MenuCapture::ready && open_;
    auto cleanUp = MenuItem::make("Clean up", [this](MenuItem& sender) { runTransform(sender); });
    cleanUp->enabled = ready;
    submenu->addItem(std::move(cleanUp));
    // Asked once per rebuild, so all four items agree. The reason disables them and becomes their
    // tooltip, while "Clean up" does not depend on it.
    const auto reason = aiUnavailableReason_ ? aiUnavailableReason_() : std::nullopt;
    for (TextTransform transform :
         {TextTransform::fixGrammar, TextTransform::shorter, TextTransform::moreFormal, TextTransform::moreCasual}) {
        auto item = MenuItem::make(std::string(shortTitle(transform)), [this](MenuItem& sender) { runTransform(sender); });
        // The raw value is what runTransform turns back into a transform. "Clean up" carries none
        // and so passes an empty optional.
        item->representedObject = QString::fromUtf8(rawValue(transform).data(), rawValue(transform).size());
        item->enabled = ready && !reason;
        item->toolTip = reason.value_or("");
        submenu->addItem(std::move(item));
    }
    submenu->addItem(MenuItem::makeSeparator());
    auto edit = MenuItem::make("Edit Transforms…", runs(editTransforms_));
    edit->enabled = static_cast<bool>(editTransforms_);
    submenu->addItem(std::move(edit));
}

void TransformSelectionMenuSection::runTransform(const MenuItem& sender) {
    std::optional<TextTransform> transform;
    if (sender.representedObject.typeId() == QMetaType::QString)
        transform = fromRawValue<TextTransform>(sender.representedObject.toString().toStdString());
    if (open_) open_(transform);
}

MicrophoneMenuSection::MicrophoneMenuSection(std::function<MicrophoneAuthorization()> status)
    : status_(std::move(status)) {
    // Runs before onStatusChanged can be assigned, so the first reading is stored silently.
    refresh();
}

void MicrophoneMenuSection::refresh() {
    const MicrophoneAuthorization status = status_();
    if (previous_ == status) return;
    // Stored before the callback, so a refresh() made inside it sees no change and does not call
    // back again.
    previous_ = status;
    if (onStatusChanged) onStatusChanged(status);
}

TextFontMenuSection::TextFontMenuSection(std::shared_ptr<Preferences> defaults) : defaults_(std::move(defaults)) {}

void TextFontMenuSection::chooseFont(QWidget* parent) {
    const Typography typography{.choice = TextFontChoice::load(*defaults_), .overrides = {}, .isInstalled = isFamilyInstalled, .designFaces = designFacesAvailable};
    const QFont current = typography.font(Typography::Role::body, 1).font;
    bool picked = false;
    const QFont chosen =
        QFontDialog::getFont(&picked, current, parent, "Text Font", QFontDialog::DontUseNativeDialog);
    // Cancelling leaves picked false and the preferences alone. Of the chosen font only the family
    // is kept, not its size or style.
    if (picked) changeFont(chosen.family().toStdString());
}

void TextFontMenuSection::changeFont(const std::string& family) {
    if (family.empty()) return;
    TextFontChoice::custom(family).save(*defaults_);
}

}  // namespace quillbox
