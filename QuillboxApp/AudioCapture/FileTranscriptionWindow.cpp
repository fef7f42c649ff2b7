/*
 * Builds the window for transcribing a file: a page with a file card, a transcript card and a
 * footer, plus the dialogs that pick the audio and save the text. The page's constructor lays out
 * the widgets once, and refresh rereads the model and sets texts, colours, visibility and enabled
 * states. Clicks go the other way: Cancel and Copy call the model, while choosing and saving go
 * through callbacks the window supplies. Some labels and buttons are found by object name, so the
 * names given in the constructor must match those refresh asks for.
 */
#include "QuillboxApp/AudioCapture/FileTranscriptionWindow.hpp"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "QuillboxApp/AudioCapture/FileTranscriptionTexts.hpp"
#include "QuillboxApp/Design/DesignAlert.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignScrollBars.hpp"
#include "QuillboxApp/QtSupport/WindowCloseKeys.hpp"

namespace quillbox {
namespace {

using State = FileTranscriptionModel::State;
using Weight = DesignFont::Weight;

QString q(const std::string& text) { return QString::fromStdString(text); }

DesignText::Style labelStyle(double tracking) {
    return {DesignFont::mono(10), DesignPalette::textTertiary, false, true, tracking};
}

// Chooses the accent colours in refresh. Cancelling is left out, so it gets the same neutral tone
// as idle, empty and cancelled.
bool goodState(State state) {
    return state == State::preparing || state == State::transcribing || state == State::finished;
}

// The file and transcript cards: a surface with a hairline edge.
class Card final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        // Settings are read on each paint, so a change of appearance needs no more than a repaint.
        const AppearanceSettings now = DesignEnvironment::settings(*this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        DesignDrawing::fillRounded(painter, rect(), 12, DesignPalette::surface.resolve(now));
        DesignDrawing::strokeInside(painter, rect(), 12, DesignPalette::hairline.resolve(now));
    }
};

// The file's icon: a note on an accent tile.
class NoteTile final : public QWidget {
public:
    // The size is fixed because the note below is drawn at absolute coordinates within a 36 by 36
    // square.
    explicit NoteTile(QWidget* parent) : QWidget(parent) { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppearanceSettings now = DesignEnvironment::settings(*this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        DesignDrawing::fillRounded(painter, rect(), 8, DesignPalette::accentHighlight.resolve(now));
        const QColor ink = DesignPalette::accentInk.resolve(now);
        painter.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(20.5, 11), QPointF(20.5, 23));
        QPainterPath flag;
        flag.moveTo(20.5, 11);
        // The flag starts at the top of the stem, (20.5, 11), and curls down to its right.
        flag.cubicTo(22, 13.5, 25, 13.5, 25, 17);
        painter.drawPath(flag);
        // The head is filled without an outline, which would widen it by half the 1.8 pen on each
        // side. Centred at x 17.5 with radius 3.2, it reaches 20.7 and so touches the stem at
        // 20.5.
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(QPointF(17.5, 23.5), 3.2, 2.5);
    }
};

// The badge's dot, in the colour the page gives it.
class Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }
    // A plain field: assigning it repaints nothing, so refresh calls update() afterwards.
    DynamicColor colour = DesignPalette::textTertiary;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour.resolve(DesignEnvironment::settings(*this)));
        painter.drawEllipse(rect());
    }
};

// The transcript: a selectable label whose ink follows the appearance at
// paint time, as the design components do.
class TranscriptLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        const QColor ink = DesignPalette::textPrimary.resolve(DesignEnvironment::settings(*this));
        // Setting a palette sends a change event, so it happens only when the ink differs. Without
        // the test, each paint would set it again.
        if (palette().color(QPalette::WindowText) != ink) {
            QPalette shown = palette();
            shown.setColor(QPalette::WindowText, ink);
            setPalette(shown);
        }
        QLabel::paintEvent(event);
    }
};

// Returns the label it was given, so a label can be created, named and added to a layout in one
// expression.
DesignText* named(DesignText* text, const char* name) {
    text->setObjectName(name);
    return text;
}

}  // namespace

