/*
 * Shows the model's state as a stack of rows and sends clicks and edits back to it. The view
 * builds its widgets once; refresh() then copies the model's state onto them and showMarks() lays
 * the differences over both texts. The user's typing goes the other way, from the editor to the
 * model, and writingResult_ keeps the view's own writes from taking that path. watchForRefit()
 * asks the window for a new size when the result, message or refusal changes, and the window caps
 * its height. Closing the window resets the model.
 */
#include "QuillboxApp/TransformSelection/SelectionCleanupWindow.hpp"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignScrollBars.hpp"
#include "QuillboxApp/QtSupport/WindowCloseKeys.hpp"
#include "QuillboxApp/TransformSelection/SelectionCleanupLayout.hpp"
#include "QuillboxApp/TransformSelection/SelectionDiff.hpp"
#include "Support/Async/Executor.hpp"

namespace quillbox {
namespace {

using Weight = DesignFont::Weight;

// The radius is half of chipHeight, the largest that fits, so the two must change together.
constexpr qreal chipHeight = 28;
constexpr qreal chipPadding = 12;
constexpr qreal chipRadius = 14;

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

DesignText::Style labelStyle() {
    return {DesignFont::mono(10), DesignPalette::textTertiary, false, true, 1.2};
}
DesignText::Style noteStyle() { return {DesignFont::sans(Weight::regular, 11.5), DesignPalette::textSecondary, true}; }

// The height a text needs at the given width, in the application font at 13
// points, as the areas are sized.
double measuredHeight(const std::string& text, double width) {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(13);
    // The box is tall enough not to limit the text, so only the width wraps it. The added space
    // gives an empty text, or one that ends in a newline, a last line to measure.
    const QRectF box = QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e7), Qt::TextWordWrap,
                                                        q(text) + QStringLiteral(" "));
    return box.height();
}

// Plain text shown read-only or editable, with marks as character formats.
QTextEdit* textArea(QFont font, QWidget* parent) {
    auto* area = new QTextEdit(parent);
    DesignScrollBars::apply(*area);
    area->setAcceptRichText(false);
    area->setFont(font);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setLineWrapMode(QTextEdit::WidgetWidth);
    area->setTabChangesFocus(true);
    // A margin here would narrow the lines below the width used in measuredHeight(), and the area
    // could come out too short.
    area->document()->setDocumentMargin(0);
    area->viewport()->setAutoFillBackground(false);
    area->setStyleSheet("QTextEdit { background: transparent; }");
    return area;
}

// Puts the segments' formats on the document's text, which must already be
// their concatenation; the caret and the selection stay where they are.
void applyMarks(QTextEdit& area, const std::vector<SelectionDiff::Segment>& segments, const QTextCharFormat& mark) {
    QTextCursor all(area.document());
    // Clears the marks of the last pass first, since the loop below sets a format only on marked
    // runs.
    all.select(QTextCursor::Document);
    all.setCharFormat(QTextCharFormat());
    int position = 0;
    for (const auto& segment : segments) {
        // Cursor positions count UTF-16 units, so the length is taken from the QString: an "é" of
        // two bytes in the segment moves the position by one. After an unmarked "so ", a marked
        // "um " is formatted from position 3 to 6.
        const int length = static_cast<int>(q(segment.text).size());
        if (segment.marked) {
            QTextCursor run(area.document());
            run.setPosition(position);
            run.setPosition(position + length, QTextCursor::KeepAnchor);
            run.setCharFormat(mark);
        }
        position += length;
    }
}

// A rounded box drawn behind its children: the editor's frame and the
// refusal notice.
class Box final : public QWidget {
public:
    Box(DynamicColor fill, DynamicColor border, QWidget* parent) : QWidget(parent), fill_(fill), border_(border) {}

protected:
    void paintEvent(QPaintEvent*) override {
        // Colours are resolved at each paint, so a repaint is enough to follow a change of
        // appearance.
        const AppearanceSettings now = DesignEnvironment::settings(*this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        DesignDrawing::fillRounded(painter, rect(), 8, fill_.resolve(now));
        DesignDrawing::strokeInside(painter, rect(), 8, border_.resolve(now));
    }

private:
    DynamicColor fill_;
    DynamicColor border_;
};

}  // namespace

