/*
 * Lays out the settings window: a sidebar of page rows, the area with the current page, and the
 * sheet over both. Clicks and arrow keys change the model, whose page notification leads to
 * pageChanged(), and that replaces the page and moves the marks. Keyboard focus runs through
 * navigation_.sidebarFocus: applySidebarFocus() turns it into real focus, and eventFilter() writes
 * real focus changes back into it. The sidebar must be built before the first page, since
 * showPage() marks its rows.
 */
#include "QuillboxApp/SettingsWindow/SettingsView.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignLayout.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/DesignSidebarBackground.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/SettingsWindow/SettingsPageFactories.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowTexts.hpp"
#include "QuillboxApp/Support/ResourceFolder.hpp"

namespace quillbox {

namespace Layout = SettingsWindowLayout;
namespace Texts = SettingsWindowTexts;

namespace {

// The brand picture at 36 x 36, drawn smoothly; passed over by assistive
// technologies (the name beside it says it).
class BrandPicture final : public QWidget {
public:
    explicit BrandPicture(QImage image) : image_(std::move(image)) {
        setFixedSize(Layout::brandSize, Layout::brandSize);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // The image is scaled to the widget's rectangle here, which is why the smooth transform is
        // set above.
        painter.drawImage(QRectF(rect()), image_);
    }

private:
    QImage image_;
};

// A plain colour over the whole widget.
class Fill final : public QWidget {
public:
    explicit Fill(const DynamicColor& colour, QWidget* parent = nullptr) : QWidget(parent), colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override {
        // The colour is resolved at each paint from the widget's current settings, so a change of
        // appearance shows with the next repaint.
        QPainter(this).fillRect(rect(), colour_.resolve(DesignEnvironment::settings(*this)));
    }

private:
    DynamicColor colour_;
};

DesignText::Style brandNameStyle() {
    return {.font = DesignFont::serif(24), .colour = DesignPaletteNames::ink};
}

DesignText::Style versionStyle() {
    return {.font = DesignFont::mono(10), .colour = DesignPaletteNames::secondary, .tracking = 1};
}

bool isArrowKey(const QKeyEvent& key) {
    // Arrow keys can arrive with the keypad modifier set, as on macOS, so that one is ignored.
    // Shift+Up or Ctrl+Down do not count and go on to the toolkit.
    return (key.key() == Qt::Key_Up || key.key() == Qt::Key_Down) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

std::filesystem::path settingsBrandFile() {
    return applicationResources() / "Settings" /
           "quillbox.png";
}

// Uses the application's window icon when there is one, as it is; otherwise reads the file and
// rounds its corners. An unreadable file gives a null image, which buildSidebar() takes as no
// picture.
QImage settingsBrandImage(const std::filesystem::path& file) {
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) return icon.pixmap(Layout::brandCanvas).toImage();
    QImageReader reader(QString::fromStdString(file.string()));
    const QImage picture = reader.read();
    if (picture.isNull()) return {};
    QImage canvas(Layout::brandCanvas, Layout::brandCanvas, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the clip keeps the corners from being painted, so
    // without this fill they would show garbage.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF whole(0, 0, Layout::brandCanvas, Layout::brandCanvas);
    const qreal radius = Layout::brandCanvas * Layout::brandCornerFraction;
    QPainterPath clip;
    clip.addRoundedRect(whole, radius, radius);
    painter.setClipPath(clip);
    // Stretches the picture to the square canvas; one that is not square loses its proportions.
    painter.drawImage(whole, picture);
    return canvas;
}

SettingsView::SettingsView(SettingsModel& model, SettingsActions actions, bool solid, Parts parts, QWidget* parent)
    : QWidget(parent),
      model_(model),
      actions_(std::move(actions)),
      solid_(solid),
      parts_(std::move(parts)),
      shownPage_(model.page().get()) {
    // The fallback asks the appearance at each call, so a changed desktop setting is seen without
    // rebuilding the view. It is set before any page or sheet is built, because they keep a
    // reference to this function.
    if (!parts_.fullKeyboardAccess) {
        Appearance& appearance = parts_.appearance;
        parts_.fullKeyboardAccess = [&appearance] { return appearance.current().fullKeyboardAccess; };
    }
    auto* columns = bareLayout(new QHBoxLayout(this), 0);
    buildSidebar();
    columns->addWidget(sidebar_);

    pageArea_ = new Fill(DesignPaletteNames::paper);
    pageArea_->setObjectName("settings-page-area");
    pageLayout_ = bareLayout(new QVBoxLayout(pageArea_), 0);
    columns->addWidget(pageArea_, 1);
    showPage();
    // Needs the list, the page rows and the settings row, all made by buildSidebar().
    applyKeyboardNavigation();
    sheet_ = buildSettingsSheet(pageContext(), *this);

    // The callbacks hold a guarded pointer, which turns null when the view is destroyed, so a
    // notification that runs late does nothing.
    QPointer<SettingsView> self(this);
    pageChanges_ = model_.page().onChange(MainQueue::shared(), [self] {
        if (self) self->pageChanged();
    });
    sheetChanges_ = model_.settingsOpen.onChange(MainQueue::shared(), [self] {
        if (self) self->sheetChanged();
    });
    // Without preferences there is nothing to observe, and the model is not reloaded from here.
    // With them a change of any key reloads the whole model; the list of changed keys is not used.
    if (const auto& defaults = model_.defaults())
        preferenceChanges_ = defaults->observeAll([self](const std::vector<std::string>&) {
            if (!self) return;
            ++self->preferenceReloads_;
            self->model_.reload();
        });
    // Any window of the application, not only this one.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // The window is null when the application loses focus altogether, which needs no
        // alignment.
        if (window != nullptr) windowBecameKey();
    });
    // Catches a change of settingsOpen made between building the row and subscribing above.
    sheetChanged();
}

SettingsView::~SettingsView() = default;

void SettingsView::buildSidebar() {
    auto* background = new DesignSidebarBackground(parts_.appearance, solid_);
    sidebar_ = background;
    sidebar_->setObjectName("settings-sidebar");
    sidebar_->setFixedWidth(Layout::sidebarWidth);
    auto* stack = bareLayout(new QVBoxLayout(sidebar_), 0);
    stack->setContentsMargins(12, 0, 12, 16);

    auto* header = new QWidget;
    auto* headerRow = bareLayout(new QHBoxLayout(header), 10);
    headerRow->setContentsMargins(8, 52, 8, 20);
    // Without a picture the header shows the name alone.
    if (QImage image = settingsBrandImage(parts_.brandFile); !image.isNull()) {
        brand_ = new BrandPicture(std::move(image));
        headerRow->addWidget(brand_, 0, Qt::AlignVCenter);
    }
    brandName_ = new DesignText(designString(Texts::brandName), brandNameStyle());
    headerRow->addWidget(brandName_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    stack->addWidget(header);

    list_ = new QWidget;
    list_->setObjectName("settings-page-list");
    auto* rows = bareLayout(new QVBoxLayout(list_), 2);
    // rows_ gets the order of allSettingsPages. showPage() and eventFilter() rely on that order,
    // while applySidebarFocus() indexes by the enum's value, so page i of the list must also have
    // the value i.
    for (SettingsPage page : allSettingsPages) {
        // A click only tells the model; the new page and the moved mark follow through
        // pageChanged().
        auto* row = new DesignNavRow(designString(SettingsPages::title(page)),
                                     designString(SettingsPages::symbol(page)), page == model_.page().get(),
                                     Layout::rowHeight, [this, page] { model_.selectPage(page); });
        row->setObjectName(QString::fromStdString(sidebarRowIdentifier(page)));
        row->installEventFilter(this);
        rows->addWidget(row);
        rows_.push_back(row);
    }
    // The list needs the filter too: when it takes the focus in place of its rows, the arrow keys
    // arrive there.
    list_->installEventFilter(this);
    stack->addWidget(list_);
    stack->addSpacing(12);
    stack->addStretch(1);

    // Kept out of rows_, so page changes do not touch its mark and the arrow keys do not move from
    // it; its mark follows settingsOpen.
    settingsRow_ = new DesignNavRow(designString(Texts::settingsRow), designString(Texts::settingsSymbol),
                                    model_.settingsOpen.get(), Layout::rowHeight,
                                    [this] { model_.openModal(SettingsModalPage::general); });
    settingsRow_->setObjectName(designString(Texts::settingsRowIdentifier));
    stack->addWidget(settingsRow_);

    version_ = new DesignText(QString::fromStdString(sidebarVersionLabel(parts_.version)), versionStyle());
    version_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* versionBox = new QWidget;
    auto* versionRow = bareLayout(new QHBoxLayout(versionBox), 0);
    versionRow->setContentsMargins(10, 14, 10, 0);
    versionRow->addWidget(version_);
    versionRow->addStretch(1);
    stack->addWidget(versionBox);

    // The line along the trailing edge, over the background.
    edge_ = new Fill(DesignPaletteNames::faint, sidebar_);
    // The line is in no layout. The resize events seen through this filter give it its place and
    // height.
    sidebar_->installEventFilter(this);
}

void SettingsView::showPage() {
    // A focus inside the leaving page would go with it and leave the window
    // with none, which the next activation hands to the first row (Home):
    // it goes to the new page's row instead.
    bool focusLeaves = false;
    // There is no page yet on the first call, from the constructor.
    if (page_) {
        // Has to be read before the delete, which takes the focus away with the page.
        focusLeaves = page_->isAncestorOf(window()->focusWidget());
        pageLayout_->removeWidget(page_);
        // Deleted at once, so showPage() must not be called from a signal handler of a widget
        // inside the page.
        delete page_;
    }
    shownPage_ = model_.page().get();
    page_ = buildSettingsPage(shownPage_, pageContext());
    pageLayout_->addWidget(page_);
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setSelected(allSettingsPages[i] == shownPage_);
    // Records only the wish; pageChanged() carries it out with applySidebarFocus() after this
    // returns.
    if (focusLeaves) navigation_.sidebarFocus = shownPage_;
}

void SettingsView::pageChanged() {
    const SettingsPage page = model_.page().get();
    // A notification for the page already shown must not rebuild it, as that would throw away what
    // its widgets hold. If the model went from Home to Stats and back before this ran, nothing
    // happens.
    if (page == shownPage_) return;
    showPage();
    navigation_.pageChanged(model_, page, [this](SettingsPage next) { return focusSidebarRow(next); });
    applySidebarFocus();
}

void SettingsView::sheetChanged() { settingsRow_->setSelected(model_.settingsOpen.get()); }

SettingsPageContext SettingsView::pageContext() {
    // Apart from the model and the appearance, these references point at the view's own members,
    // so the struct may be a temporary, but the members must stay in place while a page or the
    // sheet exists.
    return {model_, actions_, parts_.appearance, parts_.fullKeyboardAccess, previewWidth_, parts_.pages};
}

// Moves the focus from one sidebar row to another and tells whether the target row has it
// afterwards. It does nothing in an inactive window.
bool SettingsView::focusSidebarRow(SettingsPage page) {
    if (!window()->isActiveWindow()) return false;
    QWidget* focused = window()->focusWidget();
    std::optional<std::size_t> focusedRow;
    // Stays empty when the focus is outside the page rows, for example in the page or on the
    // settings row.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i] == focused) focusedRow = i;
    const std::optional<std::size_t> target = sidebarRowToFocus(focusedRow, page, rows_.size());
    if (!target) return false;
    DesignNavRow* row = rows_[*target];
    // Reads *focusedRow, so sidebarRowToFocus() may name a target only when a row was focused. The
    // ring is carried over from that row.
    if (!row->hasFocus()) row->takeFocus(rows_[*focusedRow]->showsFocusRing());
    return row->hasFocus();
}

void SettingsView::windowBecameKey() {
    const bool align = navigation_.windowBecameKey(parts_.fullKeyboardAccess());
    // Comes before the alignment, because applySidebarFocus() gives up on a row whose policy is
    // still NoFocus.
    applyKeyboardNavigation();
    if (!align) return;
    QPointer<SettingsView> self(this);
    // Waits for the next turn of the event loop, so that the focus events of the activation are
    // through first. The page is read inside, as it may have changed by then.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->navigation_.alignFocus(self->model_.page().get());
        self->applySidebarFocus();
    });
}