// Creates the model-dependent labels with empty text and leaves their content to refresh. Either
// callback may be empty; the click handlers test for that.
FileTranscriptionPage::FileTranscriptionPage(std::shared_ptr<FileTranscriptionModel> model,
                                             std::function<void()> choose, std::function<void()> save,
                                             QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(28, 40, 28, 22);
    page->setSpacing(16);
    page->addWidget(new DesignPageHeader(
        "Transcribe an audio file.",
        QString(FileTranscriptionTexts::audioFormats) + ", up to 10 minutes and 512 MB. Your original stays unchanged.",
        26,
        builderOf({}), this));

    auto* fileCard = new Card(this);
    auto* fileColumn = new QVBoxLayout(fileCard);
    fileColumn->setContentsMargins(0, 0, 0, 0);
    fileColumn->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    row->addWidget(new NoteTile(fileCard));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    name_ = new DesignText({}, {DesignFont::sans(Weight::medium, 13), DesignPalette::textPrimary, true}, fileCard);
    detail_ = new DesignText({}, {DesignFont::sans(Weight::regular, 11.5), DesignPalette::textSecondary, true},
                             fileCard);
    names->addWidget(name_);
    names->addWidget(detail_);
    // The stretch gives the names the spare width and pushes the badge and buttons to the right
    // edge.
    row->addLayout(names, 1);
    row->addSpacing(8);
    auto* badge = new QHBoxLayout;
    badge->setSpacing(6);
    dot_ = new Dot(fileCard);
    status_ = named(new DesignText({}, labelStyle(0.8), fileCard), "file-status");
    badge->addWidget(dot_);
    badge->addWidget(status_);
    row->addLayout(badge);
    // Buttons appear in the row in the order of these calls. Capturing by reference works because
    // the lambda is called only while the constructor runs.
    auto makeButton = [&](const char* label, DesignButtonStyle::Kind kind, const char* name) {
        auto* button = new DesignButton(label, {kind}, fileCard);
        button->setObjectName(name);
        row->addWidget(button);
        return button;
    };
    cancel_ = makeButton("Cancel", DesignButtonStyle::Kind::secondary, "file-cancel");
    cancel_->setAccessibleName("Cancel transcription");
    connect(cancel_, &QAbstractButton::clicked, this, [this] { model_->cancel(); });
    // This button and the next share the name "file-choose". refresh never shows both, and
    // button() skips hidden ones, so the name leads to whichever is on show.
    chooseAnother_ = makeButton("Choose Another\u2026", DesignButtonStyle::Kind::secondary, "file-choose");
    chooseAnother_->setAccessibleName("Choose another audio file");
    choose_ = makeButton("Choose Audio File\u2026", DesignButtonStyle::Kind::primary, "file-choose");
    choose_->setAccessibleName("Choose an audio file");
    for (auto* button : {chooseAnother_, choose_})
        connect(button, &QAbstractButton::clicked, this, [choose] {
            if (choose) choose();
        });
    fileColumn->addLayout(row);
    // The bar sits in a widget of its own, because a layout cannot be hidden: hiding the widget
    // removes the bar together with its margins.
    progressRow_ = new QWidget(fileCard);
    auto* progressRow = new QHBoxLayout(progressRow_);
    progressRow->setContentsMargins(16, 0, 16, 12);
    progress_ = new QProgressBar(progressRow_);
    // An empty range makes Qt show a moving busy bar, which suits a job whose progress is not
    // reported here.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    progress_->setAccessibleName("Transcribing");
    progressRow->addWidget(progress_);
    fileColumn->addWidget(progressRow_);
    page->addWidget(fileCard);

    auto* transcriptCard = new Card(this);
    auto* transcriptColumn = new QVBoxLayout(transcriptCard);
    transcriptColumn->setContentsMargins(0, 0, 0, 0);
    transcriptColumn->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    header->addWidget(named(new DesignText({}, labelStyle(1.2), transcriptCard), "file-count"));
    header->addStretch();
    header->addWidget(new DesignText("Raw \u00b7 No cleanup", labelStyle(1.2), transcriptCard));
    transcriptColumn->addLayout(header);
    transcriptColumn->addWidget(new DesignHairline(transcriptCard));
    auto* scroll = new QScrollArea(transcriptCard);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view, so long lines wrap; the horizontal bar can then
    // stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DesignScrollBars::apply(*scroll);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(16, 14, 16, 14);
    contentColumn->setSpacing(10);
    // Two labels hold the notice, one in the danger colour and one plain. refresh fills the one
    // that fits instead of recolouring a single label.
    contentColumn->addWidget(
        named(new DesignText({}, {DesignFont::sans(Weight::regular, 12), DesignPalette::danger, true}, content),
              "file-notice"));
    contentColumn->addWidget(named(
        new DesignText({}, {DesignFont::sans(Weight::regular, 12), DesignPalette::textSecondary, true}, content),
        "file-notice-plain"));
    // The transcript is outside text: plain, wrapping and selectable.
    transcript_ = new TranscriptLabel(content);
    transcript_->setObjectName("file-result");
    transcript_->setTextFormat(Qt::PlainText);
    transcript_->setWordWrap(true);
    transcript_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    transcript_->setFont(DesignFont::sans(Weight::regular, 13));
    transcript_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    contentColumn->addWidget(transcript_);
    contentColumn->addWidget(named(
        new DesignText({}, {DesignFont::sans(Weight::regular, 13), DesignPalette::textTertiary, true}, content),
        "file-placeholder"));
    // Takes up the spare height, so a short transcript or notice stays at the top.
    contentColumn->addStretch();
    // Comes after the layout is set, as Qt asks, and before the background fill is turned off,
    // because setWidget turns it on. The scroll area also takes ownership of the content here.
    scroll->setWidget(content);
    // The scroll area fills what it is given with the window colour; the
    // card's own surface shows through instead.
    content->setAutoFillBackground(false);
    transcriptColumn->addWidget(scroll, 1);
    page->addWidget(transcriptCard, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto* copy = new DesignButton("Copy", {DesignButtonStyle::Kind::secondary}, this);
    copy->setObjectName("file-copy");
    copy->setAccessibleName("Copy transcript");
    connect(copy, &QAbstractButton::clicked, this, [this] {
        // refresh disables the button under the same condition; testing again at the click goes by
        // the model's state at that moment.
        if (!model_->isBusy() && !model_->text.get().empty()) model_->copyText(model_->text.get());
    });
    auto* saveButton = new DesignButton("Save Text\u2026", {DesignButtonStyle::Kind::secondary}, this);
    saveButton->setObjectName("file-save");
    saveButton->setAccessibleName("Save transcript as text");
    connect(saveButton, &QAbstractButton::clicked, this, [save] {
        if (save) save();
    });
    footer->addWidget(copy);
    footer->addWidget(saveButton);
    footer->addStretch();
    footer->addWidget(new DesignText("On your computer \u00b7 Nothing is pasted automatically", labelStyle(1.2), this));
    page->addLayout(footer);

    // Must stay last: refresh uses the labels, buttons and progress bar created above.
    tracking_.start(*this, [this] { refresh(); });
}

// Searches the whole tree below the page, skipping widgets of another type with the same name. A
// name that matches no label throws, so a mismatch with the constructor shows at once and does not
// pass as a null pointer.
DesignText& FileTranscriptionPage::text(const char* name) const {
    for (auto* each : findChildren<QWidget*>(name))
        if (auto* text = dynamic_cast<DesignText*>(each)) return *text;
    throw std::out_of_range(name);
}

DesignButton& FileTranscriptionPage::button(const char* name) const {
    // isHidden reports the widget's own hidden state and not whether the window is on screen, so
    // the lookup also works before the window is first shown.
    for (auto* each : findChildren<QWidget*>(name))
        if (auto* button = dynamic_cast<DesignButton*>(each); button && !button->isHidden()) return *button;
    throw std::out_of_range(name);
}

bool FileTranscriptionPage::showsProgress() const { return !progressRow_->isHidden(); }
QString FileTranscriptionPage::fileName() const { return name_->text(); }
QString FileTranscriptionPage::detail() const { return detail_->text(); }
QString FileTranscriptionPage::transcript() const { return transcript_->isHidden() ? QString() : transcript_->text(); }

// Sets everything again from the model on each call, without relying on what was shown before.
// Repeated calls with an unchanged model give the same page.
void FileTranscriptionPage::refresh() {
    namespace texts = FileTranscriptionTexts;
    FileTranscriptionModel& model = *model_;
    const State state = model.state.get();
    const bool busy = model.isBusy();
    const std::string& filename = model.filename.get();
    const std::string& transcript = model.text.get();

    name_->setText(filename.empty() ? QString("No file chosen") : q(filename));
    detail_->setText(q(texts::detailLine(model)));
    // The badge uses the adjusted state, while the buttons and progress row use the real one.
    // After a failure that kept a transcript, the badge says "Transcript ready" and the notice
    // tells of the failure.
    const State badge = texts::badgeState(model);
    status_->setText(q(texts::statusLabel(badge)));
    // The label and the dot follow the same rule but differ in the good case: accentInk for the
    // text, accent for the dot.
    const DynamicColor& tone = badge == State::failed ? DesignPalette::danger
                               : goodState(badge)     ? DesignPalette::accentInk
                                                      : DesignPalette::textTertiary;
    status_->setColour(tone);
    // The constructor stores a Dot in dot_, which is what this cast relies on.
    static_cast<Dot*>(dot_)->colour = badge == State::failed ? DesignPalette::danger
                                      : goodState(badge)     ? DesignPalette::accent
                                                             : DesignPalette::textTertiary;
    dot_->update();

    const bool handled = texts::fileHandled(model);
    // Just one of the three buttons is visible: Cancel while busy, otherwise "Choose Another…"
    // once a file has been handled, or the primary button before that.
    cancel_->setVisible(busy);
    // While cancelling, the button stays in place but is disabled, as the stop has already been
    // requested.
    cancel_->setEnabled(state != State::cancelling);
    chooseAnother_->setVisible(!busy && handled);
    choose_->setVisible(!busy && !handled);
    progressRow_->setVisible(busy);
    QPalette tint = progress_->palette();
    // The bar is a stock Qt widget that paints from its palette, so the accent is resolved here
    // and not at paint time.
    tint.setColor(QPalette::Highlight, DesignPalette::accent.resolve(DesignEnvironment::settings(*this)));
    progress_->setPalette(tint);

    text("file-count").setText(q(texts::countLabel(transcript)));
    const auto notice = texts::notice(model);
    DesignText& errorNotice = text("file-notice");
    DesignText& plainNotice = text("file-notice-plain");
    // At most one of the two is visible. Without a notice both are hidden and the plain one's text
    // is cleared.
    errorNotice.setVisible(notice && notice->error);
    plainNotice.setVisible(notice && !notice->error);
    (notice && notice->error ? errorNotice : plainNotice).setText(notice ? q(notice->text) : QString());
    transcript_->setVisible(!transcript.empty());
    transcript_->setText(q(transcript));
    DesignText& placeholder = text("file-placeholder");
    // The placeholder gives way to a notice as well as to a transcript: "No speech found" stands
    // alone, as does the cancelling message.
    placeholder.setVisible(transcript.empty() && !notice);
    placeholder.setText(busy ? QString("Your transcript appears here when it\u2019s done.")
                             : QString("Your transcript appears here. Nothing is pasted automatically."));

    const bool usable = !transcript.empty() && !busy;
    button("file-copy").setEnabled(usable);
    button("file-save").setEnabled(usable);
    // New texts may need a different size, so the layout is asked to measure again before the
    // repaint.
    updateGeometry();
    update();
}

void FileTranscriptionPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Covers the whole page; the cards are child widgets and paint over it.
    painter.fillRect(rect(), DesignPalette::canvas.resolve(DesignEnvironment::settings(*this)));
}

