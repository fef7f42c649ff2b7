/*
 * Shows the appearance settings: a live pill preview, style tiles and a card of rows that depends
 * on the chosen style. User changes go to the model, and tracked reads bring them back through
 * refresh(), which updates captions, stamp, stage and tiles in place. The card is rebuilt only
 * when the description of its rows or the font overrides differ from what was last built. The
 * preview's width takes a second path: PreviewBox reports it on resize, and previewResized()
 * stores it and refreshes, because the screen's description depends on it.
 */
#include "QuillboxApp/Settings/SettingsAppearancePage.hpp"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignChoices.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignLayout.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsRows.hpp"
#include "Support/Async/Executor.hpp"

namespace quillbox {

using namespace DesignPaletteNames;

namespace {

constexpr double previewHeight = 190;

// White over the Dark swatch, black over the Light one, at `opacity`.
QColor contrast(PreviewWallpaper wallpaper, double opacity) {
    return wallpaper == PreviewWallpaper::dark ? QColor::fromRgbF(1, 1, 1, opacity) : QColor::fromRgbF(0, 0, 0, opacity);
}

// The text wraps, so a caption grows in height on a narrow page instead of being cut off. The
// 4-unit side insets set it in slightly from the preview's edges.
DesignText::Style captionStyle(const DynamicColor& colour) {
    DesignText::Style style{DesignFont::sans(DesignFont::Weight::regular, 11.5), colour};
    style.wraps = true;
    style.insets = QMargins(4, 0, 4, 0);
    return style;
}

// One of the Light and Dark buttons.
class WallpaperButton final : public QAbstractButton {
public:
    WallpaperButton(PreviewWallpaper swatch, std::function<PreviewWallpaper()> current, QWidget* parent)
        : QAbstractButton(parent), swatch_(swatch), current_(std::move(current)) {
        // The label has to be set before the accessible name, which is put together from text():
        // the light button becomes "Light preview background".
        setText(swatch == PreviewWallpaper::light ? "Light" : "Dark");
        setAccessibleName(text() + " preview background");
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(DesignFont::sans(DesignFont::Weight::medium, 11.5));
        // The 16 leaves 8 on each side of the centred label: a label 30 wide gives a button 46
        // wide and 24 high.
        return {metrics.horizontalAdvance(text()) + 16, 24};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Read once per paint, so the pill, the ink and the checked state agree. The model is the
        // only source: the button keeps no selection of its own that could drift from it.
        const PreviewWallpaper now = current_();
        const bool current = now == swatch_;
        // A click on a checkable button flips its state, so clicking the swatch already chosen
        // would leave it unchecked. Setting it from the model here puts that right; the drawing
        // itself uses `current`, not isChecked().
        setChecked(current);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (current) {
            QPainterPath pill;
            pill.addRoundedRect(QRectF(rect()), 6, 6);
            painter.fillPath(pill, contrast(now, 0.22));
        }
        painter.setFont(DesignFont::sans(DesignFont::Weight::medium, 11.5));
        // The ink contrasts with the wallpaper in use, not with the button's own swatch. On the
        // dark wallpaper both labels are white, "Dark" at full opacity over its pill and "Light"
        // at 0.7.
        QColor ink = contrast(now, 1);
        ink.setAlphaF(current ? 1.0f : 0.7f);
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    PreviewWallpaper swatch_;
    std::function<PreviewWallpaper()> current_;
};

// The two buttons on their track.
class WallpaperSwitch final : public QWidget {
public:
    WallpaperSwitch(SettingsModel& model, QWidget* parent) : QWidget(parent), model_(model) {
        setObjectName("settings-preview-wallpaper");
        setAccessibleName("Preview background");
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(2, 2, 2, 2);
        line->setSpacing(0);
        for (PreviewWallpaper swatch : {PreviewWallpaper::light, PreviewWallpaper::dark}) {
            // The buttons are in no exclusive group. Each one asks the model for the current
            // wallpaper and compares it with its own swatch, so at most one shows as chosen.
            auto* button = new WallpaperButton(swatch, [this] { return model_.previewWallpaper.get(); }, this);
            button->setObjectName(swatch == PreviewWallpaper::light ? "settings-preview-wallpaper-light"
                                                                    : "settings-preview-wallpaper-dark");
            connect(button, &QAbstractButton::clicked, this,
                    [this, swatch] { AppearancePage::setWallpaper(model_, swatch); });
            line->addWidget(button);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 8, 8);
        // At 0.12 the track is fainter than the 0.22 pill a chosen button paints over it, which
        // keeps the selection distinct.
        painter.fillPath(track, contrast(model_.previewWallpaper.get(), 0.12));
    }

private:
    SettingsModel& model_;
};

// The stamp line and the outline, over the stage.
class PreviewOverlay final : public QWidget {
public:
    // The overlay covers the whole stage, so it lets mouse events through; otherwise it would take
    // the ones meant for what lies beneath.
    PreviewOverlay(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    // Stores what to draw and asks for a repaint; unlike QWidget::show(), which this name hides,
    // it doesn't change visibility. Unchanged values return early, so the frequent calls from
    // refresh() cost no repaint.
    void show(const QString& stamp, PreviewWallpaper wallpaper) {
        if (stamp == stamp_ && wallpaper == wallpaper_) return;
        stamp_ = stamp;
        wallpaper_ = wallpaper;
        update();
    }
    const QString& stamp() const { return stamp_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font = DesignFont::mono(10);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        painter.setFont(font);
        painter.setPen(wallpaper_ == PreviewWallpaper::dark ? QColor::fromRgbF(1, 1, 1, 0.8)
                                                            : QColor::fromRgbF(0, 0, 0, 0.65));
        const QFontMetricsF metrics(font);
        painter.drawText(QRectF(0, height() - 10 - metrics.height(), width(), metrics.height()), Qt::AlignCenter,
                         stamp_);
        QPainterPath outline;
        // A pen of width 1 is centred on its path, so the path is set in by half a unit. At a
        // height of 190 it runs from 0.5 to 189.5, and the stroke stays within 0 to 190 instead of
        // being half cut off.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.strokePath(outline, QPen(paletteHairline.resolve(DesignEnvironment::settings(*this)), 1));
    }

private:
    QString stamp_;
    PreviewWallpaper wallpaper_ = PreviewWallpaper::dark;
};

}  // namespace

// The 190-point box: the stage filling it, clipped to rounded corners, the
// overlay and the switch in the top-right corner.
class SettingsAppearancePage::PreviewBox final : public QWidget {
public:
    PreviewBox(SettingsModel& model, std::function<void(double)> resized, QWidget* parent)
        : QWidget(parent), resized_(std::move(resized)) {
        setFixedHeight(static_cast<int>(previewHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        wallpaperSwitch = new WallpaperSwitch(model, this);
    }
    PillPreviewStage* stage = nullptr;
    PreviewOverlay* overlay = nullptr;
    WallpaperSwitch* wallpaperSwitch = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override {
        // The constructor makes the switch but not the stage or the overlay, which the page
        // assigns afterwards; hence the null checks on these two alone.
        if (stage) stage->setGeometry(rect());
        if (overlay) overlay->setGeometry(rect());
        wallpaperSwitch->adjustSize();
        // adjustSize() comes first because the position depends on the switch's width. In a box
        // 600 wide, a switch 90 wide lands at x = 500, leaving 10 on the right.
        wallpaperSwitch->move(width() - 10 - wallpaperSwitch->width(), 10);
        wallpaperSwitch->raise();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        // The mask clips the children too, so the stage can't paint into the corners. Its radius
        // of 12 matches the outline drawn by the overlay.
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
        // Reported last, once the children have their new geometry, because the callback runs the
        // page's refresh() straight away.
        resized_(width());
    }

private:
    std::function<void(double)> resized_;
};

SettingsAppearancePage::SettingsAppearancePage(Parts parts, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)) {
    // Starting from the kept width lets the first refresh() describe the preview at a real size
    // instead of 0. If layout then arrives at the same width, previewResized() has nothing to do.
    if (parts_.keptPreviewWidth) previewWidth_ = *parts_.keptPreviewWidth;
    // Until the user picks a swatch, the preview stands on the desktop's
    // scheme, also after the desktop changes it.
    auto followScheme = [&model = parts_.model](const AppearanceSettings& settings) {
        if (!model.previewWallpaperPicked)
            model.previewWallpaper.set(settings.dark ? PreviewWallpaper::dark : PreviewWallpaper::light);
    };
    // Called once by hand for the scheme in force now, then registered for later changes. The
    // lambda holds only a reference to the model, which outlives the page.
    followScheme(parts_.appearance.current());
    schemeChanges_ = parts_.appearance.observe(MainQueue::shared(), followScheme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* preview = new QWidget(this);
    auto* previewColumn = new QVBoxLayout(preview);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    previewColumn->setSpacing(8);
    // The box is made first because it is the parent of the stage and the overlay.
    box_ = new PreviewBox(parts_.model, [this](double width) { previewResized(width); }, preview);
    stage_ = PillPreviewStageView::create({parts_.appearance, parts_.glass, parts_.makeSkin, parts_.mediaClock}, box_);
    box_->stage = stage_;
    box_->overlay = new PreviewOverlay(box_);
    box_->overlay->setAccessibleName(QString());
    // The overlay was created after the switch and so lies above it; raising the switch puts it
    // back on top.
    box_->wallpaperSwitch->raise();
    previewColumn->addWidget(box_);
    auto* captions = new QWidget(preview);
    auto* captionColumn = new QVBoxLayout(captions);
    captionColumn->setContentsMargins(0, 0, 0, 0);
    captionColumn->setSpacing(2);
    sizeCaption_ = new DesignText({}, captionStyle(paletteCaptionText), captions);
    sizeCaption_->setObjectName("settings-pill-size-caption");
    glassCaption_ = new DesignText({}, captionStyle(paletteCaptionText), captions);
    glassCaption_->setObjectName("settings-glass-caption");
    captionColumn->addWidget(sizeCaption_);
    captionColumn->addWidget(glassCaption_);
    previewColumn->addWidget(captions);
    column->addWidget(preview);

    picker_ = new AppearanceStylePicker({parts_.makeSkin, parts_.glass},
                                        [this](PillSkinKind kind) { AppearancePage::selectStyle(parts_.model, kind); },
                                        this);
    column->addWidget(picker_);
    cardHolder_ = new QWidget(this);
    auto* holderColumn = new QVBoxLayout(cardHolder_);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(cardHolder_);
    note_ = new DesignText({}, captionStyle(paletteMutedText), this);
    column->addWidget(note_);
    column->addStretch(1);
    // Tracking starts last: refresh() touches the box, both captions, the picker, the note and the
    // card holder, so all of them must exist by then.
    tracking_.start(*this, [this] { refresh(); });
}

// The stage is a child widget and is deleted by the QWidget base destructor, after this body and
// after the page's members are gone. Dismantling it here happens while parts_ is still valid.
SettingsAppearancePage::~SettingsAppearancePage() { PillPreviewStageView::dismantle(*stage_); }

void SettingsAppearancePage::previewResized(double width) {
    // Layout can send a resize with the same width; returning here avoids a needless refresh.
    if (width == previewWidth_) return;
    previewWidth_ = width;
    if (parts_.keptPreviewWidth) *parts_.keptPreviewWidth = width;
    // previewWidth_ is a plain member that tracking can't see, so the refresh has to be called
    // directly.
    refresh();
}

void SettingsAppearancePage::refresh() {
    SettingsModel& model = parts_.model;
    // All the model's values for this pass are read up front. fontFamilies is read below and its
    // value dropped: the read alone makes a later change to the font list run refresh() again.
    const AppearanceScreen screen = AppearanceScreen::of(model, previewWidth_);
    const FontOverridesScreen fonts = FontOverridesScreen::of(model);
    (void)model.fontFamilies.get();

    const QString label = qtText(screen.previewLabel);
    // The name goes on the widget around the box and the captions, so the preview is announced as
    // one thing; the overlay's own name is left empty.
    box_->parentWidget()->setAccessibleName(label);
    box_->overlay->show(qtText(screen.stamp), screen.wallpaper);
    sizeCaption_->setText(qtText(screen.sizeCaption));
    glassCaption_->setText(qtText(screen.glassCaption.value_or("")));
    // Visibility carries the meaning "no caption": glassCaption() returns nothing when the label
    // is hidden. The note below works the same way.
    glassCaption_->setVisible(screen.glassCaption.has_value());
    note_->setText(qtText(screen.note.value_or("")));
    note_->setVisible(screen.note.has_value());
    // The switch reads the wallpaper from the model while painting, so a repaint is all it needs
    // to catch up.
    box_->wallpaperSwitch->update();

    // A temporary value describes the wanted preview and is applied to the lasting stage. The
    // status callback can outlive the page, so it holds a QPointer, which is null once the page is
    // gone.
    PillPreviewStageView{model.skin.get(), model.pillSize.get(), model.readoutColour.get(), screen.wallpaper,
                         [page = QPointer(this)](const PreviewStatus& status) {
                             // Never while the page draws: on a later turn.
                             QTimer::singleShot(0, page, [page, status] {
                                 if (page) AppearancePage::storeStatus(page->parts_.model, status);
                             });
                         }}
        .update(*stage_);
    picker_->show(model.skin.get(), model.readoutColour.get(), screen.wallpaper);

    // Only what decides the card's rows; the switches follow their bindings.
    AppearanceScreen structure = screen;
    // Fields that rebuildCard() doesn't read are set to fixed values, so a new caption or
    // wallpaper leaves the card's widgets in place. A field that rebuildCard() starts to read for
    // the rows must not be cleared here, or its changes would go unnoticed.
    structure.previewLabel.clear();
    structure.stamp.clear();
    structure.sizeCaption.clear();
    structure.glassCaption.reset();
    structure.glassOn = false;
    structure.wallpaper = PreviewWallpaper::dark;
    structure.note.reset();
    // The font description is compared whole, since its details, choices, reset row and sample
    // lines are put into the widgets as they stand at build time.
    if (built_ && built_->first == structure && built_->second == fonts) return;
    built_ = std::make_pair(structure, fonts);
    rebuildCard(screen, fonts);
}

void SettingsAppearancePage::rebuildCard(const AppearanceScreen& screen, const FontOverridesScreen& fonts) {
    // The bindings below capture this reference by reference, which binds them to the model itself
    // and not to the local name, so they stay valid after this method returns.
    SettingsModel& model = parts_.model;
    if (card_) {
        // The change that led here may come from a control on the old card, so the card is only
        // hidden now and deleted once control is back in the event loop. A hidden widget takes no
        // room in the layout, and a deleted one leaves it by itself.
        card_->hide();
        card_->deleteLater();
    }
    DesignViews rows;
    if (screen.showsGlassRow) {
        auto* row = new ModalToggleRow(
            "Glass",
            QString("Draws the pill and its cards see-through over your desktop. Falls back to solid without a "
                    "compositing window manager."),
            {[&model] { return model.skin.get() == PillSkinKind::glass; },
             [&model](const bool& on) { AppearancePage::setGlass(model, on); }},
            QString("settings-pill-glass"));
        rows.push_back(row);
    }
    {
        // This row has no condition, so the card is never empty whatever the style.
        std::vector<DesignChoice<PillSize>> sizes{
            {"Automatic", PillSize::automatic}, {"Standard", PillSize::standard}, {"Large", PillSize::large}};
        auto* control = new DesignSegmented<PillSize>(
            "Pill size", {[&model] { return model.pillSize.get(); }, [&model](const PillSize& size) { model.setPillSize(size); }},
            sizes);
        control->setObjectName("settings-pill-size");
        rows.push_back(new DesignRow("Pill size",
                                     QString("Automatic picks Large on wide screens. Applies the next time the pill "
                                             "appears."),
                                     builderOf({control})));
    }
    if (screen.showsReadoutRow) {
        std::vector<DesignChoice<PillReadoutColour>> colours{
            {"Amber", PillReadoutColour::amber, DynamicColor(Rgba::hex(0xffb02e), Rgba::hex(0xffb02e))},
            {"Cool white", PillReadoutColour::coolWhite, DynamicColor(Rgba::hex(0xe8f1ff), Rgba::hex(0xe8f1ff))},
            {"Red", PillReadoutColour::red, DynamicColor(Rgba::hex(0xff3d32), Rgba::hex(0xff3d32))},
        };
        auto* control = new DesignSegmented<PillReadoutColour>(
            "Readout color",
            {[&model] { return model.readoutColour.get(); },
             [&model](const PillReadoutColour& colour) { model.setReadoutColour(colour); }},
            colours);
        control->setObjectName("settings-readout-colour");
        rows.push_back(new DesignRow("Readout color", QString("The meter, timer and message text on the chassis."),
                                     builderOf({control})));
    }
    if (screen.showsFontRows) {
        std::vector<DesignChoice<QString>> entries;
        // The popup's values are the labels themselves. Its binding turns the stored font into a
        // label for reading, and hands the picked label back to AppearancePage to be turned into a
        // font.
        for (const std::string& entry : screen.fontEntries) entries.push_back({qtText(entry), qtText(entry)});
        auto* popup = new DesignPopup<QString>(
            "Text font",
            {[&model] { return qtText(AppearancePage::fontLabel(model.font.get())); },
             [&model](const QString& label) { AppearancePage::pickFontLabel(model, label.toStdString()); }},
            entries);
        popup->setObjectName("settings-text-font");
        auto* choose = new DesignButton(QString::fromUtf8("Choose Font\u2026"), {DesignButtonStyle::Kind::secondary});
        choose->setAccessibleName("Choose a font");
        choose->setObjectName("settings-choose-font");
        connect(choose, &QAbstractButton::clicked, this, [this] {
            // The action is looked up at the time of the click; when none was supplied, the button
            // does nothing.
            if (parts_.actions.chooseFont) parts_.actions.chooseFont();
        });
        rows.push_back(new DesignRow(qtText(screen.fontRowTitle), qtText(screen.fontRowDetail),
                                     builderOf({popup, choose})));

        rows.push_back(new ModalToggleRow("Override individual fonts", qtText(fonts.switchDetail),
                                          {[&model] { return model.fontOverrides.get().enabled; },
                                           [&model](const bool& on) { FontOverridesSection::setEnabled(model, on); }},
                                          QString("settings-font-overrides")));
        for (const FontPartRow& part : fonts.parts) {
            std::vector<DesignChoice<std::string>> choices;
            for (const FontChoiceEntry& entry : part.entries) choices.push_back({qtText(entry.label), entry.value});
            auto* partPopup = new DesignPopup<std::string>(
                qtText(part.popupTitle),
                {[&model, group = part.group] {
                     const auto families = model.fontOverrides.get().families;
                     // A group without an override has no entry in the map and reads as an empty
                     // string.
                     const auto found = families.find(group);
                     return found == families.end() ? std::string() : found->second;
                 },
                 [&model, group = part.group](const std::string& value) {
                     FontOverridesSection::writeFamily(model, group, value);
                 }},
                choices);
            partPopup->setObjectName(qtText(part.identifier));
            rows.push_back(new DesignRow(qtText(part.title),
                                         part.detail ? std::optional(qtText(*part.detail)) : std::nullopt,
                                         builderOf({partPopup})));
        }
        if (fonts.showsReset) {
            auto* reset = new DesignButton("Reset", {DesignButtonStyle::Kind::secondary});
            reset->setAccessibleName("Reset fonts to defaults");
            reset->setObjectName("settings-font-reset");
            connect(reset, &QAbstractButton::clicked, this, [&model] { FontOverridesSection::reset(model); });
            rows.push_back(new DesignRow("Reset fonts to defaults", std::nullopt, builderOf({reset})));
        }
        // Made without a parent and handed to the card with the other rows.
        auto* samples = new QWidget;
        samples->setObjectName("settings-font-samples");
        samples->setAccessibleName("Selected font preview");
        auto* lines = new QVBoxLayout(samples);
        lines->setContentsMargins(14, 12, 14, 12);
        lines->setSpacing(10);
        // The predicate lets the samples' typography take into account which families Qt can find
        // on this machine.
        const Typography typography = FontOverridesSection::sampleTypography(model, [](const std::string& family) {
            return QFontDatabase::hasFamily(QString::fromStdString(family));
        });
        for (const FontSampleLine& line : fonts.samples) {
            DesignText::Style style{typography.font(line.role, 1).font, palettePrimaryText};
            lines->addWidget(new DesignText(qtText(line.text), style, samples));
        }
        rows.push_back(samples);
    }
    card_ = new DesignCard(builderOf(rows), cardHolder_);
    cardHolder_->layout()->addWidget(card_);
}

QWidget* SettingsAppearancePage::control(const QString& identifier) const {
    // Searches the whole page, so the wallpaper buttons and the captions are found as well as the
    // card's controls. A glass caption that refresh() has hidden is not returned.
    for (QWidget* child : findChildren<QWidget*>(identifier))
        if (child->isVisibleTo(const_cast<SettingsAppearancePage*>(this)) || !child->isHidden()) return child;
    return nullptr;
}

QString SettingsAppearancePage::sizeCaption() const { return sizeCaption_->text(); }

std::optional<QString> SettingsAppearancePage::glassCaption() const {
    // isHidden() reports only the label's own state, so the answer is right even while the page
    // itself is not on screen.
    if (glassCaption_->isHidden()) return std::nullopt;
    return glassCaption_->text();
}

std::optional<QString> SettingsAppearancePage::note() const {
    if (note_->isHidden()) return std::nullopt;
    return note_->text();
}

QWidget& SettingsAppearancePage::previewBox() const { return *box_; }

QString SettingsAppearancePage::stamp() const { return box_->overlay->stamp(); }

std::vector<QString> SettingsAppearancePage::rowTitles() const {
    std::vector<QString> titles;
    if (!card_) return titles;
    for (QWidget* row : card_->rows()) {
        // The two row types are tested in turn, and the font samples, a bare widget, match neither
        // and are left out. A style with the Glass row but no readout or font rows gives "Glass",
        // "Pill size".
        if (auto* toggle = dynamic_cast<ModalToggleRow*>(row)) titles.push_back(toggle->row().title().text());
        else if (auto* plain = dynamic_cast<DesignRow*>(row)) titles.push_back(plain->title().text());
    }
    return titles;
}

}  // namespace quillbox
