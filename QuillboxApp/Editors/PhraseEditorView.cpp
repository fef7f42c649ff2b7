/*
 * Shows the saved phrases and the menu transforms as rows on a page, and edits one phrase at a
 * time in a sheet. Widgets hand user input to the editor model, and the refresh() of the page and
 * of the sheet copies the model's state back into them. The page rebuilds its phrase section only
 * when the list differs from the one shown, while the transform badges follow the cleaner's state
 * through an observer of their own. A phrase is loaded into the model before the sheet is created,
 * and the end of the sheet discards what is left of the draft.
 */
#include "QuillboxApp/Editors/PhraseEditorView.hpp"

#include <chrono>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/DesignScrollBars.hpp"
#include "QuillboxApp/Design/DesignSymbols.hpp"
#include "QuillboxApp/Editors/EditorWidgets.hpp"
#include "QuillboxApp/QtSupport/WindowCloseKeys.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Text/Normalization.hpp"

namespace quillbox {
namespace {

using namespace EditorWidgets;
using Weight = DesignFont::Weight;
namespace Names = DesignPaletteNames;

// Draws `draw` into the cell, clipped to it, fading out over its last
// PhraseRow::fadeWidth points.
void paintFaded(QPainter& painter, const QRectF& cell, const std::function<void(QPainter&)>& draw) {
    // A cell can have no width, as the preview's does in a narrow row. A QImage of zero size is
    // null and cannot be painted on.
    if (cell.width() <= 0 || cell.height() <= 0) return;
    const qreal scale = painter.device()->devicePixelRatioF();
    // The layer is sized in device pixels but drawn on in points: a cell of 100 by 22 at a ratio
    // of 2 gets an image of 200 by 44 pixels, so text stays sharp on dense screens.
    QImage layer((cell.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        // This painter has its own block so that it has finished with the layer before the layer
        // is drawn on the widget.
        QPainter inner(&layer);
        inner.setRenderHint(QPainter::Antialiasing);
        inner.setRenderHint(QPainter::TextAntialiasing);
        draw(inner);
        // In a cell narrower than the fade the start is held at 0, so the gradient spans the whole
        // cell instead of beginning outside it.
        const qreal fadeStart = std::max<qreal>(0, cell.width() - PhraseRow::fadeWidth);
        QLinearGradient fade(fadeStart, 0, cell.width(), 0);
        fade.setColorAt(0, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        // DestinationIn keeps what is already drawn and multiplies it by the alpha of the fill, so
        // the black of the gradient never shows. Since the content itself turns transparent, the
        // fade works over whatever background the widget has. Only the band from `fadeStart` on is
        // filled; the pixels to its left stay as drawn.
        inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        inner.fillRect(QRectF(fadeStart, 0, cell.width() - fadeStart, cell.height()), fade);
    }
    painter.drawImage(cell.topLeft(), layer);
}

}  // namespace

// --- Rows ------------------------------------------------------------------

PhraseRow::PhraseRow(Snippet phrase, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      phrase_(std::move(phrase)),
      tag_(PhrasePageTexts::kindTag(phrase_.expansion)),
      preview_(PhrasePageTexts::expansionPreview(phrase_.expansion, std::chrono::system_clock::now())) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setLiteralText(*this, q(phrase_.trigger));
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// The name combines the trigger with the kind tag in lower case, and the description holds the
// full expansion, not the preview that the row paints.
QString PhraseRow::accessibleText(QAccessible::Text kind) const {
    if (kind == QAccessible::Name) return "Edit transform " + q(phrase_.trigger) + ", " + q(tag_).toLower();
    if (kind == QAccessible::Description) return q(phrase_.expansion);
    return {};
}

void PhraseRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(DesignDrawing::disabledOpacity);
    const qreal middle = height / 2.0;
    const QColor ink = colourOf(*this, Names::ink);
    const QColor muted = colourOf(*this, Names::inkMuted);

    // Trigger chip, at its natural width under the fade.
    const QFont chipFont = DesignFont::mono(11.5);
    const QString trigger = q(phrase_.trigger);
    const QColor chipFill = colourOf(*this, Names::chipFill);
    // The chip may be wider than its cell: the layer cuts it off and the fade softens the cut. Its
    // padding is 8 points at each side and 3 above and below, hence the 16 and the 6. With a font
    // height of 14 the chip is 20 high and starts at y = 1 in the cell of 22.
    paintFaded(painter, QRectF(14, middle - 11, triggerCellWidth, 22), [&](QPainter& cell) {
        const QFontMetricsF metrics(chipFont);
        const QRectF chip(0, (22 - (metrics.height() + 6)) / 2, metrics.horizontalAdvance(trigger) + 16,
                          metrics.height() + 6);
        DesignDrawing::fillRounded(cell, chip, 5, chipFill);
        cell.setFont(chipFont);
        cell.setPen(ink);
        cell.drawText(chip.adjusted(8, 3, 0, -3), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, trigger);
    });

    // The arrow starts after the full cell, not after the chip, so arrows and previews line up
    // from row to row whatever the length of the trigger.
    qreal x = 14 + triggerCellWidth + 12;
    DesignSymbols::draw(painter, "arrow.right", QRectF(x, middle - 5, 14, 10), muted, Weight::medium);
    x += 14 + 12;

    // Trailing parts: the chevron, then the kind tag before it.
    const qreal chevronLeft = width() - 12 - 12;
    DesignSymbols::draw(painter, "chevron.right", QRectF(chevronLeft, middle - 5, 12, 10), muted, Weight::semibold);
    const QFont tagFont = DesignDrawing::tracked(DesignFont::mono(10), 0.9);
    const QString tagText = q(tag_);
    const qreal tagWidth = QFontMetricsF(tagFont).horizontalAdvance(tagText);
    const qreal tagLeft = chevronLeft - 12 - tagWidth;
    painter.setFont(tagFont);
    painter.setPen(muted);
    painter.drawText(QRectF(tagLeft, 0, tagWidth + 2, height), Qt::AlignLeft | Qt::AlignVCenter, tagText);

    QFont previewFont = DesignFont::sans(Weight::regular, 13);
    previewFont.setItalic(preview_.italic);
    const QColor previewColour = preview_.italic ? colourOf(*this, Names::paletteCaptionText) : ink;
    const QString previewText = q(preview_.text);
    // The width is held at 0 or more because a narrow row can put the tag to the left of `x`;
    // paintFaded() then draws nothing.
    paintFaded(painter, QRectF(x, middle - 10, std::max<qreal>(0, tagLeft - 12 - x), 20), [&](QPainter& cell) {
        cell.setFont(previewFont);
        cell.setPen(previewColour);
        // The rectangle is far wider than any cell, so the text is laid out at its natural width
        // and ends in the fade of the layer.
        cell.drawText(QRectF(0, 0, 1e6, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, previewText);
    });
}

// A short text with an optional dot before it. The dot takes 6 points and the gap after it 5;
// sizeHint() and paintEvent() must agree on these 11 points, or the text is cut or sits off its
// place.
class TransformRow::BadgeView final : public QWidget {
public:
    explicit BadgeView(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

    // The widget has a fixed size policy, so the layout must be told when the hint changes. The
    // repaint is requested as well, because a new text or dot can leave the size as it was.
    void setBadge(const PhrasePageTexts::Badge& badge) {
        badge_ = badge;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const qreal text = QFontMetricsF(font()).horizontalAdvance(q(badge_.text));
        // With a dot and a text 40 points wide the sum is 11 + 40 + 1 = 52; without the dot it is
        // 41.
        const qreal dot = badge_.dot == PhrasePageTexts::Badge::Dot::none ? 0 : 6 + 5;
        return {DesignDrawing::wholePoints(dot + text + 1), 16};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        qreal x = 0;
        if (badge_.dot != PhrasePageTexts::Badge::Dot::none) {
            const DynamicColor& colour =
                badge_.dot == PhrasePageTexts::Badge::Dot::accent ? DesignPalette::accent : DesignPalette::warning;
            painter.setPen(Qt::NoPen);
            painter.setBrush(colourOf(*this, colour));
            painter.drawEllipse(QRectF(0, height() / 2.0 - 3, 6, 6));
            x = 11;
        }
        painter.setFont(font());
        painter.setPen(colourOf(*this, Names::inkMuted));
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, q(badge_.text));
    }

    // Hides QWidget::font(), so the text is measured and painted in the same tracked font and not
    // in the one the widget inherits.
    QFont font() const { return DesignDrawing::tracked(DesignFont::mono(10), 0.95); }

private:
    PhrasePageTexts::Badge badge_;
};

TransformRow::TransformRow(const PhrasePageTexts::MenuTransform& transform, QWidget* parent) : QWidget(parent) {
    setObjectName("transform-" + q(transform.id));
    setMinimumHeight(42);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 6, 12, 6);
    layout->setSpacing(12);
    auto* title = new DesignText(q(transform.title), {DesignFont::sans(Weight::medium, 13), Names::ink}, this);
    // The fixed title width makes the details start in one column, at 14 + 150 + 12 = 176. The
    // detail takes the stretch, which keeps the badge at the right edge.
    title->setFixedWidth(150);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    auto* detail = new DesignText(q(transform.detail),
                                  {DesignFont::sans(Weight::regular, 11.5), Names::paletteCaptionText, true}, this);
    layout->addWidget(detail, 1, Qt::AlignVCenter);
    badgeView_ = new BadgeView(this);
    layout->addWidget(badgeView_, 0, Qt::AlignVCenter);
    setAccessibleName(q(transform.title) + ", " + q(transform.detail));
}

void TransformRow::setBadge(PhrasePageTexts::Badge badge) {
    // refreshTransforms() sends a badge to each row on every change of state; dropping an equal
    // one spares the row a new layout and repaint.
    if (badge == badge_) return;
    badge_ = std::move(badge);
    badgeView_->setBadge(badge_);
    badgeView_->setAccessibleName(q(badge_.text));
}

// --- The page ----------------------------------------------------------------

class PhraseEditorView::NewTransformButton final : public QAbstractButton, public DesignAccessibleElement {
public:
    explicit NewTransformButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName("phrase-new");
        setLiteralText(*this, "New transform");
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const qreal text = QFontMetricsF(DesignFont::sans(Weight::medium, 13)).horizontalAdvance("New transform");
        // From left to right: margin 6, square 24, gap 8, text, margin 10. paintEvent() starts the
        // text at the same 6 + 24 + 8 = 38, so the two must change together.
        return {DesignDrawing::wholePoints(6 + 24 + 8 + text + 10), 32};
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? QString("New transform") : QString();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(DesignDrawing::disabledOpacity);
        const QColor ink = colourOf(*this, DesignPalette::accentInk);
        const QRectF square(6, (height() - 24) / 2.0, 24, 24);
        DesignDrawing::fillRounded(painter, square, 6, colourOf(*this, DesignPalette::accentWash));
        // An inset of 6.5 on each side leaves the plus 11 points wide in the middle of the
        // 24-point square.
        DesignSymbols::draw(painter, "plus", square.adjusted(6.5, 6.5, -6.5, -6.5), ink, Weight::semibold);
        painter.setFont(DesignFont::sans(Weight::medium, 13));
        painter.setPen(ink);
        painter.drawText(QRectF(square.right() + 8, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                         "New transform");
    }
};

PhraseEditorView::PhraseEditorView(PhraseEditor& editor, std::shared_ptr<CleanupSelection> transformModel,
                                   QWidget* parent)
    : QWidget(parent), editor_(editor), transformModel_(std::move(transformModel)) {
    stack_ = column(this, 18);

    banner_ = new QWidget(this);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(0, 0, 0, 0);
    bannerRow->setSpacing(10);
    auto* bannerLabel = new SymbolLabel(banner_);
    bannerText_ = &bannerLabel->text();
    bannerRow->addWidget(bannerLabel, 1, Qt::AlignTop);
    reload_ = new DesignButton("Reload", {DesignButtonStyle::Kind::secondary}, banner_);
    reload_->setObjectName("phrase-reload");
    reload_->setAccessibleName("Reload transform library");
    connect(reload_, &QAbstractButton::clicked, this, [this] { editor_.reload(); });
    bannerRow->addWidget(reload_, 0, Qt::AlignTop);
    stack_->addWidget(banner_);

    // The phrases must come after the banner and before the transforms: with no earlier section to
    // replace, rebuildPhrases() inserts at index 1, directly below the banner at index 0.
    rebuildPhrases(editor_.items.get());

    transforms_ = new DesignSection("On selected text \u00B7 from the panel menu", q(PhrasePageTexts::transformsFooterText),
                                    [this] {
                                        DesignViews rows;
                                        for (const auto& each : PhrasePageTexts::menuTransforms) {
                                            // The rows are kept in the order of `menuTransforms`,
                                            // because refreshTransforms() matches the two by
                                            // index.
                                            transformRows_.push_back(new TransformRow(each));
                                            rows.push_back(transformRows_.back());
                                        }
                                        return rows;
                                    },
                                    this);
    stack_->addWidget(transforms_);
    stack_->addStretch(1);

    if (transformModel_) {
        // The observer's callback goes through the main queue and can come after the page is gone,
        // so it holds a QPointer and checks it first.
        QPointer<PhraseEditorView> self(this);
        hostChanges_ = transformModel_->thorough().observeState(MainQueue::shared(), [self](const CleanerState&) {
            if (self) self->refreshTransforms();
        });
    }
    // Called once directly so that the badges and the footer also get their texts when there is no
    // transform model, and so no observer.
    refreshTransforms();
    // Started last, since refresh() uses the banner, the phrase rows, the button and the
    // empty-state text, which must exist by then.
    tracking_.start(*this, [this] { refresh(); });
}

PhraseEditorView::~PhraseEditorView() {
    // An open sheet is removed here, while the members of the page still exist. It is disconnected
    // first so that its `finished` signal cannot run the handler of a page that is being
    // destroyed.
    if (sheet_) {
        sheet_->disconnect(this);
        delete sheet_;
    }
}

std::optional<PhrasePageTexts::ThoroughModel> PhraseEditorView::thorough() const {
    // Without a transform model there is no state to report, and the badges and the footer are
    // chosen from nullopt. Otherwise state and name are read from the host on each call, so
    // nothing here can go stale.
    if (!transformModel_) return std::nullopt;
    CleanerHost& host = transformModel_->thorough();
    return PhrasePageTexts::ThoroughModel{host.state(), host.modelName()};
}

void PhraseEditorView::rebuildPhrases(const std::vector<Snippet>& phrases) {
    shownPhrases_ = phrases;
    // The position must be read before the old section leaves the layout; afterwards indexOf()
    // would return -1. The new section takes the same place, above the transforms.
    const int place = phrases_ ? stack_->indexOf(phrases_) : 1;
    if (phrases_) {
        stack_->removeWidget(phrases_);
        // The old section lives on until control is back in the event loop, so a rebuild that
        // starts in a handler of one of its widgets does not destroy that widget in the middle of
        // the call.
        phrases_->deleteLater();
    }
    // These pointers belong to the old section, and refresh() must not touch them once it is
    // deleted.
    phraseRows_.clear();
    // The builder has to run while the section is being constructed: it captures `phrases` by
    // reference, and refresh() uses the `newTransform_` and `emptyState_` it sets right after the
    // rebuild.
    phrases_ = new DesignSection("When you say", std::nullopt, [this, &phrases] {
        DesignViews rows;
        for (const Snippet& phrase : phrases) {
            // The click handler holds its own copy of the phrase, since the row outlives the list
            // passed in here.
            phraseRows_.push_back(new PhraseRow(phrase, [this, phrase] { openPhrase(phrase); }));
            rows.push_back(phraseRows_.back());
        }
        auto* bottom = new QWidget;
        auto* bottomStack = column(bottom, 0);
        emptyState_ = new DesignText("Nothing saved yet. Add an email address, a signature, or text you use often.",
                                     {DesignFont::sans(Weight::regular, 12), Names::paletteCaptionText, true, false, 0,
                                      QMargins(14, 12, 14, 4)},
                                     bottom);
        bottomStack->addWidget(emptyState_);
        auto* bar = row(8);
        bar->setContentsMargins(8, 5, 10, 5);
        newTransform_ = new NewTransformButton(bottom);
        connect(newTransform_, &QAbstractButton::clicked, this, [this] { openNew(); });
        bar->addWidget(newTransform_, 0, Qt::AlignVCenter);
        bar->addSpacing(8);
        bar->addStretch(1);
        bar->addWidget(new DesignText("Whole phrases, any capitalization. Works at every cleanup level except Off.",
                                      {DesignFont::sans(Weight::regular, 11.5), Names::inkMuted, false, false, 0,
                                       QMargins(0, 0, 6, 0)},
                                      bottom),
                       0, Qt::AlignVCenter);
        bottomStack->addLayout(bar);
        rows.push_back(bottom);
        return rows;
    }, this);
    stack_->insertWidget(place, phrases_);
}

void PhraseEditorView::refresh() {
    const std::vector<Snippet> phrases = editor_.items.get();
    // An unchanged list keeps its row widgets, and with them the keyboard focus; a changed draft
    // or error alone causes no rebuild.
    if (!shownPhrases_ || *shownPhrases_ != phrases) rebuildPhrases(phrases);
    const std::optional<std::string> error = editor_.error.get();
    const bool loadFailed = editor_.loadFailed.get();
    const bool draft = editor_.hasUnsavedChanges();
    // A failed save or delete sets `error` too, but without `loadFailed` it does not raise the
    // banner; the sheet shows it in its own error row.
    banner_->setVisible(error && loadFailed);
    bannerText_->setText(error ? q(*error) : QString());
    // The enabled states mirror the guards of openPhrase() and openNew(). After a failed load the
    // phrases read earlier can still be opened, while a new one cannot be started.
    for (PhraseRow* each : phraseRows_) each->setEnabled(!draft);
    newTransform_->setEnabled(!draft && !loadFailed);
    emptyState_->setVisible(phrases.empty());
}

void PhraseEditorView::refreshTransforms() {
    // One reading of the model serves all badges and the footer, so they cannot describe different
    // states.
    const auto model = thorough();
    for (std::size_t i = 0; i < transformRows_.size(); ++i)
        transformRows_[i]->setBadge(PhrasePageTexts::badge(PhrasePageTexts::menuTransforms[i], model));
    transforms_->footer()->setText(q(PhrasePageTexts::transformsFooter(model)));
}

// isHidden() tells whether the widget itself was hidden, whereas isVisible() would also be false
// while the page is not on screen. The answers therefore hold before the page is first shown.
bool PhraseEditorView::showsLoadError() const { return !banner_->isHidden(); }
QString PhraseEditorView::loadErrorText() const { return showsLoadError() ? bannerText_->text() : QString(); }
bool PhraseEditorView::showsEmptyState() const { return !emptyState_->isHidden(); }
QString PhraseEditorView::transformsFooter() const { return transforms_->footer()->text(); }

void PhraseEditorView::openPhrase(const Snippet& phrase) {
    // edit() has this guard too, but it returns silently; without the check here the sheet would
    // open on the old draft instead of the phrase clicked.
    if (editor_.hasUnsavedChanges()) return;
    editor_.edit(phrase);
    openSheet();
}

void PhraseEditorView::openNew() {
    if (editor_.hasUnsavedChanges() || editor_.loadFailed.get()) return;
    editor_.startNew();
    openSheet();
}

void PhraseEditorView::openSheet() {
    if (sheet_) return;
    QPointer<PhraseEditorView> self(this);
    sheet_ = new PhraseFormSheet(
        editor_,
        [self] {
            // accept() makes the dialog emit `finished`, so closing after a save or a delete takes
            // the same path of cleaning up as a cancel.
            if (self && self->sheet_) self->sheet_->accept();
        },
        this);
    sheetOpen_ = true;
    connect(sheet_, &QDialog::finished, this, [this] {
        // After a successful save the draft equals the saved phrase, and this only clears the
        // error; after a cancel it drops the edits. The sheet is still emitting its signal here,
        // hence deleteLater(). Clearing `sheet_` at once lets openSheet() create the next sheet
        // before the old one is deleted.
        editor_.discardDraft();
        sheetOpen_ = false;
        if (sheet_) sheet_->deleteLater();
        sheet_ = nullptr;
    });
    // open() shows the sheet as window-modal and returns immediately, unlike exec(), so the
    // cleanup has to hang on `finished`.
    sheet_->open();
}

void PhraseEditorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), colourOf(*this, Names::pageSurface));
}

