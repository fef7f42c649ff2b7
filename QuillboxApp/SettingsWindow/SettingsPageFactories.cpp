#include "QuillboxApp/SettingsWindow/SettingsPageFactories.hpp"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/HomeLog/HomePageView.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/SettingsWindow/SettingsPageHosts.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowModel.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowTexts.hpp"
#include "QuillboxApp/Stats/StatsPageView.hpp"

namespace quillbox {

namespace Layout = SettingsWindowLayout;
namespace Texts = SettingsWindowTexts;

namespace {

DesignText* pageNotice(const QString& text) {
    return new DesignText(text, {.font = DesignFont::sans(DesignFont::Weight::regular, 13),
                                 .colour = DesignPaletteNames::secondary,
                                 .wraps = true});
}

QWidget* notBuilt(const std::string& what) {
    return pageNotice(designString(what) + designString(Texts::notBuiltSuffix));
}

const std::array<SettingsPageFactory, 6> pageFactories = {
    // Home
    [](const SettingsPageContext& c) -> QWidget* { return new HomePageView(*c.model.home()); },
    // Stats
    [](const SettingsPageContext& c) -> QWidget* { return new StatsHostPage(*c.model.stats()); },
    // Dictionary
    [](const SettingsPageContext& c) -> QWidget* { return new SavedSpellingsPage(c.model); },
    // Transforms
    [](const SettingsPageContext& c) -> QWidget* { return new PhrasesPage(c.model, c.actions.cleaner); },
    // Style
    nullptr,
    // Appearance
    nullptr,
};

// The sheet's card: the canvas colour in a rounded rectangle.
class SheetCard final : public QWidget {
public:
    static constexpr qreal radius = 14;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppearanceSettings now = DesignEnvironment::settings(*this);
        DesignDrawing::fillRounded(painter, rect(), radius, DesignPaletteNames::paper.resolve(now));
        DesignDrawing::strokeInside(painter, rect(), radius, DesignPalette::border.resolve(now));
    }
};

// The sheet's layer over the page area: the page dimmed, the sheet's
// content on a card in the middle, shown while the sheet is open. Escape
// closes it; clicks beside the card stay with the sheet.
class SheetLayer final : public QWidget {
public:
    SheetLayer(SettingsModel& model, QWidget* content, QWidget& pageArea) : QWidget(&pageArea), model_(model) {
        card_ = new SheetCard;
        card_->setParent(this);
        card_->setObjectName("settings-sheet");
        auto* inside = bareLayout(new QVBoxLayout(card_), 0);
        inside->setContentsMargins(24, 24, 24, 24);
        inside->addWidget(content);
        setFocusPolicy(Qt::StrongFocus);
        pageArea.installEventFilter(this);
        tracking_.start(*this, [this] { follow(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent*) override {
        const QSize size(std::min(Layout::sheetWidth, width()), std::min(Layout::sheetHeight, height()));
        card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 90)); }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            model_.settingsOpen.set(false);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    void follow() {
        if (!model_.settingsOpen.get()) {
            hide();
            return;
        }
        setGeometry(parentWidget()->rect());
        show();
        raise();
        setFocus(Qt::OtherFocusReason);
    }

    SettingsModel& model_;
    QWidget* card_;
    TrackedRefresh tracking_;
};

// The page models the window cannot do without; a page over none says it is
// unavailable.
bool hasPageModel(SettingsPage page, const SettingsModel& model) {
    if (page == SettingsPage::home) return model.home() != nullptr;
    if (page == SettingsPage::stats) return model.stats() != nullptr;
    return true;
}

}  // namespace

const std::array<SettingsPageFactory, 6>& settingsPageFactories() { return pageFactories; }

QWidget* buildSettingsPage(SettingsPage page, const SettingsPageContext& context) {
    const auto position = static_cast<std::size_t>(page);
    const SettingsPageFactory factory = pageFactories.at(position);
    const SettingsPageHeader header = settingsPageHeader(page);
    QWidget* content = nullptr;
    if (!factory)
        content = notBuilt("The " + SettingsPages::title(page) + " page");
    else if (!hasPageModel(page, context.model))
        content = pageNotice(designString(SettingsPages::title(page)) + designString(Texts::unavailableSuffix));
    else
        content = factory(context);
    if (!header.scaffold) return content;
    DesignBuilder trailing;
    if (header.transcribeButton) {
        SettingsModel* model = &context.model;
        trailing = [model] {
            auto* button = new DesignButton(designString(Texts::transcribeButton),
                                            DesignButtonStyle{DesignButtonStyle::Kind::secondary});
            button->setObjectName(designString(Texts::transcribeIdentifier));
            button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            QObject::connect(button, &QAbstractButton::clicked,
                             [model] { model->navigate(SettingsDestination::transcribe()); });
            return DesignViews{button};
        };
    }
    return new DesignPage(designString(header.title), designString(header.summary), trailing, builderOf({content}));
}

QWidget* buildSettingsSheet(const SettingsPageContext& context, QWidget& pageArea) {
    return new SheetLayer(context.model, notBuilt("The settings sheet"), pageArea);
}

}  // namespace quillbox
