/*
 * Builds the settings sheet and the overlay that lays it over a window's page area. A tracked
 * refresh turns the model into a screen value, compares it with the one shown last and rebuilds
 * the sidebar rows, the page body or neither. Clicks and keys change the model, not the widgets;
 * the new state then comes back through that refresh. Rows and navigation entries are matched by
 * index, so both have to come from the same screen wherever they are paired. The overlay follows
 * settingsOpen in the same way and handles placing, dimming and keyboard focus.
 */
#include "QuillboxApp/Settings/SettingsModalView.hpp"

#include <QApplication>
#include <algorithm>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/DesignScrollBars.hpp"
#include "QuillboxApp/Design/DesignSidebarBackground.hpp"
#include "QuillboxApp/Settings/SettingsAdvancedPage.hpp"
#include "QuillboxApp/Settings/SettingsDiagnosticsView.hpp"
#include "QuillboxApp/Settings/SettingsGeneralSections.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsRows.hpp"
#include "QuillboxApp/Settings/SettingsSheetTexts.hpp"
#include "Platform/Appearance/Appearance.hpp"

namespace quillbox {

namespace SheetTexts = SettingsSheetTexts;
namespace Palette = DesignPaletteNames;

namespace {

constexpr double navRowHeight = 34;
// Gap between the close button and the body's top and trailing edges, applied in eventFilter().
constexpr int closeInset = 14;
// How dark the page under an open sheet turns.
constexpr float dimLight = 0.22f;
constexpr float dimDark = 0.45f;

// The 1-point rule along the sidebar's trailing edge.
class SheetSidebarRule final : public QWidget {
public:
    explicit SheetSidebarRule(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::faint.resolve(DesignEnvironment::settings(*this)));
    }
};

// The text is made without a parent and gets one from the layout it is added to.
DesignText* sheetText(const QString& text, QFont font, DynamicColor colour, double tracking, QMargins insets,
                      bool wraps = false, bool upperCase = false, bool heading = false) {
    DesignText::Style style{std::move(font), colour, wraps, upperCase, tracking, insets, heading};
    return new DesignText(text, style);
}

// A widget that keeps another one the size of its own rectangle.
void fillWith(QWidget& owner, QWidget& filler) { filler.setGeometry(owner.rect()); }

}  // namespace

// --- The sheet ---------------------------------------------------------------