// --- The sheet ---------------------------------------------------------------

PhraseFormSheet::PhraseFormSheet(PhraseEditor& editor, std::function<void()> close, QWidget* parent)
    : QDialog(parent), editor_(editor), close_(std::move(close)) {
    frameAsSheet(*this);
    setWindowTitle("Save a transform");
    // Escape rejects it, as any dialog; Ctrl+W closes it as its × does.
    closeOnKeys(*this, CloseKeys::controlW);
    setFixedWidth(sheetWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 22, 24, 20);
    stack->setSpacing(16);

    auto* header = row(8);
    tag_ = new DesignText({}, tagStyle(), this);
    header->addWidget(tag_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    unsaved_ = new DesignText("Unsaved changes", {DesignFont::sans(Weight::regular, 11.5), Names::paletteCaptionText},
                              this);
    header->addWidget(unsaved_, 0, Qt::AlignVCenter);
    closeButton_ = new DesignCloseButton("Close without saving", [this] { reject(); }, this);
    closeButton_->setObjectName("phrase-close");
    header->addWidget(closeButton_, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    DesignText::Style titleStyle{DesignFont::serif(24), Names::ink};
    titleStyle.heading = true;
    stack->addWidget(new DesignText("Save a transform.", titleStyle, this));

    auto* triggerGroup = new QVBoxLayout;
    triggerGroup->setSpacing(6);
    triggerGroup->addWidget(new DesignText("When you say", labelStyle(), this));
    auto* triggerFrame = new FieldFrame(this);
    triggerFrame->setFixedHeight(34);
    auto* triggerInside = new QHBoxLayout(triggerFrame);
    triggerInside->setContentsMargins(12, 0, 12, 0);
    trigger_ = new QLineEdit(triggerFrame);
    plainInput(*trigger_, DesignFont::sans(Weight::regular, 14));
    trigger_->setPlaceholderText("For example, my work email");
    trigger_->setObjectName("phrase-trigger");
    trigger_->setAccessibleName("When you say");
    triggerInside->addWidget(trigger_);
    triggerGroup->addWidget(triggerFrame);
    triggerGroup->addWidget(new DesignText("Matches the whole phrase, any capitalization.", noteStyle(), this));
    stack->addLayout(triggerGroup);
    // textEdited reports typing but not setText(), so refresh() can write the field without its
    // text coming back to the model as input.
    connect(trigger_, &QLineEdit::textEdited, this,
            [this](const QString& text) { editor_.setTrigger(text.toStdString()); });

    auto* expansionGroup = new QVBoxLayout;
    expansionGroup->setSpacing(6);
    expansionGroup->addWidget(new DesignText("Type instead", labelStyle(), this));
    auto* expansionFrame = new FieldFrame(this);
    expansionFrame->setFixedHeight(96);
    auto* expansionInside = new QHBoxLayout(expansionFrame);
    expansionInside->setContentsMargins(6, 6, 6, 6);
    expansion_ = new QPlainTextEdit(expansionFrame);
    DesignScrollBars::apply(*expansion_);
    expansion_->setFont(DesignFont::mono(12.5));
    expansion_->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of inserting a tab character.
    expansion_->setTabChangesFocus(true);
    expansion_->viewport()->setAutoFillBackground(false);
    expansion_->setStyleSheet("QPlainTextEdit { background: transparent; }");
    expansion_->setObjectName("phrase-expansion");
    expansion_->setAccessibleName("Type instead");
    expansionInside->addWidget(expansion_);
    expansionGroup->addWidget(expansionFrame);
    // Unlike textEdited, textChanged also fires when the program sets the text, so refresh()
    // raises `writing_` while it fills the field.
    connect(expansion_, &QPlainTextEdit::textChanged, this, [this] {
        if (!writing_) editor_.setExpansion(expansion_->toPlainText().toStdString());
    });

    auto* tokens = row(6);
    auto addButton = [this](QBoxLayout* into, const char* label, const char* name, DesignButtonStyle::Kind kind,
                            std::function<void()> action) {
        auto* button = new DesignButton(label, {kind}, this);
        button->setObjectName(name);
        // The buttons can be reached with Tab but take no focus on a click, so the field being
        // typed in keeps it.
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        into->addWidget(button, 0, Qt::AlignTop);
        // button() finds the buttons in this list by object name. refresh() looks up
        // "phrase-delete" and "phrase-save", so both must be added before the tracking starts.
        buttons_.push_back(button);
        return button;
    };
    using Kind = DesignButtonStyle::Kind;
    addButton(tokens, "+ Date", "phrase-date", Kind::secondary, [this] { appendToken("{date}"); })
        ->setAccessibleName("Insert date placeholder");
    addButton(tokens, "+ Clipboard", "phrase-clipboard", Kind::secondary, [this] { appendToken("{clipboard}"); })
        ->setAccessibleName("Insert clipboard placeholder");
    DesignText::Style tokenNote = noteStyle();
    tokenNote.insets = QMargins(4, 0, 0, 0);
    tokens->addWidget(new DesignText("{date} becomes today\u2019s date; {clipboard} becomes whatever you copied "
                                     "before dictating.",
                                     tokenNote, this),
                      1, Qt::AlignTop);
    expansionGroup->addLayout(tokens);
    stack->addLayout(expansionGroup);

    auto* errorLabel = new SymbolLabel(this);
    errorRow_ = errorLabel;
    error_ = &errorLabel->text();
    stack->addWidget(errorRow_);

    auto* actions = row(8);
    addButton(actions, "Delete", "phrase-delete", Kind::secondary, [this] { deleteEntry(); });
    actions->addWidget(new DesignText(saveHint, tagStyle(), this), 0, Qt::AlignVCenter);
    actions->addStretch(1);
    addButton(actions, "Cancel", "phrase-cancel", Kind::secondary, [this] { reject(); });
    addButton(actions, "Save", "phrase-save", Kind::primary, [this] { saveDraft(); });
    stack->addLayout(actions);
    // Qt tells the main Return key from the Enter key of the keypad, so each needs a shortcut.
    // They do not depend on the state of the Save button; saveDraft() checks canSave() itself.
    for (QKeySequence keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] { saveDraft(); });
    }

    // The question is held as a function, and deleteEntry() takes an empty one as a refusal.
    confirmDelete = [this] {
        return confirmDestructive(this, "Delete this transform?", "Your other saved transforms will stay in the library.",
                                  "Delete Transform");
    };

    tracking_.start(*this, [this] { refresh(); });
}