TransformChip::TransformChip(QString title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), action_(std::move(action)) {
    setLiteralText(*this, title);
    setObjectName(title);
    // A click leaves the focus, and so the caret, in the editor.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // enabled_ is the chip's own flag and doesn't disable the widget, so clicks still arrive on a
    // disabled chip and are stopped here.
    connect(this, &QAbstractButton::clicked, [this] {
        if (enabled_ && action_) action_();
    });
}

void TransformChip::setState(bool active, bool enabled) {
    if (active == active_ && enabled == enabled_) return;
    active_ = active;
    enabled_ = enabled;
    update();
}

QSize TransformChip::sizeHint() const {
    // Uses the font that paintEvent() draws with, so the title fits. A title 50.3 wide gives 74.3,
    // rounded up to 75.
    const qreal width = QFontMetricsF(DesignFont::sans(Weight::medium, 12.5)).horizontalAdvance(literalText(*this));
    return {static_cast<int>(std::ceil(width + 2 * chipPadding)), static_cast<int>(chipHeight)};
}

// Clicks in the corners outside the rounded shape don't count.
bool TransformChip::hitButton(const QPoint& position) const {
    return DesignDrawing::continuousRoundedRect(rect(), chipRadius).contains(position);
}

QString TransformChip::accessibleText(QAccessible::Text kind) const {
    return kind == QAccessible::Name ? literalText(*this) : QString();
}

// Reports enabled_ itself, because setState() leaves the widget enabled as far as Qt knows.
QAccessible::State TransformChip::accessibleState() const {
    QAccessible::State state;
    state.selectable = true;
    state.selected = active_;
    state.disabled = !enabled_;
    return state;
}

void TransformChip::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    const QRectF shape = rect();
    DesignDrawing::fillRounded(painter, shape, chipRadius,
                               (active_ ? DesignPalette::accentWash : DesignPalette::surface).resolve(now));
    DesignDrawing::strokeInside(painter, shape, chipRadius,
                                (active_ ? DesignPalette::accent : DesignPalette::border).resolve(now));
    painter.setFont(DesignFont::sans(Weight::medium, 12.5));
    painter.setPen((active_ ? DesignPalette::accentInk : DesignPalette::textSecondary).resolve(now));
    painter.drawText(shape, Qt::AlignCenter, literalText(*this));
}