SettingsModalView::SettingsModalView(SettingsModel& model, SettingsActions actions, Appearance& appearance,
                                     std::function<bool()> fullKeyboardAccess, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), fullKeyboardAccess_(std::move(fullKeyboardAccess)) {
    // The member is tested because the parameter has been moved from. The fallback holds the
    // appearance by reference and asks it at each call, so a changed setting is seen without a new
    // sheet.
    if (!fullKeyboardAccess_) fullKeyboardAccess_ = [&appearance] { return appearance.current().fullKeyboardAccess; };
    setFixedSize(sheetWidth, sheetHeight);
    // The sheet takes no focus itself. Key presses reach keyPressEvent() when the focused child
    // leaves them unhandled.
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Sidebar.
    sidebar_ = new QWidget(this);
    // The rule beside it takes the missing point: 199 + 1 = 200, which leaves 560 of the sheet's
    // 760 for the body.
    sidebar_->setFixedWidth(sidebarWidth - 1);
    // The background is in no layout, so it gets its size from eventFilter() whenever the sidebar
    // is resized. lower() puts it behind the column's widgets.
    auto* background = new DesignSidebarBackground(appearance, true, sidebar_);
    background->lower();
    sidebar_->installEventFilter(this);
    auto* column = new QVBoxLayout(sidebar_);
    column->setContentsMargins(12, 18, 12, 14);
    column->setSpacing(0);
    column->addWidget(sheetText(qtText(SheetTexts::sidebarHeader), DesignFont::mono(10), Palette::muted, 1.2,
                                QMargins(10, 0, 10, 10), false, true, true));
    navList_ = new QWidget(sidebar_);
    navStack_ = new QVBoxLayout(navList_);
    navStack_->setContentsMargins(0, 0, 0, 0);
    navStack_->setSpacing(2);
    // Needed for the mode in which the list takes the focus as a whole: the arrow keys then arrive
    // here and not at a row.
    navList_->installEventFilter(this);
    column->addWidget(navList_);
    column->addSpacing(12);
    // The stretch takes the spare height, so the switch and the version line stay at the bottom
    // when the number of rows changes.
    column->addStretch(1);

    auto* advancedRow = new QWidget(sidebar_);
    auto* advancedColumn = new QVBoxLayout(advancedRow);
    advancedColumn->setContentsMargins(0, 0, 0, 0);
    advancedColumn->setSpacing(0);
    advancedColumn->addWidget(new DesignHairline(advancedRow));
    auto* advancedLine = new QHBoxLayout;
    advancedLine->setContentsMargins(10, 10, 10, 8);
    advancedLine->setSpacing(8);
    advancedLine->addWidget(sheetText(qtText(SheetTexts::advancedOptions),
                                      DesignFont::sans(DesignFont::Weight::medium, 12), Palette::ink, 0, {}, true),
                            1);
    // The switch keeps no setting of its own. It writes through setAdvancedOptions(), which also
    // moves the sheet off the Advanced page when the option goes off.
    advanced_ = new DesignSwitch(qtText(SheetTexts::advancedOptions),
                                 {[this] { return model_.advancedOptions.get(); },
                                  [this](const bool& on) { model_.setAdvancedOptions(on); }},
                                 DesignSwitchStyle{true});
    advanced_->setObjectName(qtText(SheetTexts::advancedOptionsIdentifier));
    advancedLine->addWidget(advanced_, 0, Qt::AlignVCenter);
    // This also gives the label and the switch their parent: the line belonged to no widget while
    // they were added.
    advancedColumn->addLayout(advancedLine);
    column->addWidget(advancedRow);
    column->addWidget(sheetText(qtText(SettingsSheet::versionLine()), DesignFont::mono(10), Palette::secondary, 1,
                                QMargins(10, 0, 10, 0)));
    row->addWidget(sidebar_);
    row->addWidget(new SheetSidebarRule(this));

    // Body: the page's header with the close button over its trailing end,
    // and under it the rest of the page, which scrolls: the rows never pass
    // under the button.
    auto* body = new QWidget(this);
    body->installEventFilter(this);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    headerArea_ = new QWidget(body);
    // Clear of the close button on its trailing side.
    headerLine_ = new QVBoxLayout(headerArea_);
    // The trailing margin comes to 64. With the button 14 from the edge, one up to 50 wide stays
    // clear of the title.
    headerLine_->setContentsMargins(24, 22, 24 + 40, 16);
    bodyColumn->addWidget(headerArea_);
    scroll_ = new QScrollArea(body);
    bodyColumn->addWidget(scroll_, 1);
    scroll_->setObjectName("settings-modal-body");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    DesignScrollBars::apply(*scroll_);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    // The button is a sibling of the header area and the scroll area but in no layout.
    // eventFilter() positions it, and raise() keeps it above the header it overlaps.
    close_ = new DesignCloseButton(qtText(SheetTexts::closeLabel), [this] { SettingsSheet::close(model_); }, body);
    close_->setObjectName(qtText(SheetTexts::closeIdentifier));
    close_->raise();
    row->addWidget(body, 1);

    // A null window means that the application has lost the focus; the setting is read again when
    // one of its windows gains it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (window) refreshKeyboardNavigation();
    });
    // Comes last because refresh() fills the list, the header area and the scroll area made above.
    tracking_.start(*this, [this] { refresh(); });
}

// Both comparisons have to come before shown_ is replaced, and the replacement before the
// rebuilds, which read shown_. An unchanged body is left standing, so switching the advanced
// options on adds a row without losing the page's scroll position.
void SettingsModalView::refresh() {
    SheetScreen screen = SheetScreen::of(model_, actions_);
    const bool navChanged = !shown_ || shown_->nav != screen.nav;
    const bool bodyChanged = !shown_ || shown_->page != screen.page || shown_->body != screen.body;
    shown_ = std::move(screen);
    if (navChanged) rebuildNav();
    if (bodyChanged) rebuildBody();
}

// Until refreshKeyboardNavigation() has run once there is no remembered value and the setting is
// asked directly. Afterwards the remembered one counts until a window gains the focus again.
bool SettingsModalView::keyboardNavigation() const {
    if (keyboardNavigation_) return *keyboardNavigation_;
    return fullKeyboardAccess_();
}

void SettingsModalView::refreshKeyboardNavigation() {
    const bool now = fullKeyboardAccess_();
    // An empty optional equals neither true nor false, so the first call goes on to rebuild the
    // rows whatever the setting is. rebuildNav() reads shown_, so a refresh() must have come
    // before.
    if (keyboardNavigation_ == now) return;
    keyboardNavigation_ = now;
    rebuildNav();
}