// The offset is -1 for the row above and +1 for the row below.
void SettingsView::moveSidebarSelection(int offset) {
    navigation_.moveSelection(model_, offset);
    applySidebarFocus();
}

// Where the list is the focus stop it takes the focus itself; otherwise the row of the current
// page does.
void SettingsView::focusSidebar() {
    if (navigation_.listFocusable(parts_.fullKeyboardAccess())) {
        list_->setFocus(Qt::OtherFocusReason);
        return;
    }
    navigation_.sidebarFocus = model_.page().get();
    applySidebarFocus();
}

// Either the list is one focus stop, reached by Tab or a click, or the rows are separate Tab
// stops; both at once would make Tab stop twice in the same place. The rows never take focus from
// a click. The setting is read again on each window activation.
void SettingsView::applyKeyboardNavigation() {
    const bool list = navigation_.listFocusable(parts_.fullKeyboardAccess());
    list_->setFocusPolicy(list ? Qt::StrongFocus : Qt::NoFocus);
    for (DesignNavRow* row : rows_) row->setFocusPolicy(list ? Qt::NoFocus : Qt::TabFocus);
    settingsRow_->setFocusPolicy(list ? Qt::NoFocus : Qt::TabFocus);
}

void SettingsView::applySidebarFocus() {
    // No wish means that the focus is left where it is.
    if (!navigation_.sidebarFocus) return;
    DesignNavRow* row = rows_[static_cast<std::size_t>(*navigation_.sidebarFocus)];
    // A row that takes no focus (keyboard navigation off) is left alone,
    // and the focus reading with it.
    if (row->focusPolicy() == Qt::NoFocus) {
        navigation_.sidebarFocus.reset();
        return;
    }
    if (row->hasFocus()) return;
    // The ring goes with the focus from row to row as it was.
    bool focusRing = false;
    // Read before takeFocus(), while the row that is losing the focus still shows its ring.
    for (DesignNavRow* other : rows_) focusRing = focusRing || other->showsFocusRing();
    row->takeFocus(focusRing);
}