// Builds the rows from top to bottom once, leaving the changing texts and states to refresh(). The
// compact layout has tighter spacing and leaves out the header, the section labels and the
// refusal's detail.
SelectionCleanupView::SelectionCleanupView(std::shared_ptr<SelectionCleanupModel> model, double maximumContentHeight,
                                           std::shared_ptr<PasteboardAccess> pasteboard, std::function<void()> close,
                                           std::function<void()> resize, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      maximumContentHeight_(maximumContentHeight),
      pasteboard_(std::move(pasteboard)),
      close_(std::move(close)),
      resize_(std::move(resize)) {
    const bool small = compact();
    setFixedWidth(static_cast<int>(SelectionCleanupLayout::contentWidth));
    rows_ = new QVBoxLayout(this);
    rows_->setSizeConstraint(QLayout::SetMinimumSize);
    const int vertical = small ? 12 : 20;
    const int side = static_cast<int>(SelectionCleanupLayout::horizontalPadding);
    rows_->setContentsMargins(side, vertical, side, vertical);
    rows_->setSpacing(small ? 6 : 12);

    // In the compact layout header_ and onDevice_ are not made, so the other methods test them
    // before use.
    if (!small) {
        auto* header = new QHBoxLayout;
        header->setSpacing(12);
        header_ = new DesignText({}, labelStyle(), this);
        header->addWidget(header_);
        header->addStretch();
        onDevice_ = new DesignText("AI transforms run on this computer", labelStyle(), this);
        header->addWidget(onDevice_);
        rows_->addLayout(header);
    }

    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(6);
    // The order matters: refresh() takes chip 0 as the cleanup and chip i + 1 as the transform at
    // i.
    chips_.push_back(new TransformChip("Clean up", [this] { model_->cleanUp(); }, this));
    for (TextTransform each : allCases<TextTransform>())
        chips_.push_back(new TransformChip(q(shortTitle(each)), [this, each] { model_->choose(each); }, this));
    for (auto* chip : chips_) chipRow->addWidget(chip);
    chipRow->addStretch();
    rows_->addLayout(chipRow);

    unavailable_ = new DesignText({}, noteStyle(), this);
    unavailable_->setObjectName("selection-cleanup-unavailable");
    rows_->addWidget(unavailable_);

    auto section = [&](const char* label, QWidget* area) {
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        if (!small) column->addWidget(new DesignText(label, labelStyle(), this));
        column->addWidget(area);
        rows_->addLayout(column);
    };
    originalText_ = textArea(DesignFont::sans(Weight::regular, 12.5), this);
    originalText_->setReadOnly(true);
    originalText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    originalText_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    section("Original", originalText_);

    auto* frame = new Box(DesignPalette::surface, DesignPalette::border, this);
    auto* inside = new QVBoxLayout(frame);
    // The side margins are the editorPadding that resultTextWidth subtracts: 640 less 48 less 12
    // leaves 580.
    inside->setContentsMargins(static_cast<int>(SelectionCleanupLayout::editorPadding), 2,
                               static_cast<int>(SelectionCleanupLayout::editorPadding), 2);
    resultEditor_ = textArea(DesignFont::sans(Weight::regular, 13), frame);
    resultEditor_->setObjectName("selection-cleanup-preview");
    inside->addWidget(resultEditor_);
    section("Result \u00b7 edit it before you accept", frame);
    // Typing reaches the model here. refresh() then finds the editor and the model equal and
    // leaves the text, and with it the caret, alone.
    connect(resultEditor_, &QTextEdit::textChanged, this, [this] {
        if (writingResult_) return;
        model_->result.set(resultEditor_->toPlainText().toStdString());
    });

    refusal_ = new Box(DesignPalette::warning.withOpacity(0.16f), DesignPalette::warning.withOpacity(0.55f), this);
    refusal_->setObjectName("selection-cleanup-refused");
    auto* notice = new QVBoxLayout(refusal_);
    notice->setSpacing(2);
    notice->setContentsMargins(12, small ? 6 : 10, 12, small ? 6 : 10);
    refusalHeadline_ = new DesignText({}, {DesignFont::sans(Weight::medium, 12), DesignPalette::textPrimary, true},
                                      refusal_);
    notice->addWidget(refusalHeadline_);
    refusalDetail_ = new DesignText({}, noteStyle(), refusal_);
    notice->addWidget(refusalDetail_);
    refusalDetail_->setVisible(!small);
    rows_->addWidget(refusal_);
    message_ = new DesignText({}, noteStyle(), this);
    rows_->addWidget(message_);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    buttonRow->setContentsMargins(0, 2, 0, 0);
    // The object name is also the key that button() looks up, so a rename has to reach refresh()
    // too.
    auto add = [&](const char* label, const char* name, std::function<void()> action) {
        auto* button = new DesignButton(label, {DesignButtonStyle::Kind::secondary}, this);
        button->setObjectName(name);
        // Reached by Tab, but a click doesn't take the focus from the editor.
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        buttonRow->addWidget(button);
        buttons_.push_back(button);
    };
    add("Cancel", "cancel", [this] {
        if (close_) close_();
    });
    add("Retry", "selection-cleanup-retry", [this] {
        // Runs the same transform on the original again, and runTransform() clears the current
        // result with any edits.
        if (model_->canRetry() && model_->transform.get()) model_->runTransform(*model_->transform.get());
    });
    buttonRow->addStretch();
    add("Copy original", "copy-original", [this] { copy(model_->original.get()); });
    add("Copy result", "selection-cleanup-copy", [this] { copy(model_->result.get()); });
    add("Accept", "selection-cleanup-accept", [this] { model_->accept(); });
    rows_->addLayout(buttonRow);

    // These start last because refresh() reaches into the chips, text areas, notices and buttons
    // made above.
    tracking_.start(*this, [this] { refresh(); });
    refits_.start(*this, [this] { watchForRefit(); });
}

DesignButton& SelectionCleanupView::button(const char* name) const {
    for (auto* each : buttons_)
        if (each->objectName() == name) return *each;
    throw std::out_of_range(name);
}

double SelectionCleanupView::originalAreaHeight() const {
    return SelectionCleanupLayout::originalHeight(
        maximumContentHeight_, measuredHeight(model_->original.get(), SelectionCleanupLayout::originalTextWidth));
}

double SelectionCleanupView::resultAreaHeight() const {
    return SelectionCleanupLayout::resultHeight(
        maximumContentHeight_, measuredHeight(model_->result.get(), SelectionCleanupLayout::resultTextWidth));
}

std::optional<std::string> SelectionCleanupView::unavailableNotice() const {
    // The model gives no reason when there is no transformer, so that case needs its own message.
    if (!model_->hasTransformer()) return std::string(SelectionCleanupModel::noTransformerMessage);
    return model_->unavailableReason();
}

QString SelectionCleanupView::statusText() const {
    // isHidden() looks at the widget's own flag, so this also works before the window is shown,
    // when isVisible() would be false. A refusal wins over the message.
    if (!refusal_->isHidden()) return refusalHeadline_->text();
    return message_->isHidden() ? QString() : message_->text();
}

QString SelectionCleanupView::unavailableText() const {
    return unavailable_->isHidden() ? QString() : unavailable_->text();
}

QString SelectionCleanupView::onDeviceText() const {
    return onDevice_ && !onDevice_->isHidden() ? onDevice_->text() : QString();
}

// Brings the widgets in line with the model's current state. The texts are set before the marks,
// which need them in place, and the heights follow from the model's texts rather than from the
// widgets.
void SelectionCleanupView::refresh() {
    SelectionCleanupModel& model = *model_;
    const auto transform = model.transform.get();
    if (header_) {
        const auto& app = model.sourceApp.get();
        header_->setText(app ? QString("Transform selection \u00b7 from ") + q(*app) : QString("Transform selection"));
    }
    // Active while no transform is set, and canCleanUp() needs one, so this chip is never active
    // and enabled at once.
    chips_[0]->setState(!transform, model.canCleanUp());
    const auto cases = allCases<TextTransform>();
    for (std::size_t i = 0; i < cases.size(); ++i)
        chips_[i + 1]->setState(transform == cases[i], model.canTransform());

    const auto notice = unavailableNotice();
    unavailable_->setText(notice ? q(*notice) : QString());
    unavailable_->setVisible(notice.has_value());
    // Where no transform can run, nothing runs on this computer either.
    if (onDevice_) onDevice_->setVisible(!notice);

    if (originalText_->toPlainText() != q(model.original.get())) originalText_->setPlainText(q(model.original.get()));
    // setPlainText() moves the caret to the start and drops the undo history, so it runs only when
    // the text differs.
    if (resultEditor_->toPlainText() != q(model.result.get())) {
        writingResult_ = true;
        resultEditor_->setPlainText(q(model.result.get()));
        writingResult_ = false;
    }
    showMarks();
    resultEditor_->setReadOnly(!model.canEditResult());
    resultEditor_->setEnabled(model.canEditResult());
    originalText_->setFixedHeight(static_cast<int>(std::ceil(originalAreaHeight())));
    // The height goes to the frame, so its margins of 2 above and below come out of it: 44 leaves
    // 40 for the editor.
    resultEditor_->parentWidget()->setFixedHeight(static_cast<int>(std::ceil(resultAreaHeight())));

    const bool refused = model.refused.get();
    refusal_->setVisible(refused);
    if (refused) {
        refusalHeadline_->setText(q(model.refusalMessage()));
        refusalDetail_->setText(model.selectionChanged.get()
                                    ? "Select the text again and reopen Transform Selection."
                                    : "Select the text again and reopen Transform Selection, or copy the result and "
                                      "paste it yourself.");
    }
    // An empty panel says why it is empty.
    const std::string message = model.message.get().empty() && !model.captured.get()
                                    ? std::string(SelectionCleanupModel::nothingCapturedMessage)
                                    : model.message.get();
    // The refusal notice replaces the message. A message equal to the notice above, as when
    // begin() stops on an unavailable model, isn't shown twice.
    const bool showMessage = !refused && !message.empty() && (!notice || *notice != message);
    message_->setText(showMessage ? q(message) : QString());
    message_->setVisible(showMessage);

    // Without a value for primary the button keeps its style. Copy result and Accept get opposite
    // values, so a refusal moves the emphasis from Accept to Copy result.
    auto set = [this](const char* name, bool shown, bool enabled, std::optional<bool> primary = std::nullopt) {
        DesignButton& each = button(name);
        each.setVisible(shown);
        each.setEnabled(enabled);
        if (primary)
            each.setStyle({*primary ? DesignButtonStyle::Kind::primary : DesignButtonStyle::Kind::secondary});
    };
    set("selection-cleanup-retry", transform.has_value(), model.canRetry());
    set("copy-original", model.submitted.get() && transform.has_value(), true);
    set("selection-cleanup-copy", true, !model.result.get().empty() && !model.isTransforming.get(), refused);
    set("selection-cleanup-accept", true, model.canAccept(), !refused);
    update();
}

// Compares the two texts both ways: marked parts of the original are struck out, marked parts of
// the result get a highlight. Runs on each refresh, since an edit to the result can change the
// marks in both.
void SelectionCleanupView::showMarks() {
    const std::string& original = model_->original.get();
    const std::string& result = model_->result.get();
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    for (auto [area, colour] : {std::pair{originalText_, DesignPalette::textSecondary.resolve(now)},
                                std::pair{resultEditor_, DesignPalette::textPrimary.resolve(now)}}) {
        QPalette palette = area->palette();
        palette.setColor(QPalette::Text, colour);
        // Qt would otherwise draw the text in its own disabled colour while the result's editor is
        // off.
        palette.setColor(QPalette::Disabled, QPalette::Text, colour);
        area->setPalette(palette);
    }
    QTextCharFormat struck;
    struck.setFontStrikeOut(true);
    struck.setForeground(DesignPalette::textTertiary.resolve(now));
    applyMarks(*originalText_, SelectionDiff::originalSegments(original, result), struck);
    QTextCharFormat added;
    added.setBackground(DesignPalette::accentHighlight.resolve(now));
    // textChanged also fires for changes of format, so without the flag the marks would be written
    // back as an edit.
    writingResult_ = true;
    applyMarks(*resultEditor_, SelectionDiff::resultSegments(result, original), added);
    writingResult_ = false;
}

// The first pass only records the values, as the window fits itself at the end of its constructor.
// Later passes ask for a new size only if one of the three differs.
void SelectionCleanupView::watchForRefit() {
    std::tuple<std::string, std::string, bool> now{model_->result.get(), model_->message.get(),
                                                   model_->refused.get()};
    const bool first = !watched_.has_value();
    const bool changed = !first && *watched_ != now;
    watched_ = std::move(now);
    if (changed && resize_) resize_();
}

void SelectionCleanupView::copy(const std::string& text) {
    if (pasteboard_) pasteboard_->writeString(text, {});
}

void SelectionCleanupView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), DesignPalette::canvas.resolve(DesignEnvironment::settings(*this)));
}

