/*
 * Builds and runs the dialog that previews a CSV import. The constructor lays out the fixed parts,
 * and refresh() then takes a fresh ImportSheet from the editor, compares it with shown_, and
 * updates the labels and, if need be, the table. The table is thrown away and built anew from
 * shown_ instead of being edited in place, so shown_ has to be assigned before rebuildTable()
 * runs. The buttons change only the editor; what the sheet displays comes back through refresh().
 * Closing goes through cancelImport() or confirmImport(), which settle the editor's import before
 * the dialog ends.
 */
#include "QuillboxApp/Editors/SpellingImportView.hpp"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/DesignScrollBars.hpp"
#include "QuillboxApp/Editors/EditorWidgets.hpp"

namespace quillbox {

using namespace EditorWidgets;
namespace Names = DesignPaletteNames;
using ImportSheet = SpellingPageTexts::ImportSheet;

namespace {

using Weight = DesignFont::Weight;

// The outer columns are fixed so that the heading and the separately laid out rows line up. In a
// row 572 wide, margins (28), gaps (36) and these two (202) leave 306, or 153 for each text
// column.
constexpr int importRowColumn = 32;
constexpr int importResultColumn = 170;

DesignText::Style importHeadingStyle() { return {DesignFont::mono(10), Names::inkMuted, false, true, 1.2}; }

// A row of the table (or its header): Row, Heard as, Written and Result.
// `trailing` makes room for the scroll bar beside the rows when they scroll.
QWidget* importRow(QWidget* first, QWidget* heard, QWidget* written, QWidget* result, int trailing = 0) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(14, 8, 14 + trailing, 8);
    layout->setSpacing(12);
    first->setFixedWidth(importRowColumn);
    result->setFixedWidth(importResultColumn);
    for (QWidget* cell : {first, heard, written, result}) {
        // The cells arrive without a parent; from here on the row owns them and deletes them with
        // itself.
        cell->setParent(line);
        const bool shared = cell == heard || cell == written;
        if (shared) {
            // The two text columns share the remaining width evenly, whatever their texts.
            QSizePolicy policy = cell->sizePolicy();
            // Ignored drops the size hint, so only the equal stretch factors decide the width and
            // a long word cannot push its column out of line with the heading.
            policy.setHorizontalPolicy(QSizePolicy::Ignored);
            cell->setSizePolicy(policy);
            layout->addWidget(cell, 1);
        }
        else layout->addWidget(cell, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    return line;
}

// A blank cell still shows the text it is given, but italic and muted, to set it apart from text
// read out of the file.
DesignText* importCell(const ImportSheet::Cell& cell) {
    QFont font = DesignFont::sans(Weight::regular, 13);
    font.setItalic(cell.blank);
    return new DesignText(q(cell.text), {font, cell.blank ? Names::inkMuted : Names::ink, true});
}

QWidget* importResult(const ImportSheet::Row& row) {
    auto* cell = new QWidget;
    auto* stack = column(cell, 1);
    const DesignText::Style style = row.isError
                                        ? DesignText::Style{DesignFont::sans(Weight::medium, 12), DesignPalette::danger, true}
                                        : DesignText::Style{DesignFont::sans(Weight::regular, 12), Names::paletteCaptionText, true};
    stack->addWidget(new DesignText(q(row.result), style, cell));
    // The warning is independent of isError, so a row that is no error can still carry a second
    // line.
    if (row.warning)
        stack->addWidget(new DesignText(q(*row.warning),
                                        {DesignFont::sans(Weight::regular, 11.5), DesignPalette::warning, true}, cell));
    return cell;
}

// "<n> new | <n> already saved | <n> errors", read as one element.
QWidget* importCounts(const ImportSheet& sheet) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    const QFont number = DesignFont::mono(10);
    QFont strong = number;
    strong.setWeight(QFont::DemiBold);
    // Number and word are separate labels because they differ in colour: the number is in ink and
    // the word muted, unless `alarm` turns both to the danger colour and makes the number bold.
    const auto group = [&](std::size_t count, const char* word, bool alarm) {
        auto* pair = new QWidget(line);
        auto* inside = new QHBoxLayout(pair);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->setSpacing(0);
        inside->addWidget(new DesignText(QString::number(count) + " ", {alarm ? strong : number,
                                                                        alarm ? DesignPalette::danger : Names::ink,
                                                                        false, true, 1.2},
                                         pair));
        inside->addWidget(new DesignText(word, {number, alarm ? DesignPalette::danger : Names::inkMuted, false, true, 1.2},
                                         pair));
        layout->addWidget(pair);
    };
    const auto bar = [&] { layout->addWidget(new DesignText("|", {number, Names::faint}, line)); };
    group(sheet.newCount, "new", false);
    bar();
    group(sheet.alreadySavedCount, "already saved", false);
    bar();
    // One error reads "1 error" in the danger colour; none reads "0 errors" in the plain style.
    group(sheet.errorCount, sheet.errorCount == 1 ? "error" : "errors", sheet.errorCount > 0);
    layout->addStretch(1);
    // The visible text is split over many small labels, so the whole line gets one spoken name,
    // built from the sheet's own group texts.
    line->setAccessibleName(q(sheet.newGroup() + ", " + sheet.alreadySavedGroup() + ", " + sheet.errorGroup()));
    return line;
}

}  // namespace

SpellingImportView::SpellingImportView(SpellingEditor& editor, QWidget* parent) : QDialog(parent), editor_(editor) {
    frameAsSheet(*this);
    setWindowTitle("Import spellings");
    setFixedWidth(sheetWidth);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(24, 22, 24, 20);
    stack_->setSpacing(14);

    auto* header = row(12);
    caption_ = new DesignEyebrow({}, this);
    header->addWidget(caption_, 0, Qt::AlignTop);
    header->addStretch(1);
    closeButton_ = new DesignCloseButton("Close without importing", [this] { cancelImport(); }, this);
    header->addWidget(closeButton_, 0, Qt::AlignTop);
    stack_->addLayout(header);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    DesignText::Style titleStyle{DesignFont::serif(24), Names::ink};
    titleStyle.heading = true;
    titles->addWidget(new DesignText("Import spellings.", titleStyle, this));
    const QString intro = "A heard,written pair per row, or a single name column. Include a header row. Existing "
                          "spellings stay as they are.";
    const QFont mono = DesignFont::mono(11.5);
    // Each span is a start and a length in `intro`: "heard,written" is 13 characters from index 2,
    // "name" is 4 from index 42. Rewording the sentence must keep both words, with their first
    // occurrence being the one to set in mono, and the lengths in step.
    titles->addWidget(new FormattedText(intro, DesignFont::sans(Weight::regular, 12.5), Names::paletteCaptionText,
                                        {{int(intro.indexOf("heard,written")), 13, mono, std::nullopt, std::nullopt},
                                         {int(intro.indexOf("name")), 4, mono, std::nullopt, std::nullopt}},
                                        this));
    stack_->addLayout(titles);

    error_ = new SymbolLabel(this);
    stack_->addWidget(error_);

    auto* footer = row(12);
    footer_ = new DesignText({}, {DesignFont::sans(Weight::regular, 11.5), Names::paletteCaptionText, true}, this);
    footer->addWidget(footer_, 1, Qt::AlignVCenter);
    auto* buttons = row(8);
    cancel_ = new DesignButton("Cancel", {DesignButtonStyle::Kind::secondary}, this);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancelImport(); });
    buttons->addWidget(cancel_);
    import_ = new DesignButton({}, {DesignButtonStyle::Kind::primary}, this);
    import_->setObjectName("spelling-confirm-import");
    connect(import_, &QAbstractButton::clicked, this, [this] { confirmImport(); });
    buttons->addWidget(import_);
    footer->addLayout(buttons);
    stack_->addLayout(footer);

    // Comes last because refresh() writes to the caption, error, footer and import button, which
    // must all exist by then.
    tracking_.start(*this, [this] { refresh(); });
}