DesignButton& PhraseFormSheet::button(const char* name) const { return namedButton(buttons_, name); }

QString PhraseFormSheet::tagText() const { return tag_->shownText(); }
bool PhraseFormSheet::showsUnsavedChanges() const { return !unsaved_->isHidden(); }
QString PhraseFormSheet::errorText() const { return errorRow_->isHidden() ? QString() : error_->text(); }

void PhraseFormSheet::refresh() {
    const bool editing = editor_.original.get().has_value();
    const bool draft = editor_.hasUnsavedChanges();
    tag_->setText(editing ? "Edit transform" : "New transform");
    unsaved_->setVisible(draft);
    const std::string trigger = editor_.trigger.get();
    // The model holds NFC while the field holds what was typed. An "e" followed by a combining
    // accent equals the stored "é" only after normalization; compared directly, the field would be
    // rewritten during typing and the cursor would jump.
    if (text::nfc(trigger_->text().toStdString()) != trigger) trigger_->setText(q(trigger));
    const std::string expansion = editor_.expansion.get();
    if (text::nfc(expansion_->toPlainText().toStdString()) != expansion) {
        // Both setPlainText() and the change of block format below can fire textChanged, so the
        // flag stays up until the two are done.
        writing_ = true;
        expansion_->setPlainText(q(expansion));
        // Three points between lines; new lines take the format of the one before.
        QTextCursor all(expansion_->document());
        all.select(QTextCursor::Document);
        QTextBlockFormat spaced;
        spaced.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
        all.mergeBlockFormat(spaced);
        // setPlainText() puts the cursor at the start; at the end, typing goes on after an
        // appended placeholder.
        expansion_->moveCursor(QTextCursor::End);
        writing_ = false;
    }
    const std::optional<std::string> error = editor_.error.get();
    errorRow_->setVisible(error.has_value());
    error_->setText(error ? q(*error) : QString());
    DesignButton& remove = button("phrase-delete");
    remove.setVisible(editing);
    // The same conditions as in PhraseEditor::delete_(), so the button is not offered when the
    // model would ignore it.
    remove.setEnabled(!draft && !editor_.loadFailed.get());
    button("phrase-save").setEnabled(editor_.canSave());
    // Comes after the rows are shown or hidden and the error text is set, since these change the
    // height the sheet needs.
    fit();
    update();
}

