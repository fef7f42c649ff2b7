/*
 * Draws the spellings page from the editor's state and opens or closes its two sheets to match
 * that state. User actions change the editor, and refresh() then brings the list, the messages,
 * the enabled buttons and the sheets into line with it. Opening a word therefore only fills the
 * form and sets `isEditing`; followSheets() creates the dialog. In the other direction, a dialog
 * that finishes by itself resets the editor's flag. Rows are fixed pictures of a word and are
 * replaced as a whole when the list shown changes.
 */
#include "QuillboxApp/Editors/SpellingEditorView.hpp"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/DesignSymbols.hpp"
#include "QuillboxApp/Editors/EditorWidgets.hpp"
#include "QuillboxApp/Editors/HeardFlowLayout.hpp"
#include "QuillboxApp/Editors/SpellingImportView.hpp"
#include "QuillboxApp/Editors/SpellingPageTexts.hpp"
#include "QuillboxApp/Editors/SpellingSuggestionsSection.hpp"
#include "QuillboxApp/Editors/SpellingWordSheet.hpp"

namespace quillbox {

using namespace EditorWidgets;
namespace Names = DesignPaletteNames;
using Weight = DesignFont::Weight;

namespace {

// Shared by the list's heading and the rows, so that the "Heard as" column starts at the same
// place in both.
constexpr int spellingWrittenColumn = 160;

DesignText::Style spellingEmptyStyle() {
    return {DesignFont::sans(Weight::regular, 13), Names::paletteCaptionText, true, false, 0, QMargins(16, 14, 16, 14)};
}

}  // namespace

// --- A row -------------------------------------------------------------------

class SpellingWordRow::StarButton final : public QAbstractButton, public DesignAccessibleElement {
public:
    // The star and its label are taken from the word once; a changed word gets a new row from
    // rebuildList().
    StarButton(const SpellingWord& word, bool available, QWidget* parent)
        : QAbstractButton(parent), favoured_(word.isFavoured()), label_(q(SpellingPageTexts::starLabel(word))) {
        setFixedSize(24, 24);
        // Reached with the Tab key, but a click does not move the keyboard focus here.
        setFocusPolicy(Qt::TabFocus);
        if (!available) reason_ = SpellingWordSheet::favourUnavailableDetail;
        setToolTip(reason_);
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return label_;
        return kind == QAccessible::Description ? reason_ : QString();
    }
    QAccessible::State accessibleState() const override {
        QAccessible::State state;
        // Tells assistive technology that the word is favoured, which is otherwise visible only in
        // the filled star.
        state.selected = favoured_;
        return state;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(DesignDrawing::disabledOpacity);
        DesignSymbols::draw(painter, favoured_ ? "star.fill" : "star", QRectF(5, 5, 14, 14),
                            colourOf(*this, favoured_ ? DesignPalette::warning : Names::fieldStroke));
    }

private:
    bool favoured_;
    QString label_;
    // Why the star cannot favour; empty where it can.
    QString reason_;
};

// The clickable area of a row beside the star. It paints nothing itself: the written form, the
// chips and the warning are child widgets laid out on top of it, and its label gives them one
// accessible name.
class SpellingWordRow::WordButton final : public QAbstractButton, public DesignAccessibleElement {
public:
    WordButton(const SpellingWord& word, QWidget* parent)
        : QAbstractButton(parent), label_(q(SpellingPageTexts::rowLabel(word))) {
        setFocusPolicy(Qt::TabFocus);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The chips can wrap onto more lines in a narrow window, so the button's height has to
        // follow its width.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? label_ : QString();
    }

protected:
    void paintEvent(QPaintEvent*) override {}

private:
    QString label_;
};

SpellingWordRow::SpellingWordRow(SpellingWord word, bool favouring, std::function<void()> star,
                                 std::function<void()> open, QWidget* parent)
    : QWidget(parent), word_(std::move(word)), favouring_(favouring) {
    setMinimumHeight(40);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(12);
    // Uses `word_`, as the parameter `word` has already been moved from.
    star_ = new StarButton(word_, favouring_, this);
    connect(star_, &QAbstractButton::clicked, this, [star = std::move(star)] { star(); });
    layout->addWidget(star_, 0, Qt::AlignVCenter);

    open_ = new WordButton(word_, this);
    open_->setObjectName("spelling-row");
    auto* inside = new QHBoxLayout(open_);
    inside->setContentsMargins(0, 8, 0, 8);
    inside->setSpacing(12);
    auto* written = new DesignText(q(word_.written), {DesignFont::sans(Weight::medium, 13), Names::ink, true}, open_);
    written->setFixedWidth(spellingWrittenColumn);
    // Lets a click on the text pass through to the button underneath; without it this part of the
    // row would not open the word. The chips' container does the same.
    written->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(written, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* chips = new QWidget(open_);
    chips->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* flow = new HeardFlowLayout(6, chips);
    for (const std::string& heard : word_.heardForms()) flow->addWidget(new HeardChip(q(heard), chips));
    inside->addWidget(chips, 1, Qt::AlignVCenter);
    // `warning_` stays null for a word without a warning, which warningTip() reads as an empty
    // tip.
    if (word_.warning()) {
        warning_ = new SymbolView("exclamationmark.triangle", 11, DesignPalette::warning, open_);
        const QString tip = word_.warningIsPhrase() ? "Everyday phrase" : "Everyday word";
        warning_->setToolTip(tip);
        warning_->setAccessibleName(tip);
        inside->addWidget(warning_, 0, Qt::AlignVCenter);
    }
    connect(open_, &QAbstractButton::clicked, this, [open = std::move(open)] { open(); });
    layout->addWidget(open_, 1, Qt::AlignVCenter);
}

QString SpellingWordRow::warningTip() const { return warning_ ? warning_->toolTip() : QString(); }

// --- The page ----------------------------------------------------------------

SpellingEditorView::SpellingEditorView(SpellingEditor& editor, SpellingSuggestionsModel* suggestions,
                                       bool expandFirstSuggestion, QWidget* parent)
    : QWidget(parent), editor_(editor) {
    auto* page = column(this, 18);
    // Without a suggestions model the section is left out and the page starts with the library.
    if (suggestions) {
        suggestions_ = new SpellingSuggestionsSection(*suggestions, editor_, expandFirstSuggestion, this);
        page->addWidget(suggestions_);
    }
    auto* librarySection = new QWidget(this);
    library_ = column(librarySection, 10);

    auto* toolbar = row(8);
    auto* searchBox = new FieldFrame(librarySection);
    searchBox->setFixedHeight(32);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 0, 10, 0);
    searchRow->setSpacing(8);
    searchRow->addWidget(new SymbolView("magnifyingglass", 12, Names::inkMuted, searchBox), 0, Qt::AlignVCenter);
    search_ = new QLineEdit(searchBox);
    plainInput(*search_, DesignFont::sans(Weight::regular, 13));
    search_->setObjectName("spelling-search");
    search_->setAccessibleName("Search words");
    searchRow->addWidget(search_, 1);
    // `textEdited` reports typing only; text set by code does not refresh the list through this
    // connection.
    connect(search_, &QLineEdit::textEdited, this, [this] { refresh(); });
    toolbar->addWidget(searchBox, 1);
    importCSV_ = new DesignButton("Import CSV\u2026", {DesignButtonStyle::Kind::secondary}, librarySection);
    importCSV_->setObjectName("spelling-import-csv");
    importCSV_->setAccessibleName("Import CSV");
    importCSV_->setMinimumHeight(32);
    connect(importCSV_, &QAbstractButton::clicked, this, [this] { chooseImport(); });
    toolbar->addWidget(importCSV_);
    newWord_ = new DesignButton("+  New word", {DesignButtonStyle::Kind::primary}, librarySection);
    newWord_->setObjectName("spelling-new-word");
    newWord_->setAccessibleName("New word");
    newWord_->setMinimumHeight(32);
    connect(newWord_, &QAbstractButton::clicked, this, [this] { openNew(); });
    toolbar->addWidget(newWord_);
    library_->addLayout(toolbar);

    importMessage_ = new SymbolLabel(librarySection, "checkmark.circle", Names::paletteCaptionText);
    library_->addWidget(importMessage_);
    error_ = new SymbolLabel(librarySection);
    library_->addWidget(error_);

    auto* footer = row(0);
    reload_ = new DesignButton("Reload Library", {DesignButtonStyle::Kind::secondary}, librarySection);
    reload_->setAccessibleName("Reload library");
    connect(reload_, &QAbstractButton::clicked, this, [this] { editor_.reload(); });
    footer->addWidget(reload_);
    footer->addStretch(1);
    library_->addLayout(footer);
    page->addWidget(librarySection);

    page->addWidget(new DesignText("Works with Basic; Fast and Thorough are not available on Linux. Cleanup Off leaves "
                                   "your words unchanged.",
                                   {DesignFont::sans(Weight::regular, 11.5), Names::paletteCaptionText, true, false, 0,
                                    QMargins(4, 0, 4, 0)},
                                   this));
    page->addStretch(1);

    // Kept in a replaceable function so that choosing a file is separate from importing it. The
    // dialog blocks until it is closed, and a cancelled dialog gives no path, which chooseImport()
    // takes as nothing to do.
    chooseFile = [this]() -> std::optional<std::filesystem::path> {
        QFileDialog dialog(window(), openPanelMessage);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDirectory(QDir::homePath());
        dialog.setNameFilter("Comma-separated text (*.csv)");
        dialog.setLabelText(QFileDialog::Accept, "Preview");
        dialog.setWindowModality(Qt::WindowModal);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().front().toStdString());
    };