// Opens the dialog and returns without waiting, so the answer arrives later through fileSelected.
// Nothing opens while a job runs or without a window to attach to.
void chooseAudioFile(const std::shared_ptr<FileTranscriptionModel>& model, QWidget* window) {
    if (!model || model->isBusy() || window == nullptr) return;
    auto* dialog = new QFileDialog(window, "Choose an audio file");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks input to the parent window only, so events and a model's job continue while the
    // dialog is open.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, "Transcribe");
    dialog->setDirectory(QDir::homePath());
    // The second filter lets the user pick a file whose suffix is not in the list.
    dialog->setNameFilters(QStringList{QString::fromStdString(FileTranscriptionTexts::audioFileFilter), "All files (*)"});
    dialog->setToolTip(QString(FileTranscriptionTexts::audioFormats) +
                       ". Up to 10 minutes and 512 MB. Your original stays unchanged.");
    // The dialog may outlast the model, so it holds the model weakly and the handler does nothing
    // once it is gone.
    std::weak_ptr<FileTranscriptionModel> weak = model;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [weak](const QString& file) {
        // begin tests for a running job itself, which covers one started after the dialog opened.
        if (auto model = weak.lock(); model && !file.isEmpty()) model->begin(file.toStdString());
    });
    dialog->open();
}