void PhraseFormSheet::fit() { fitToWidth(*this, sheetWidth); }

void PhraseFormSheet::saveDraft() {
    if (!editor_.canSave()) return;
    editor_.save();
    // save() returns nothing, so its success is read from the model. If the phrase was written but
    // the reload after it failed, `error` is set and the sheet stays open to show it.
    if (!editor_.error.get() && !editor_.hasUnsavedChanges() && close_) close_();
}

void PhraseFormSheet::deleteEntry() {
    // Checked before the question, so that nobody is asked to confirm a deletion the model would
    // then ignore.
    if (editor_.hasUnsavedChanges() || editor_.loadFailed.get() || !editor_.original.get()) return;
    if (!confirmDelete || !confirmDelete()) return;
    editor_.delete_();
    if (!editor_.error.get() && close_) close_();
}

// The token goes to the end of the text, not to the cursor: "Sent on " becomes "Sent on {date}".
// It is added in the model, and refresh() then finds the field different and rewrites it.
void PhraseFormSheet::appendToken(const char* token) { editor_.setExpansion(editor_.expansion.get() + token); }

void PhraseFormSheet::reject() {
    // Discarded before the base class ends the dialog, so handlers of `finished` already find a
    // clean draft. The discard in the page's handler then changes nothing more.
    editor_.discardDraft();
    QDialog::reject();
}

void PhraseFormSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    trigger_->setFocus(Qt::OtherFocusReason);
}

void PhraseFormSheet::paintEvent(QPaintEvent*) {
    followAppearance(*this, {trigger_, expansion_});
    paintSheet(*this);
}

}  // namespace quillbox