    // Comes last because refresh() uses the widgets made above and also creates the list's card.
    tracking_.start(*this, [this] { refresh(); });
}

SpellingEditorView::~SpellingEditorView() {
    // The sheets are deleted here, while the members their handlers use still exist; left to the
    // parent widget, they would go only after those members. Disconnecting first keeps a late
    // `finished` from running those handlers.
    for (QDialog* sheet : std::initializer_list<QDialog*>{wordSheet_, importSheet_}) {
        if (!sheet) continue;
        sheet->disconnect(this);
        delete sheet;
    }
}

// A draft must not be replaced, and a library that failed to load must not be changed, so either
// one disables opening, favouring and importing.
bool SpellingEditorView::locked() const { return editor_.hasUnsavedChanges() || editor_.loadFailed.get(); }

void SpellingEditorView::rebuildList(const std::vector<SpellingWord>& words) {
    shownWords_ = words;
    // A new card takes the place of the old one. The first time, the layout holds the toolbar, two
    // message labels and the footer, so the count of 4 gives place 3, just above the footer.
    const int place = card_ ? library_->indexOf(card_) : library_->count() - 1;
    if (card_) {
        library_->removeWidget(card_);
        // Deletion waits for the event loop, so a click handler in one of the old card's rows can
        // finish if it led to this rebuild.
        card_->deleteLater();
    }
    // These pointers belong to the old card and must not be used by refresh() once it is gone.
    rows_.clear();
    empty_ = nullptr;
    const std::string query = search_->text().toStdString();
    // The builder holds `words` and `query` by reference, so it may run only before this method
    // returns.
    card_ = new DesignCard(
        [this, &words, &query] {
            DesignViews parts;
            auto* header = new QWidget;
            header->setAccessibleName({});
            auto* headerRow = new QHBoxLayout(header);
            headerRow->setContentsMargins(16, 8, 16, 8);
            headerRow->setSpacing(12);
            auto* starColumn = new QWidget(header);  // a widget: spacing follows it, unlike a spacer item
            // As wide as the star button, so that the headings line up with the row's columns.
            starColumn->setFixedSize(24, 1);
            headerRow->addWidget(starColumn);
            auto* writtenHeading = new DesignText("Written", tagStyle(), header);
            writtenHeading->setFixedWidth(spellingWrittenColumn);
            headerRow->addWidget(writtenHeading, 0, Qt::AlignLeft | Qt::AlignVCenter);
            headerRow->addWidget(new DesignText("Heard as", tagStyle(), header), 1, Qt::AlignLeft | Qt::AlignVCenter);
            parts.push_back(header);
            // An empty library is tested first, so it gets its own text even when a search is
            // typed in.
            if (editor_.items.get().empty()) {
                empty_ = new DesignText(q(SpellingPageTexts::emptyLibraryText), spellingEmptyStyle());
                empty_->setObjectName("spelling-list-empty");
            } else if (words.empty()) {
                empty_ = new DesignText(q(SpellingPageTexts::noMatchText(query)), spellingEmptyStyle());
                empty_->setObjectName("spelling-search-empty");
            }
            if (empty_) {
                parts.push_back(empty_);
                return parts;
            }
            for (const SpellingWord& word : words) {
                // The handlers keep their own copies of the rules and the word, as the list passed
                // in does not outlive the refresh.
                const std::vector<DictionaryRule> rules = word.rules;
                rows_.push_back(new SpellingWordRow(
                    word, editor_.favouringAvailable, [this, rules] { if (!locked()) editor_.toggleFavourite(rules); },
                    [this, word] { openWord(word); }));
                parts.push_back(rows_.back());
            }
            return parts;
        },
        this);
    library_->insertWidget(place, card_);
}