bool SpellingImportView::showsTable() const { return table_ != nullptr; }
// isHidden() tells whether the label itself was hidden, so the answer is right even while the
// dialog is not on screen, when isVisible() would be false.
QString SpellingImportView::errorText() const { return error_->isHidden() ? QString() : error_->text().text(); }
QString SpellingImportView::footerText() const { return footer_->text(); }

void SpellingImportView::refresh() {
    ImportSheet sheet = ImportSheet::of(editor_);
    // built_ forces the first pass through, even if the first sheet happens to equal the
    // default-constructed shown_.
    if (built_ && sheet == shown_) return;
    // These are the fields the table draws. Leaving the table alone when only the caption, footer
    // or error changes also keeps its scroll position. Anything new that rebuildTable() reads from
    // shown_ must be compared here too, or the table goes stale.
    const bool tableChanged = !built_ || sheet.visibleRows != shown_.visibleRows || sheet.showsTable != shown_.showsTable ||
                              sheet.moreRows != shown_.moreRows || sheet.errorCount != shown_.errorCount ||
                              sheet.newCount != shown_.newCount || sheet.alreadySavedCount != shown_.alreadySavedCount;
    shown_ = std::move(sheet);
    built_ = true;
    caption_->setText(q(shown_.caption));
    if (tableChanged) rebuildTable();
    error_->setVisible(shown_.errorLine.has_value());
    error_->text().setText(shown_.errorLine ? q(*shown_.errorLine) : QString());
    footer_->setText(q(shown_.footer));
    setLiteralText(*import_, q(shown_.importLabel));
    import_->updateGeometry();
    import_->setEnabled(shown_.canImport);
    // The height depends on the table, error and footer just set, so fitting has to follow them.
    fit();
    update();
}