void saveTranscript(const std::shared_ptr<FileTranscriptionModel>& model, QWidget* window) {
    if (!model || model->isBusy() || model->text.get().empty() || window == nullptr) return;
    auto* dialog = new QFileDialog(window, "Save transcript");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter("Plain text (*.txt)");
    // Added when the typed name has no suffix: "notes" is saved as "notes.txt".
    dialog->setDefaultSuffix("txt");
    dialog->selectFile(q(FileTranscriptionTexts::proposedSaveName(model->filename.get())));
    std::weak_ptr<FileTranscriptionModel> weak = model;
    // A QPointer turns null when the window is destroyed, so the error path can tell whether there
    // is still a parent for its message box.
    QPointer<QWidget> owner(window);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [weak, owner](const QString& file) {
        auto model = weak.lock();
        if (!model || file.isEmpty()) return;
        // Errors are caught inside the handler because Qt does not support exceptions passing
        // through signal delivery. save repeats the busy and empty checks, so a change made while
        // the dialog was open also ends up here.
        try {
            model->save(file.toStdString());
        } catch (const std::exception& error) {
            if (!owner) return;
            auto* box = new QMessageBox(QMessageBox::Warning, "Couldn't save the transcript",
                                        "Couldn't save the transcript", QMessageBox::Ok, owner);
            useApplicationIcon(*box);
            box->setInformativeText(QString::fromUtf8(error.what()));
            // The description quotes the chosen path: outside text, never rich
            // text (the box's own text format leaves the informative label alone).
            for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::WindowModal);
            // Does not block: the handler returns, and the box deletes itself when closed.
            box->open();
        }
    });
    dialog->open();
}

FileTranscriptionWindow::FileTranscriptionWindow(std::shared_ptr<FileTranscriptionModel> model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(std::move(model)) {
    setWindowTitle(title);
    // Closing only hides the window, so the page and its transcript are still there when it is
    // shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(600, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The page's callbacks keep neither the window nor the model alive. If either is gone they
    // pass null, and the dialog functions return at their first test.
    QPointer<FileTranscriptionWindow> self(this);
    std::weak_ptr<FileTranscriptionModel> weak = model_;
    page_ = new FileTranscriptionPage(
        model_, [self, weak] { chooseAudioFile(weak.lock(), self.data()); },
        [self, weak] { saveTranscript(weak.lock(), self.data()); }, this);
    layout->addWidget(page_);
    resize(720, 540);
    closeOnKeys(*this, CloseKeys::controlWOrEscape);
}

// Closing during a run asks the job to stop but does not wait for it. The window closes at once,
// and the model reaches its final state later, when runJob resumes.
void FileTranscriptionWindow::closeEvent(QCloseEvent* event) {
    if (model_->isBusy()) model_->cancel();
    event->accept();
}

}  // namespace quillbox