void SpellingEditorView::refresh() {
    const std::vector<SpellingWord> all = editor_.words();
    const std::vector<SpellingWord> words = SpellingPageTexts::filteredWords(all, search_->text().toStdString());
    const bool noItems = editor_.items.get().empty();
    // An unchanged list is kept, except when a search finds nothing. Going from one search without
    // matches to another leaves the list empty both times, but the text is made from the query and
    // has to be built again. The last condition also covers the change from an empty library to a
    // search without matches.
    if (!shownWords_ || *shownWords_ != words || (empty_ && empty_->objectName() == "spelling-search-empty") ||
        (words.empty() && !noItems))
        rebuildList(words);
    search_->setPlaceholderText(q(SpellingPageTexts::searchPlaceholder(all.size())));

    const std::optional<std::string> message = editor_.importMessage.get();
    importMessage_->setVisible(message.has_value());
    importMessage_->text().setText(message ? q(*message) : QString());
    const std::optional<std::string> error = editor_.error.get();
    // While the word sheet is open the page holds its error back.
    const bool showError = error && !editor_.isEditing.get();
    error_->setVisible(showError);
    error_->text().setText(showError ? q(*error) : QString());

    const bool draft = editor_.hasUnsavedChanges();
    const bool disabled = locked();
    importCSV_->setEnabled(!disabled);
    newWord_->setEnabled(!disabled);
    // Checks only for a draft and not locked(), so that after a failed load the user can still try
    // again.
    reload_->setEnabled(!draft);
    // Runs after any rebuild, so new rows get their enabled state too. A star also needs favouring
    // to be available.
    for (SpellingWordRow* each : rows_) {
        each->starButton().setEnabled(!disabled && each->favouring());
        each->wordButton().setEnabled(!disabled);
    }
    followSheets();
    update();
}