void SpellingImportView::rebuildTable() {
    if (table_) {
        // deleteLater() destroys the old table only once control is back in the event loop, so it
        // is taken out of the layout at once; otherwise it would still claim room beside its
        // replacement when fit() runs.
        stack_->removeWidget(table_);
        table_->deleteLater();
        table_ = nullptr;
    }
    // table_ stays null here, which is what showsTable() reports.
    if (!shown_.showsTable) return;
    table_ = new QWidget(this);
    auto* tableStack = column(table_, 14);
    tableStack->addWidget(importCounts(shown_));
    auto* card = new DesignCard(
        [this] {
            DesignViews parts;
            auto* scroll = new QScrollArea;
            DesignScrollBars::apply(*scroll);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->viewport()->setAutoFillBackground(false);
            scroll->viewport()->setStyleSheet("background: transparent;");
            auto* rows = new QWidget;
            rows->setAutoFillBackground(false);
            auto* rowStack = column(rows, 0);
            bool first = true;
            for (const ImportSheet::Row& each : shown_.visibleRows) {
                // The line goes before each row but the first, so three rows get two lines and
                // none trails at the end.
                if (!first) rowStack->addWidget(new DesignHairline(rows));
                first = false;
                auto* line = new DesignText(q(each.line), {DesignFont::mono(11), Names::inkMuted});
                rowStack->addWidget(importRow(line, importCell(each.heard), importCell(each.written), importResult(each)));
            }
            // This note sits inside the scrolled content, so it counts towards the measured height
            // and is reached by scrolling past the last row.
            if (shown_.moreRows)
                rowStack->addWidget(new DesignText(q(*shown_.moreRows), {DesignFont::sans(Weight::regular, 11.5),
                                                                          Names::inkMuted, true, false, 0,
                                                                          QMargins(14, 8, 14, 8)},
                                                   rows));
            // The table is as high as its rows, up to `tableHeight`; only
            // past that does it scroll, with the bar beside the rows (the
            // heading keeps its columns over theirs).
            const int wanted = rowStack->totalHeightForWidth(sheetWidth - 48);
            // The height is measured at 572, the sheet width less the stack's 24 margins on both
            // sides. Rows 300 high still fit without a bar; at 301 the area stays 300 high and
            // scrolls. Rows that wrap further once the bar takes its width only lengthen the
            // scrolling.
            const bool scrolls = wanted > tableHeight;
            const int trailing =
                scrolls ? scroll->verticalScrollBar()->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
            rowStack->addStretch(1);
            scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            // The heading is made after the rows because it needs `trailing`: it stays outside the
            // scroll area, so its right margin must grow by the width the bar takes from the rows.
            parts.push_back(importRow(new DesignText("Row", importHeadingStyle()),
                                      new DesignText("Heard as", importHeadingStyle()),
                                      new DesignText("Written", importHeadingStyle()),
                                      new DesignText("Result", importHeadingStyle()), trailing));
            scroll->setWidget(rows);
            // The lower bound of 1 keeps a usable height should the rows measure zero or less.
            scroll->setFixedHeight(scrolls ? tableHeight : std::max(1, wanted));
            parts.push_back(scroll);
            return parts;
        },
        table_);
    tableStack->addWidget(card);
    // Index 2 lies after the header and titles and before the error line. Adding a fixed part
    // above the error line in the constructor means changing this number.
    stack_->insertWidget(2, table_);
}

void SpellingImportView::fit() { fitToWidth(*this, sheetWidth); }

void SpellingImportView::cancelImport() {
    editor_.clearImport();
    // The base class is named on purpose: the overridden reject() calls cancelImport(), so a plain
    // reject() here would recurse without end. Through that override Escape also clears the
    // import.
    QDialog::reject();
}

void SpellingImportView::confirmImport() {
    if (!editor_.canApplyImport()) return;
    editor_.applyImport();
    // The dialog closes only if applying has ended the import in the editor. While showingImport
    // is still set the sheet stays open, so the user can read what it shows and try again or
    // cancel.
    if (!editor_.showingImport.get()) QDialog::accept();
}

void SpellingImportView::paintEvent(QPaintEvent*) { paintSheet(*this); }

}  // namespace quillbox