// Watches the sidebar for its size, the rows for focus, and the rows and the list for arrow keys.
// It swallows nothing but a plain Up or Down key.
bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sidebar_ && event->type() == QEvent::Resize) {
        // In a sidebar 240 wide the line stands at x = 239, one pixel wide. It is raised so that
        // the layout's widgets do not cover it.
        edge_->setGeometry(sidebar_->width() - 1, 0, 1, sidebar_->height());
        edge_->raise();
        return false;
    }
    const auto row = std::find(rows_.begin(), rows_.end(), watched);
    if (row != rows_.end()) {
        const SettingsPage page = allSettingsPages[static_cast<std::size_t>(row - rows_.begin())];
        // With Style selected, an activation that lands on Home is redirected to Style. A row that
        // already is sidebarFocus is exempt: it had the focus when the window was left and keeps
        // it.
        if (event->type() == QEvent::FocusIn && navigation_.sidebarFocus != page &&
            static_cast<const QFocusEvent&>(*event).reason() == Qt::ActiveWindowFocusReason &&
            page != model_.page().get()) {
            // A window activated without a focus of its own gets the first
            // row from the toolkit; its default focus is the selected
            // page's row instead.
            navigation_.sidebarFocus = model_.page().get();
            QPointer<SettingsView> self(this);
            // Deferred because the toolkit is still in the middle of giving the focus to the other
            // row.
            QTimer::singleShot(0, this, [self] {
                if (self) self->applySidebarFocus();
            });
            // Returns here so that the line below does not record the toolkit's row over the
            // selected one.
            return QWidget::eventFilter(watched, event);
        }
        if (event->type() == QEvent::FocusIn) navigation_.sidebarFocus = page;
        // When the focus moves by program, sidebarFocus already names the new row as the old one
        // gets its FocusOut; the comparison keeps the old row from clearing it.
        if (event->type() == QEvent::FocusOut && navigation_.sidebarFocus == page) {
            // A row stays its window's focus while another window (the
            // discard question) is in front.
            const Qt::FocusReason reason = static_cast<const QFocusEvent&>(*event).reason();
            // An opening menu takes the focus with the popup reason and gives it back later, so
            // that does not clear the record either.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                navigation_.sidebarFocus.reset();
        }
    }
    if ((row != rows_.end() || watched == list_) && event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (isArrowKey(key)) {
            // Marked before the move, so that applySidebarFocus() finds a ring to carry to the
            // next row.
            if (row != rows_.end()) (*row)->markKeyboardFocus();
            moveSidebarSelection(key.key() == Qt::Key_Up ? -1 : +1);
            event->accept();
            // Stops the event here; otherwise the toolkit would use the same key to move the focus
            // a second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}


}  // namespace quillbox