// Compares each open flag with its dialog and opens or finishes the dialog where they differ.
// Repeated calls are harmless, because a sheet is created only while its pointer is null and
// finished only while it is visible.
void SpellingEditorView::followSheets() {
    if (editor_.isEditing.get() && !wordSheet_) {
        wordSheet_ = new SpellingWordSheet(editor_, this);
        connect(wordSheet_, &QDialog::finished, this, [this] {
            // A sheet the system dismissed ends the editing as Cancel does.
            if (editor_.isEditing.get()) endEditing();
            // Deleted later because this handler runs inside the sheet's own signal. Clearing the
            // pointer lets the next edit create a new sheet.
            if (wordSheet_) wordSheet_->deleteLater();
            wordSheet_ = nullptr;
        });
        wordSheet_->open();
    } else if (!editor_.isEditing.get() && wordSheet_ && wordSheet_->isVisible()) {
        // `isEditing` is already false here, so the `finished` handler skips endEditing() and only
        // disposes of the sheet.
        wordSheet_->done(QDialog::Accepted);
    }
    if (editor_.showingImport.get() && !importSheet_) {
        importSheet_ = new SpellingImportView(editor_, this);
        connect(importSheet_, &QDialog::finished, this, [this] {
            // Covers a sheet closed by the user: it resets `showingImport`, without which the next
            // refresh would open the sheet again.
            editor_.clearImport();
            if (importSheet_) importSheet_->deleteLater();
            importSheet_ = nullptr;
        });
        importSheet_->open();
    } else if (!editor_.showingImport.get() && importSheet_ && importSheet_->isVisible()) {
        importSheet_->done(QDialog::Accepted);
    }
}

void SpellingEditorView::endEditing() {
    // Filling the form from `original` drops the draft and closes the editing in one step.
    editor_.fillForm(editor_.original.get(), false);
    // A load error stays, since the library is still unread and the page has to go on showing why.
    if (!editor_.loadFailed.get()) editor_.error.set(std::nullopt);
}

QString SpellingEditorView::emptyText() const { return empty_ ? empty_->text() : QString(); }
QString SpellingEditorView::importMessageText() const {
    // Asks whether the label was hidden explicitly, so the answer is also right while the page
    // itself is not on screen.
    return importMessage_->isHidden() ? QString() : importMessage_->text().text();
}
QString SpellingEditorView::errorText() const { return error_->isHidden() ? QString() : error_->text().text(); }

void SpellingEditorView::openWord(const SpellingWord& word) {
    // Filling the form would overwrite a draft, so this is checked here as well as through the
    // disabled buttons.
    if (locked()) return;
    editor_.fillForm(word.rules, true);
    editor_.error.set(std::nullopt);
}

void SpellingEditorView::openNew() {
    if (locked()) return;
    editor_.fillForm({}, true);
    editor_.error.set(std::nullopt);
}

void SpellingEditorView::chooseImport() {
    if (locked() || !chooseFile) return;
    if (const auto file = chooseFile()) editor_.openImport(*file);
}

void SpellingEditorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Leaving the page ends an untouched edit, but a draft with changes is kept for when the page
    // is shown again.
    if (!editor_.hasUnsavedChanges()) endEditing();
}

void SpellingEditorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), colourOf(*this, Names::pageSurface));
    followAppearance(*this, {search_});
}

}  // namespace quillbox
