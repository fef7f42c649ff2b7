/*
 * Lets the user pick one .desktop file in a non-modal dialog and reports the outcome later through
 * a callback. applicationChooser() binds a parent widget to that and returns it as a function.
 */
#include "QuillboxApp/StylePages/ApplicationChooser.hpp"

#include <QFileDialog>

namespace quillbox {

QFileDialog* showApplicationChooser(QWidget* parent, const ApplicationChooserRequest& request,
                                    std::function<void(std::optional<std::filesystem::path>)> done) {
    auto* dialog = new QFileDialog(parent, QString::fromStdString(request.title),
                                   QString::fromStdString(request.startFolder.string()));
    // The dialog deletes itself once closed, so the returned pointer is good only until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("*.desktop"));
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.acceptLabel));
    // finished is also sent on cancel, so done then runs with an empty optional.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        std::optional<std::filesystem::path> picked;
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && files.size() == 1) {
            picked = std::filesystem::path(files.front().toStdString());
        }
        done(std::move(picked));
    });
    dialog->show();
    return dialog;
}

ApplicationChooser applicationChooser(QPointer<QWidget> parent) {
    // If the parent has been destroyed, the QPointer gives null and the dialog opens without a
    // parent.
    return [parent](const ApplicationChooserRequest& request,
                    std::function<void(std::optional<std::filesystem::path>)> done) {
        showApplicationChooser(parent.data(), request, std::move(done));
    };
}

}  // namespace quillbox