// Both sizes bound the loop because rebuildNav() calls this while the rows are still the old ones
// and shown_ is already the new screen. With the focus on a fourth row and three new entries, the
// answer is none.
std::optional<SettingsModalPage> SettingsModalView::focusedPage() const {
    for (std::size_t i = 0; i < navRows_.size() && shown_ && i < shown_->nav.size(); ++i)
        if (navRows_[i]->hasFocus()) return shown_->nav[i].page;
    return std::nullopt;
}

void SettingsModalView::rebuildNav() {
    // The focus and its ring are read before the old rows are hidden, since Qt moves the focus
    // away from a widget that hides.
    const std::optional<SettingsModalPage> focus = focusedPage();
    bool focusRing = false;
    for (DesignNavRow* old : navRows_) focusRing = focusRing || old->showsFocusRing();
    const bool listHadFocus = navList_->hasFocus();
    for (DesignNavRow* old : navRows_) {
        old->hide();
        navStack_->removeWidget(old);
        // Deferred deletion lets a handler of the old row that is still on the stack finish first.
        old->deleteLater();
    }
    navRows_.clear();
    for (const SheetNavEntry& entry : shown_->nav) {
        // The page is captured by value: the entry lives in shown_, which the next refresh
        // replaces.
        auto* navRow = new DesignNavRow(qtText(entry.title), qtText(entry.symbol), entry.selected, navRowHeight,
                                        [this, page = entry.page] { model_.selectModalPage(page); }, navList_);
        navRow->setObjectName(qtText(entry.identifier));
        navRow->installEventFilter(this);
        navStack_->addWidget(navRow);
        navRows_.push_back(navRow);
    }
    // With full keyboard access the rows take the focus one by one; without it the list takes it
    // as a whole. In the first mode a focused row hands the focus to the row of the model's
    // current page, not to its own successor: Down on General selects Mac, and the new Mac row
    // gets the focus and the old ring state.
    const bool listTakesFocus = !keyboardNavigation();
    navList_->setFocusPolicy(listTakesFocus ? Qt::StrongFocus : Qt::NoFocus);
    applySidebarListFocus(*navList_, listTakesFocus);
    // Focus follows the selection while it is inside the list.
    for (std::size_t i = 0; i < navRows_.size(); ++i)
        if (focus && shown_->nav[i].page == model_.modalPage().get() && !listTakesFocus)
            navRows_[i]->takeFocus(focusRing);
    if (listHadFocus && listTakesFocus) navList_->setFocus();
}

// Builds the page anew for shown_. The header goes into its own area above the scroll area, so it
// stays in place while the content moves.
void SettingsModalView::rebuildBody() {
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    DesignEnvironment::setSettingsFormScrolls(*inner, false);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 0, 24, 20);
    column->setSpacing(16);
    // There is no header yet on the first run.
    if (header_) {
        headerLine_->removeWidget(header_);
        header_->hide();
        header_->deleteLater();
    }
    header_ = new DesignPageHeader(qtText(shown_->title), qtText(shown_->summary), 24, {}, headerArea_);
    headerLine_->addWidget(header_);

    pageContent_ = new QWidget(inner);
    auto* sections = new QVBoxLayout(pageContent_);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(14);
    switch (shown_->body) {
        case SheetScreen::Body::general:
            sections->addWidget(new DesignSection(qtText(SheetTexts::dictationEyebrow), std::nullopt,
                                                  builderOf({new DictationRows(model_, actions_)}), pageContent_));
            sections->addWidget(new DesignSection(qtText(SheetTexts::whileRecordingEyebrow), std::nullopt,
                                                  builderOf({new WhileRecordingRows(model_)}), pageContent_));
            break;
        case SheetScreen::Body::mac: sections->addWidget(new MacSections(model_, actions_, pageContent_)); break;
        case SheetScreen::Body::health:
            // The diagnostics pointer is dereferenced untested, so SheetScreen::of() may choose
            // this body only when the actions carry one.
            sections->addWidget(new SettingsDiagnosticsView(*actions_.diagnostics, model_, actions_, pageContent_));
            break;
        case SheetScreen::Body::healthUnavailable:
            sections->addWidget(new DesignSection(
                qtText(SheetTexts::healthEyebrow), std::nullopt,
                builderOf({new ModalCardNote(qtText(SheetTexts::healthUnavailable), Palette::secondary)}), pageContent_));
            break;
        case SheetScreen::Body::advanced:
            sections->addWidget(new SettingsAdvancedPage(model_, actions_, pageContent_));
            break;
    }
    column->addWidget(pageContent_);
    column->addStretch(1);
    // The old page goes with the call; nothing of it is running now (the
    // refresh comes from the event loop).
    scroll_->setWidget(inner);
    // The scroll area turns the background filling on; the sheet paints its own.
    inner->setAutoFillBackground(false);
    close_->raise();
}

