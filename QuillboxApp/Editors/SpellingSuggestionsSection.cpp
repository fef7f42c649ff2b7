/*
 * Builds the block of suggested spellings as Qt widgets and keeps it in step with a model and an
 * editor. The section's constructor creates the fixed parts and starts tracking; refresh then
 * compares the model's suggestions and the editor's state with what was last shown, and calls
 * rebuild, which replaces the whole card, if either differs. Rows are therefore short-lived: what
 * must outlast them, such as whether one is expanded, sits in the section, keyed by suggestion id.
 * Button clicks go to the model, and the visible result comes from the next refresh.
 */
#include "QuillboxApp/Editors/SpellingSuggestionsSection.hpp"

#include <QBoxLayout>

#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Editors/EditorWidgets.hpp"
#include "QuillboxApp/Editors/HeardFlowLayout.hpp"
#include "QuillboxApp/Editors/SpellingPageTexts.hpp"
#include "Support/Text/GraphemeString.hpp"

namespace quillbox {

using namespace EditorWidgets;
namespace Names = DesignPaletteNames;
namespace Texts = SpellingPageTexts;

namespace {

using Weight = DesignFont::Weight;

QFont semibold(qreal size) { return DesignFont::sans(Weight::semibold, size); }

// A fragment with the suggestion's terms in semibold on the faint tint.
FormattedText* suggestionExample(const std::string& fragment, const SpellingSuggestion& suggestion) {
    // Highlight ranges count graphemes while spans count UTF-16 units, so each edge is measured as
    // the length of the converted text before it. Take a four-byte emoji, a space and "Bo" with
    // the range 2 to 4: the start lies after 5 bytes, which is 3 units, and the end after 5 units,
    // so the span gets start 3 and length 2.
    const text::GraphemeString characters(fragment);
    const auto utf16At = [&](std::size_t character) {
        return static_cast<int>(q(std::string_view(fragment).substr(0, characters.byteOffset(character))).size());
    };
    std::vector<FormattedText::Span> spans;
    for (const text::CharacterRange& range : Texts::highlights(fragment, suggestion)) {
        const int start = utf16At(range.start);
        spans.push_back({start, utf16At(range.end) - start, semibold(12), std::nullopt, Names::paletteFaint});
    }
    // Created without a parent; adding it to the layout of examples_ gives it one, and
    // exampleTexts finds the lines as children of that widget.
    return new FormattedText(q(fragment), DesignFont::sans(Weight::regular, 12), Names::ink, std::move(spans));
}

}  // namespace

// --- A row -------------------------------------------------------------------

SpellingSuggestionRow::SpellingSuggestionRow(SpellingSuggestion suggestion, SpellingSuggestionsModel& model, bool busy,
                                             bool expanded, std::function<void(bool)> onExpanded, QWidget* parent)
    : QWidget(parent), suggestion_(std::move(suggestion)), expanded_(expanded), onExpanded_(std::move(onExpanded)) {
    setMinimumHeight(42);
    auto* stack = new QVBoxLayout(this);
    // restack subtracts the left 16 and the right 10 to get the inner width, so these margins and
    // its numbers must change together.
    stack->setContentsMargins(16, 6, 10, 6);
    stack->setSpacing(6);
    const QString title = q(Texts::suggestionTitle(suggestion_));
    const QString detail = q(Texts::suggestionDetail(suggestion_));

    title_ = new QWidget(this);
    // The visible title is put together from several small texts, so the container carries the
    // whole sentence as one accessible name.
    title_->setAccessibleName(title + ". " + detail);
    // A hazard has a title and a detail line that wrap under each other; the other kinds flow the
    // written form, "for", one chip per heard form and a closing detail, so a long list of chips
    // can break onto further lines.
    if (suggestion_.kind == SuggestionKind::removeHazard) {
        auto* lines = column(title_, 2);
        lines->addWidget(new DesignText(title, {semibold(13), Names::ink, true}, title_));
        lines->addWidget(new DesignText(detail, {DesignFont::sans(Weight::regular, 12), Names::paletteCaptionText, true},
                                        title_));
    } else {
        auto* flow = new HeardFlowLayout(6, title_);
        flow->addWidget(new DesignText(q(suggestion_.written), {semibold(13), Names::ink}, title_));
        flow->addWidget(new DesignText("for", {DesignFont::sans(Weight::regular, 12), Names::paletteCaptionText}, title_));
        for (const std::string& heard : suggestion_.heardForms)
            flow->addWidget(new HeardChip(q(heard), {6, 1, 4, true}, title_));
        flow->addWidget(new DesignText(q(Texts::suggestionChipDetail(suggestion_)),
                                       {DesignFont::sans(Weight::regular, 12), Names::paletteCaptionText}, title_));
    }

    buttons_ = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(4);
    // Without evidence examplesButton_ stays null, and setExpanded relies on that to keep the
    // examples hidden.
    if (!suggestion_.evidence.empty()) {
        examplesButton_ = new TextButton({}, buttons_);
        examplesButton_->setObjectName("spelling-suggestion-examples");
        connect(examplesButton_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
        buttonRow->addWidget(examplesButton_);
    }
    const bool hazard = suggestion_.kind == SuggestionKind::removeHazard;
    main_ = new DesignButton(hazard ? "Remove" : "Add",
                             {hazard ? DesignButtonStyle::Kind::secondary : DesignButtonStyle::Kind::primary}, buttons_);
    main_->setAccessibleName((hazard ? "Remove: " : "Add: ") + title);
    main_->setEnabled(!busy);
    // The handler holds its own copy of the suggestion and a reference to the model, so the model
    // must outlive the row. The hazard flag picks the operation here just as it picked the label
    // above.
    connect(main_, &QAbstractButton::clicked, this, [&model, suggestion = suggestion_, hazard] {
        if (hazard) model.removeHazards(suggestion);
        else model.accept(suggestion);
    });
    buttonRow->addWidget(main_);
    dismiss_ = new SymbolButton("xmark", 28, 10, Names::paletteMutedText, "Dismiss: " + title, buttons_);
    connect(dismiss_, &QAbstractButton::clicked, this, [&model, suggestion = suggestion_] { model.dismiss(suggestion); });
    buttonRow->addWidget(dismiss_);

    mainLine_ = new QBoxLayout(QBoxLayout::LeftToRight);
    mainLine_->setContentsMargins(0, 0, 0, 0);
    mainLine_->setSpacing(12);
    // The title's text wraps, so its height depends on the width it is given; the policy says so
    // to the layout. Stretch 1 below hands the title the room that the buttons leave.
    QSizePolicy titlePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titlePolicy.setHeightForWidth(true);
    title_->setSizePolicy(titlePolicy);
    mainLine_->addWidget(title_, 1, Qt::AlignVCenter);
    mainLine_->addWidget(buttons_, 0, Qt::AlignVCenter);
    stack->addLayout(mainLine_);

    // The example lines are built even for a collapsed row, so toggling is a matter of showing or
    // hiding one widget.
    examples_ = new QWidget(this);
    auto* exampleStack = column(examples_, 4);
    exampleStack->setContentsMargins(4, 0, 0, 4);
    for (const std::string& fragment : Texts::examples(suggestion_))
        exampleStack->addWidget(suggestionExample(fragment, suggestion_));
    stack->addWidget(examples_);
    // Passes the value already stored, so this sets the visibility and the button's text without
    // calling onExpanded_.
    setExpanded(expanded_);
}

// Applies the state to the examples and to the button's text and label. The comparison must come
// before the assignment, or changed would be false on every call.
void SpellingSuggestionRow::setExpanded(bool expanded) {
    const bool changed = expanded != expanded_;
    expanded_ = expanded;
    examples_->setVisible(expanded_ && examplesButton_);
    if (examplesButton_) {
        examplesButton_->setText(expanded_ ? "Hide examples" : "Examples");
        examplesButton_->label =
            (expanded_ ? "Hide examples for " : "Show examples for ") + q(Texts::suggestionTitle(suggestion_));
    }
    // Reports real changes alone. The section stores the value, which is how a row built later for
    // the same suggestion opens in the same state.
    if (changed && onExpanded_) onExpanded_(expanded_);
}

std::vector<QString> SpellingSuggestionRow::exampleTexts() const {
    std::vector<QString> texts;
    // isHidden asks whether the widget itself was hidden, not whether it is on screen, so the
    // answer is right even before the window is shown.
    if (examples_->isHidden()) return texts;
    for (const FormattedText* line : examples_->findChildren<FormattedText*>()) texts.push_back(line->text());
    return texts;
}

void SpellingSuggestionRow::restack() {
    // One line while the title's natural width and the buttons fit; else stacked.
    const int inner = width() - 16 - 10;
    // The 12 is the gap between title and buttons on one line. In a row 400 wide the inner width
    // is 374; with buttons of 150, a title of 212 just fits (212 + 12 + 150 = 374) and one of 213
    // stacks.
    const bool stack = title_->sizeHint().width() + 12 + buttons_->sizeHint().width() > inner;
    // Leaves the layout alone unless the arrangement flips, so a resize that changes nothing here
    // does not trigger another layout pass.
    if (stack == stacked_) return;
    stacked_ = stack;
    mainLine_->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    mainLine_->setSpacing(stack ? 6 : 12);
    mainLine_->setAlignment(buttons_, stack ? Qt::AlignLeft : Qt::AlignVCenter);
}

// The arrangement depends on the row's width, so it is decided again after each resize.
void SpellingSuggestionRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    restack();
}

// --- The section -------------------------------------------------------------

SpellingSuggestionsSection::SpellingSuggestionsSection(SpellingSuggestionsModel& model, SpellingEditor& editor,
                                                       bool expandFirst, QWidget* parent)
    : QWidget(parent), model_(model), editor_(editor), expandFirst_(expandFirst) {
    setAccessibleName("Suggestions");
    stack_ = column(this, 8);
    eyebrow_ = new DesignEyebrow({}, this);
    stack_->addWidget(eyebrow_);

    undoBanner_ = new QWidget(this);
    auto* bannerRow = new QHBoxLayout(undoBanner_);
    bannerRow->setContentsMargins(4, 0, 4, 0);
    bannerRow->setSpacing(8);
    undoLabel_ = new SymbolLabel(undoBanner_, "checkmark.circle", Names::paletteCaptionText);
    bannerRow->addWidget(undoLabel_, 1, Qt::AlignVCenter);
    undoButton_ = new DesignButton("Undo", {DesignButtonStyle::Kind::secondary}, undoBanner_);
    undoButton_->setObjectName("spelling-suggestion-undo");
    connect(undoButton_, &QAbstractButton::clicked, this, [this] { model_.undoLastChange(); });
    bannerRow->addWidget(undoButton_, 0, Qt::AlignVCenter);
    stack_->addWidget(undoBanner_);

    error_ = new SymbolLabel(this);
    error_->setContentsMargins(4, 0, 4, 0);
    stack_->addWidget(error_);

    // Comes last because refresh writes to the eyebrow, the banner and the error label, which must
    // exist by then.
    tracking_.start(*this, [this] { refresh(); });
}

// Rebuilds directly, as showMaybe_ is not among the values refresh compares and a change to it
// would otherwise go unnoticed.
void SpellingSuggestionsSection::setShowMaybe(bool show) {
    if (show == showMaybe_) return;
    showMaybe_ = show;
    rebuild();
}

// Replaces the card and the pointers into it. Pointers obtained earlier from rows() or
// maybeButton() must not be kept across this call.
void SpellingSuggestionsSection::rebuild() {
    if (card_) {
        stack_->removeWidget(card_);
        // Deletion is deferred because the call can come from a click on a button inside this very
        // card, as with the disclosure, and that button is still delivering its signal.
        card_->deleteLater();
    }
    rows_.clear();
    empty_ = nullptr;
    maybe_ = nullptr;
    const std::vector<SpellingSuggestion> likely = model_.likely();
    const std::vector<SpellingSuggestion> maybe = model_.maybe();
    const std::string firstLikely = likely.empty() ? std::string() : likely.front().id();
    // The builder captures the local lists by reference, so it has to run before rebuild returns.
    card_ = new DesignCard(
        [&] {
            DesignViews parts;
            if (shownSuggestions_.empty()) {
                empty_ = new DesignText(
                    "No suggestions yet. Quillbox looks at your recent takes for names it keeps mishearing.",
                    {DesignFont::sans(Weight::regular, 13), Names::paletteCaptionText, true, false, 0,
                     QMargins(16, 12, 16, 12)});
                empty_->setObjectName("spelling-suggestions-empty");
                parts.push_back(empty_);
                return parts;
            }
            const auto addRow = [&](const SpellingSuggestion& suggestion, bool startsExpanded) {
                const std::string id = suggestion.id();
                // A state recorded for this id wins over the default, so a row the user collapsed
                // stays collapsed through rebuilds.
                const auto known = expanded_.find(id);
                const bool expanded = known != expanded_.end() ? known->second : startsExpanded;
                rows_.push_back(new SpellingSuggestionRow(suggestion, model_, shownBusy_, expanded,
                                                          [this, id](bool now) { expanded_[id] = now; }));
                // emplace leaves an existing entry alone and otherwise records the default. If the
                // first suggestion goes away, the next one was already recorded as collapsed and
                // does not spring open on becoming first.
                expanded_.emplace(id, expanded);
                parts.push_back(rows_.back());
            };
            // expandFirst_ applies to the front of the likely list; when that list is empty, no
            // weaker guess is opened in its place.
            for (const SpellingSuggestion& each : likely) addRow(each, expandFirst_ && each.id() == firstLikely);
            if (!maybe.empty()) {
                maybe_ = new TextButton(q(Texts::maybeTitle(maybe.size())));
                maybe_->setObjectName("spelling-suggestions-maybe");
                maybe_->label = q(Texts::maybeLabel(maybe.size()));
                maybe_->value = showMaybe_ ? "Shown" : "Hidden";
                maybe_->hint = "Shows or hides the weaker guesses";
                maybe_->setToolTip(maybe_->hint);
                connect(maybe_, &QAbstractButton::clicked, this, [this] { setShowMaybe(!showMaybe_); });
                auto* line = new QWidget;
                auto* lineRow = new QHBoxLayout(line);
                lineRow->setContentsMargins(10, 3, 16, 3);
                lineRow->setSpacing(6);
                maybe_->setParent(line);
                lineRow->addWidget(new SymbolView(showMaybe_ ? "chevron.down" : "chevron.right", 10,
                                                  Names::paletteCaptionText, line));
                lineRow->addWidget(maybe_);
                lineRow->addStretch(1);
                parts.push_back(line);
            }
            // The weaker rows exist only while the disclosure is open; their expanded states
            // survive in expanded_ while it is closed.
            if (showMaybe_)
                for (const SpellingSuggestion& each : maybe) addRow(each, false);
            return parts;
        },
        this);
    // Index 1 is the place between the eyebrow and the undo banner. It holds because the old card
    // was taken out of the layout first.
    stack_->insertWidget(1, card_);
}

void SpellingSuggestionsSection::refresh() {
    const std::vector<SpellingSuggestion> suggestions = model_.suggestions.get();
    // An unsaved draft or a failed load counts as busy, which disables the buttons that change
    // spellings.
    const bool busy = editor_.hasUnsavedChanges() || editor_.loadFailed.get();
    // Rows take the busy state when constructed, so a change to it needs a rebuild as well. built_
    // forces the first one: an empty list and a false busy flag equal the initial members, and the
    // empty card would otherwise not be created.
    if (!built_ || suggestions != shownSuggestions_ || busy != shownBusy_) {
        shownSuggestions_ = suggestions;
        shownBusy_ = busy;
        built_ = true;
        rebuild();
    }
    eyebrow_->setText(q(Texts::suggestionsEyebrow(!suggestions.empty())));
    // The banner and the error are updated in place on every refresh, whether or not the card was
    // rebuilt.
    const auto undo = model_.undo.get();
    undoBanner_->setVisible(undo.has_value());
    undoLabel_->text().setText(undo ? q(undo->message) : QString());
    undoButton_->setAccessibleName(undo ? "Undo: " + q(undo->message) : QString());
    undoButton_->setEnabled(!busy);
    const auto error = model_.error.get();
    error_->setVisible(error.has_value());
    error_->text().setText(error ? q(*error) : QString());
}

QString SpellingSuggestionsSection::eyebrowText() const { return eyebrow_->shownText(); }
QString SpellingSuggestionsSection::emptyText() const { return empty_ ? empty_->text() : QString(); }
QString SpellingSuggestionsSection::undoText() const {
    return undoBanner_->isHidden() ? QString() : undoLabel_->text().text();
}
QString SpellingSuggestionsSection::errorText() const { return error_->isHidden() ? QString() : error_->text().text(); }

}  // namespace quillbox