SelectionCleanupWindow::SelectionCleanupWindow(std::shared_ptr<SelectionCleanupModel> model,
                                               std::optional<double> maximumContentHeight,
                                               std::shared_ptr<PasteboardAccess> pasteboard, Appearance& appearance,
                                               QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      model_(std::move(model)) {
    std::optional<double> available;
    // Without a screen, available stays empty and the cap falls back to 620, unless one was given.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) available = screen->availableGeometry().height();
    maximumContentHeight_ = SelectionCleanupLayout::maximumContentHeight(maximumContentHeight, available);
    setWindowTitle(title);
    // Showing the panel doesn't take the focus from the application that holds the selection.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing hides the window and keeps the object, so present() can show it again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callbacks hold a QPointer, which turns null when the window is destroyed, so a late call
    // does nothing.
    QPointer<SelectionCleanupWindow> self(this);
    view_ = new SelectionCleanupView(
        model_, maximumContentHeight_, std::move(pasteboard),
        [self] {
            if (self) self->close();
        },
        [self] {
            if (self) self->fitContent();
        },
        this);
    layout->addWidget(view_);
    DesignEnvironment::setAppearance(*this, appearance);
    // Escape stays unbound, as on its buttons: the panel closes by its × and Ctrl+W.
    closeOnKeys(*this, CloseKeys::controlW);
    // The text areas take their colours as formats, so they are set again.
    appearanceChanges_ = appearance.observe(MainQueue::shared(), [self](const AppearanceSettings&) {
        if (self) self->view_->refresh();
    });
    fitContent();
    // Centred after fitContent(), because rect() has to have its final size by then.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void SelectionCleanupWindow::fitContent() {
    if (!view_) return;
    // Applies pending layout changes first, so the size hint counts rows just shown or hidden.
    view_->layout()->activate();
    const QSize wanted = view_->sizeHint().expandedTo(view_->minimumSizeHint());
    const int height = std::min(wanted.height(), static_cast<int>(maximumContentHeight_));
    setFixedSize(static_cast<int>(SelectionCleanupLayout::contentWidth), height);
}

// Fits again because the content may have changed while the window was hidden.
void SelectionCleanupWindow::present() {
    fitContent();
    show();
    raise();
}

// Cancel's close() passes here too: the reset stops a running transform and clears the captured
// text and the result.
void SelectionCleanupWindow::closeEvent(QCloseEvent* event) {
    model_->reset();
    event->accept();
}

}  // namespace quillbox