// The focused row's page is handed over as the starting point; when the list itself holds the
// focus, none is.
void SettingsModalView::stepPage(int delta) { SettingsSheet::step(model_, focusedPage(), delta); }

void SettingsModalView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        SettingsSheet::close(model_);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Serves the sidebar, the body, the list and its rows. Resize events are passed on after the extra
// placing, so the watched widgets still handle them.
bool SettingsModalView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == sidebar_) {
            for (QObject* child : sidebar_->children())
                if (auto* background = dynamic_cast<DesignSidebarBackground*>(child)) fillWith(*sidebar_, *background);
        } else if (auto* body = qobject_cast<QWidget*>(watched); body && body == scroll_->parentWidget()) {
            // The button lies 14 in from the trailing edge: in a body 560 wide, one 24 wide starts
            // at 560 - 14 - 24 = 522.
            const QSize button = close_->sizeHint();
            close_->setGeometry(body->width() - closeInset - button.width(), closeInset, button.width(),
                                button.height());
        }
    }
    if (event->type() == QEvent::KeyPress) {
        const auto row = std::find(navRows_.begin(), navRows_.end(), watched);
        const bool onList = watched == navList_ || row != navRows_.end();
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (onList && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            // Done before the step, because rebuildNav() later asks the old rows whether one of
            // them shows the ring.
            if (row != navRows_.end()) (*row)->markKeyboardFocus();
            stepPage(key == Qt::Key_Up ? -1 : +1);
            // The key is consumed even when the step changes no page, so it does not also act on
            // the row or travel up to the parents.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsModalView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The scroll area and the page leave their backgrounds unfilled, so this colour is what shows
    // behind them.
    painter.fillRect(rect(), Palette::paper.resolve(DesignEnvironment::settings(*this)));
}

// --- The overlay -------------------------------------------------------------

SettingsSheetOverlay::SettingsSheetOverlay(SettingsModel& model, SettingsModalView* sheet, QWidget& pageArea)
    : QWidget(&pageArea), model_(model), sheet_(sheet), pageArea_(&pageArea) {
    sheet_->setParent(this);
    // The overlay is a child of the page area but in no layout of it, so it has to watch for
    // resizes to keep covering it.
    pageArea.installEventFilter(this);
    // Mouse events the overlay leaves unhandled stop here and do not go on to the page area.
    setAttribute(Qt::WA_NoMousePropagation);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // A null widget means that the focus left the application, and another window, such as a
        // dialog, may keep the focus it takes.
        if (!isVisible() || !now || now->window() != window()) return;
        // Giving the focus back to a widget of the sheet raises this signal again; that second
        // call ends here, so there is no loop.
        if (now == sheet_ || sheet_->isAncestorOf(now)) return;
        // The focus may not leave the sheet: back to where it was, or into it.
        if (old && sheet_->isAncestorOf(old)) old->setFocus(Qt::OtherFocusReason);
        else sheet_->nextInFocusChain()->setFocus(Qt::OtherFocusReason);
    });
    place();
    tracking_.start(*this, [this] { follow(); });
}

// Runs whenever the tracked state changes. The overlay is shown before the focus is moved, because
// a hidden widget cannot receive it.
void SettingsSheetOverlay::follow() {
    if (!model_.settingsOpen.get()) {
        hide();
        return;
    }
    place();
    show();
    raise();
    // A focus already inside the sheet is left alone. No focus widget at all counts as outside.
    // The sheet takes no focus, so its successor in the focus chain is used.
    if (!sheet_->isAncestorOf(QApplication::focusWidget())) sheet_->nextInFocusChain()->setFocus(Qt::OtherFocusReason);
}

void SettingsSheetOverlay::place() {
    if (!pageArea_) return;
    setGeometry(pageArea_->rect());
    // A page area of 1000 x 700 puts the sheet at 120, 80. In one 700 wide the middle would be at
    // -30; the limit of 0 keeps the sidebar's edge in view and lets the far side be cut off.
    const int x = std::max(0, (width() - sheet_->width()) / 2);
    const int y = std::max(0, (height() - sheet_->height()) / 2);
    sheet_->move(x, y);
}

bool SettingsSheetOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pageArea_ && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void SettingsSheetOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = DesignEnvironment::settings(*this).dark;
    // Black with an alpha: the page stays visible underneath, and darker when the dark setting is
    // on.
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, dark ? dimDark : dimLight));
}

void SettingsSheetOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace quillbox
