// The Style page offscreen: its identifiers, the tab bar's keys, the error
// row with "Reload" on every tab, the narrow layout, the cleanup tab's
// cards and links, and screenshots of every tab in both appearances.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/Workspace/Fake/FakeApplicationEntries.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/StylePages/StylePageView.hpp"
#include "ScriptedCleanupModels.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

// What assistive technologies read of a widget.
QString stylePageAccessibleName(QWidget* widget) {
    // Null when Qt offers no accessible interface for the widget. The empty name then fails a
    // comparison with the expected text instead of crashing the test.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// A widget with no accessible interface counts as not selected. An EXPECT_FALSE on this result
// therefore also holds for such a widget, while an EXPECT_TRUE proves both the interface and the
// state.
bool stylePageSelected(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible && accessible->state().selected;
}

void settleStylePage() {
    // Handling one round of events can post more, such as a layout request that follows a resize,
    // so a single pass may leave the geometry half updated.
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

// The page in a scaffold over an in-memory store, a scripted cleanup model
// and desktop entries a test sets; every download question is answered
// with `allowDownload`.
struct StylePageViewRig {
    // The three fakes are shared pointers because the model and the view receive them too. A test
    // keeps its own handle and can change stored data or the cleaner's state after the page is
    // built.
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<FakeApplicationEntries> applications = std::make_shared<FakeApplicationEntries>();
    std::shared_ptr<test::ScriptedCleanupModels> cleaner = std::make_shared<test::ScriptedCleanupModels>();
    FakeAppearance appearance;
    bool allowDownload = false;
    int questions = 0;
    // Declared before `page`, so it is destroyed after it: the view inside the page was built on
    // this model.
    std::unique_ptr<SettingsModel> model;
    std::unique_ptr<DesignPage> page;
    // Null until show() has run. fit() needs the page, and select() and inRows() dereference this
    // pointer, so show() comes first in every test.
    StylePageView* view = nullptr;

    // Without QB_TEST_SOURCE_DIR no bundled fonts are registered, and text is then measured with
    // whatever fonts the machine provides.
    StylePageViewRig() {
        if (const char* source = std::getenv("QB_TEST_SOURCE_DIR"))
            registerBundledFonts(std::filesystem::path(source) / "resources" / "Fonts");
    }

    // Builds the model from the stores as they are at this moment, so preferences that should
    // count as already saved must be written before the call. Call it once per rig, because it
    // replaces the model that an earlier page was built on.
    StylePageView& show(int width = 900) {
        SettingsModel::Parts parts;
        parts.defaults = defaults;
        parts.applications = applications;
        model = std::make_unique<SettingsModel>(std::move(parts));
        SettingsActions actions;
        actions.cleaner = cleaner;
        StylePageServices services;
        services.applications = applications;
        // Captures the rig itself, which must therefore stay in place while the page lives.
        // `allowDownload` is read when the question is asked, so a test can decline one click and
        // accept the next.
        services.confirmDownload = [this](const std::string&, long long) {
            ++questions;
            return allowDownload;
        };
        view = new StylePageView(*model, actions, services);
        page = std::make_unique<DesignPage>("Style", std::nullopt, DesignBuilder{}, builderOf({view}));
        // Set before the page is shown, so that it is already in place for the first layout and
        // paint.
        DesignEnvironment::setAppearance(*page, appearance);
        page->resize(width, 600);
        // With the bar off, a page that is briefly too short cannot lose width to it, and fit()
        // measures the column at a steady width.
        page->scrollArea().setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        page->show();
        fit();
        return *view;
    }

    // As high as the column needs, so that nothing scrolls.
    void fit() {
        // Pending layout work has to finish first, or the measurement below would describe the
        // previous content.
        settleStylePage();
        QWidget& column = page->column();
        // Wrapped text makes the column's height depend on its width, so sizeHint() alone could be
        // too small in a narrow page.
        const int height = column.hasHeightForWidth() ? column.heightForWidth(page->width()) : column.sizeHint().height();
        // The larger of the two heights wins, with 24 pixels to spare: 700 for the width and a
        // hint of 650 give a page 724 high. The width stays as the test chose it.
        page->resize(page->width(), std::max(height, column.sizeHint().height()) + 24);
        // The resize triggers another layout, and callers read positions right after this returns.
        settleStylePage();
    }

    // Tabs differ in height, so the page is fitted again after each change.
    void select(const StyleTab& tab) {
        view->selectTab(tab);
        fit();
    }

    // The controls with this object name in the member rows.
    std::vector<QWidget*> inRows(const QString& identifier) const {
        // Rows without such a control are skipped and a row contributes one control at most, so
        // the result can be shorter than the list of rows but never longer.
        std::vector<QWidget*> found;
        for (QWidget* row : view->content()->findChildren<QWidget*>("style-member-row"))
            if (QWidget* control = row->findChild<QWidget*>(identifier)) found.push_back(control);
        return found;
    }
};

TEST(StylePageView, EveryTabCarriesItsIdentifiers) {
    StylePageViewRig rig;
    StylePageView& view = rig.show();
    for (const char* tab : {"style-tab-personal", "style-tab-work", "style-tab-email", "style-tab-other",
                            "style-tab-cleanup"})
        EXPECT_NE(view.control(tab), nullptr) << tab;
    EXPECT_EQ(view.tabBar().accessibleName(), "Style tabs");
    for (const char* control : {"style-tone-formal", "style-tone-casual", "style-tone-veryCasual",
                                "style-cleanup-here", "style-add-member"})
        EXPECT_NE(view.control(control), nullptr) << control;
    EXPECT_EQ(stylePageAccessibleName(view.control("style-tone-casual")), "Casual tone");
    // Nothing is stored in this rig, so the casual tone is what Personal has by default.
    EXPECT_TRUE(stylePageSelected(view.control("style-tone-casual")));
    EXPECT_FALSE(stylePageSelected(view.control("style-tone-formal")));
    const std::vector<QWidget*> tones = rig.inRows("style-member-tone");
    EXPECT_EQ(tones.size(), rig.inRows("style-member-cleanup").size());
    // Two empty lists would also have equal sizes, so this keeps the comparison above meaningful,
    // and it guards front() below.
    ASSERT_FALSE(tones.empty());
    EXPECT_EQ(tones.front()->accessibleName(), "Tone for Element");

    // The level cards are looked up only after the switch, since they belong to the cleanup tab.
    rig.select(StyleTab::cleanup());
    for (const char* level : {"style-level-off", "style-level-basic", "style-level-light", "style-level-medium"})
        EXPECT_NE(view.control(level), nullptr) << level;
    // The identifier carries the level's stored name, "medium", while the user hears "Thorough".
    EXPECT_EQ(stylePageAccessibleName(view.control("style-level-medium")), "Thorough cleanup");
}

TEST(StylePageView, ArrowKeysMoveAmongTheContextsOnly) {
    StylePageViewRig rig;
    StylePageView& view = rig.show();
    // Three presses lead from Personal through Work and Email to Other. The fourth shows that the
    // key stops there, neither going on to the cleanup tab nor wrapping round to Personal.
    for (int i = 0; i < 4; ++i) QTest::keyClick(&view.tabBar(), Qt::Key_Right);
    settleStylePage();
    EXPECT_EQ(view.tab(), StyleTab::of(StyleContextID::other));
    EXPECT_EQ(view.control("style-add-member"), nullptr) << "Other has no members card";

    // The arrow keys do not reach the cleanup tab, so it is chosen with a click.
    qobject_cast<QAbstractButton*>(view.control("style-tab-cleanup"))->click();
    settleStylePage();
    EXPECT_EQ(view.tab(), StyleTab::cleanup());
    QTest::keyClick(&view.tabBar(), Qt::Key_Left);
    EXPECT_EQ(view.tab(), StyleTab::cleanup()) << "ignored on the cleanup tab";
}

TEST(StylePageView, ALoadErrorLocksTheRowsAndOffersReloadOnEveryTab) {
    StylePageViewRig rig;
    StylePageView& view = rig.show();
    // A lone brace cannot be read as stored styles. Writing it goes past the model, which notices
    // only when reload() reads the store again.
    rig.defaults->set(prefs::keys::cleanupAppStyles, PreferenceData{"{"});
    rig.model->reload();
    rig.fit();
    // The locked rows and the error row below depend on this error, so the test stops here if the
    // load succeeded.
    ASSERT_TRUE(rig.model->appStylesError.get());
    // Other is left out because it has no "style-add-member" control, and the loop dereferences
    // that control without a check.
    for (StyleContextID context : {StyleContextID::personal, StyleContextID::work, StyleContextID::email}) {
        rig.select(StyleTab::of(context));
        SCOPED_TRACE(std::string(rawValue(context)));
        EXPECT_FALSE(view.control("style-add-member")->isEnabled());
        for (QWidget* row : view.content()->findChildren<QWidget*>("style-member-row")) EXPECT_FALSE(row->isEnabled());
        EXPECT_NE(view.control("style-reload"), nullptr);
    }
    rig.select(StyleTab::of(StyleContextID::other));
    QWidget* reload = view.control("style-reload");
    ASSERT_NE(reload, nullptr) << "the Other tab shows the error too";
    testing::writeScreenshots(*rig.page, rig.appearance, "style", "other-tab-error");

    // Reloading before the stored data is repaired shows the error again.
    qobject_cast<QAbstractButton*>(reload)->click();
    rig.fit();
    ASSERT_NE(view.control("style-reload"), nullptr);

    // Removing the value is repair enough: with nothing stored the model falls back to its
    // defaults and reports no error. The button is looked up again for each click, so the test
    // does not rely on a widget from before a redraw.
    rig.defaults->remove(prefs::keys::cleanupAppStyles);
    qobject_cast<QAbstractButton*>(view.control("style-reload"))->click();
    rig.fit();
    EXPECT_EQ(rig.model->appStylesError.get(), std::nullopt);
    EXPECT_EQ(view.control("style-reload"), nullptr);
    // The lock goes away together with the error, here checked on a tab other than the one where
    // Reload was clicked.
    rig.select(StyleTab::of(StyleContextID::work));
    EXPECT_TRUE(view.control("style-add-member")->isEnabled());
}

TEST(StylePageView, TheWebsiteFormKeepsARefusedDomainAndClosesOnSuccess) {
    StylePageViewRig rig;
    StylePageView& view = rig.show();
    auto* menu = view.control("style-add-member")->findChild<QMenu*>("style-add-member-menu");
    ASSERT_NE(menu, nullptr);
    // Checked before the actions are reached by index; the second one opens the website form.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Choose an application…");
    // Triggering the action directly runs it without opening the menu, so no popup has to be
    // handled.
    menu->actions()[1]->trigger();
    rig.fit();
    auto* field = qobject_cast<QLineEdit*>(view.control("style-website-domain"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), "Domain, e.g. example.com");
    // Spaces alone leave the Add button disabled, yet Return in the field still submits. That is
    // how the test reaches the refusal, which keeps the form open and shows the row with
    // "style-reload".
    QTest::keyClicks(field, "   ");
    EXPECT_FALSE(view.control("style-website-add")->isEnabled()) << "spaces only";
    QTest::keyClick(field, Qt::Key_Return);
    rig.fit();
    ASSERT_NE(view.control("style-website-domain"), nullptr) << "the form stays open";
    EXPECT_NE(view.control("style-reload"), nullptr);
    testing::writeScreenshots(*rig.page, rig.appearance, "style", "personal-tab-refused-domain");

    // Looked up again because the page was redrawn after the refusal, and the earlier pointer may
    // no longer be the field on show.
    field = qobject_cast<QLineEdit*>(view.control("style-website-domain"));
    field->clear();
    QTest::keyClicks(field, "Example.org");
    EXPECT_TRUE(view.control("style-website-add")->isEnabled());
    qobject_cast<QAbstractButton*>(view.control("style-website-add"))->click();
    rig.fit();
    EXPECT_EQ(view.control("style-website-domain"), nullptr);
    EXPECT_EQ(view.control("style-reload"), nullptr);
    // The context's list holds the one added site and none of the built-in members, and the domain
    // is stored in lower case: "Example.org" becomes "example.org".
    const auto sites = rig.model->appStyles.get().contexts.configs.at(StyleContextID::personal).sites;
    EXPECT_EQ(sites, std::vector<std::string>{"example.org"});
}

TEST(StylePageView, ANarrowWindowStacksTheHelpColumn) {
    StylePageViewRig rig;
    StylePageView& view = rig.show(900);
    EXPECT_FALSE(view.helpStacked());
    // Only the width changes here; fit() then finds the height that the stacked layout needs.
    rig.page->resize(480, rig.page->height());
    rig.fit();
    EXPECT_TRUE(view.helpStacked());
    const QWidget* help = view.control("style-cleanup-here");
    const QWidget* add = view.control("style-add-member");
    ASSERT_TRUE(help && add);
    // The two controls can have different parents, so both origins are mapped into the view before
    // they are compared. A larger y means further down, which puts the help below the members
    // card.
    EXPECT_GT(help->mapTo(&view, QPoint()).y(), add->mapTo(&view, QPoint()).y());
    testing::writeScreenshots(*rig.page, rig.appearance, "style", "personal-tab-narrow");
}

// Each tab, the first time it is chosen in a page as wide as the settings
// window gives it (900 less the 212 sidebar) and as high, fits the width
// it is given: nothing reaches past the scroll area's right edge.
TEST(StylePageView, EveryTabFitsThePageWidthOnItsFirstShow) {
    StylePageViewRig rig;
    rig.cleaner->setState(CleanerState::ready(1.2));
    StylePageView& view = rig.show(688);
    // Undoes the rig's setting so that a scroll bar may appear and take its share of the width.
    // For the same reason the test avoids fit() and rig.select(), which would make the page high
    // enough to need no bar.
    rig.page->scrollArea().setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rig.page->resize(688, 620);
    settleStylePage();
    for (const StyleTab& tab : StyleTabBar::buttons()) {
        view.selectTab(tab);
        settleStylePage();
        QWidget* viewport = rig.page->scrollArea().viewport();
        for (QWidget* child : view.content()->findChildren<QWidget*>()) {
            // Hidden children may keep a geometry from before their last layout, which says
            // nothing about what the user sees.
            if (!child->isVisibleTo(rig.page.get())) continue;
            // The child's right edge in the viewport's coordinates. It must keep 32 pixels clear
            // of the edge, so a viewport 688 wide allows values up to 656.
            const int right = child->mapTo(viewport, QPoint(child->width(), 0)).x();
            EXPECT_LE(right, viewport->width() - 32)
                << tab.identifier() << ": " << child->metaObject()->className() << " "
                << child->objectName().toStdString();
        }
    }
    // The four level cards are equally wide.
    std::set<int> widths;
    for (const char* level : {"style-level-off", "style-level-basic", "style-level-light", "style-level-medium"})
        widths.insert(view.control(level)->parentWidget()->width());
    EXPECT_EQ(widths.size(), 1u);
}

// A fresh start on Linux: Basic chosen, and the model levels say they are
// not available here, with nothing to download.
TEST(StylePageView, TheCleanupTabOfAFreshStartOnLinux) {
    StylePageViewRig rig;
    rig.cleaner->setState(CleanerState::unavailable("no runtime here"));
    StylePageView& view = rig.show();
    rig.select(StyleTab::cleanup());
    // No level has been stored, so Basic is the default and not a choice made by the test.
    EXPECT_TRUE(stylePageSelected(view.control("style-level-basic")));
    EXPECT_FALSE(stylePageSelected(view.control("style-level-light")));
    EXPECT_EQ(view.control("style-model-download"), nullptr);
    auto* footer = dynamic_cast<DesignText*>(view.control("style-cleanup-footer"));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->text().toStdString(),
              "Fast and Thorough need a language-model runtime that is not available on Linux; takes use Basic.");
    // Counted by text over the whole page, so a badge on a third card would fail the test just as
    // a missing one would.
    int unavailable = 0;
    for (QWidget* child : rig.page->findChildren<QWidget*>())
        if (auto* text = dynamic_cast<DesignText*>(child); text && text->text() == "NOT AVAILABLE ON LINUX") ++unavailable;
    EXPECT_EQ(unavailable, 2) << "the Fast and Thorough cards";
    // The four status lines stand on one line, at the cards' common bottom.
    std::set<int> bottoms;
    for (QWidget* child : rig.page->findChildren<QWidget*>())
        if (child->objectName() == "style-level-status")
            bottoms.insert(child->mapTo(rig.page.get(), QPoint(0, child->height())).y());
    EXPECT_EQ(bottoms.size(), 1u);
    // Each caption whole on one line at the settings window's page width.
    rig.page->resize(688, 600);
    settleStylePage();
    int captions = 0;
    for (QWidget* child : rig.page->findChildren<QWidget*>()) {
        if (child->objectName() != "style-level-status") continue;
        for (auto* caption : child->findChildren<DesignText*>()) {
            ++captions;
            // The shown text must be the full caption in capitals, so a shortened one fails here.
            // The height check then rules out wrapping, and the width check rules out clipping.
            EXPECT_EQ(caption->shownText(), caption->text().toUpper());
            EXPECT_EQ(caption->height(), caption->sizeHint().height()) << caption->text().toStdString();
            EXPECT_LE(QFontMetricsF(caption->shownFont()).horizontalAdvance(caption->shownText()), caption->width());
        }
    }
    // Proves that the loops found captions at all; without it, a renamed status widget would let
    // every check above pass unseen.
    EXPECT_EQ(captions, 4);
    testing::writeScreenshots(*rig.page, rig.appearance, "style", "cleanup-tab-linux");
}

TEST(StylePageView, LevelCardsChooseAndTheLinksAskFirst) {
    StylePageViewRig rig;
    // Stored before show(), so that the page opens with a level that needs the model.
    prefs::setCleanupLevel(*rig.defaults, "light");
    rig.cleaner->setState(CleanerState::absent());
    StylePageView& view = rig.show();
    rig.select(StyleTab::cleanup());
    QWidget* download = view.control("style-model-download");
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(stylePageAccessibleName(download), "Download the cleanup model");
    // Declining still counts as one question but must not start a download. The state does not
    // change, so the same button serves for the second click.
    qobject_cast<QAbstractButton*>(download)->click();
    EXPECT_EQ(rig.questions, 1);
    EXPECT_EQ(rig.cleaner->downloads, 0) << "declined";
    rig.allowDownload = true;
    qobject_cast<QAbstractButton*>(download)->click();
    EXPECT_EQ(rig.cleaner->downloads, 1);

    // The state the manager reports redraws the tab.
    rig.cleaner->setState(CleanerState::downloading(0.427));
    rig.fit();
    QWidget* cancel = view.control("style-model-cancel");
    ASSERT_NE(cancel, nullptr);
    qobject_cast<QAbstractButton*>(cancel)->click();
    EXPECT_EQ(rig.cleaner->cancels, 1);
    auto* footer = dynamic_cast<DesignText*>(view.control("style-cleanup-footer"));
    ASSERT_NE(footer, nullptr);
    // No shot: no model downloads on Linux ("cleanup-tab-linux" is what a user sees).
    EXPECT_TRUE(footer->text().endsWith("S1-mini by Hushwell is downloading: 42%."));

    // A real mouse click on the card, unlike click() on the links, so it also covers the way the
    // card takes mouse input.
    QTest::mouseClick(view.control("style-level-medium"), Qt::LeftButton);
    rig.fit();
    EXPECT_EQ(prefs::cleanupLevel(*rig.defaults), "medium");
    EXPECT_TRUE(stylePageSelected(view.control("style-level-medium")));
    EXPECT_FALSE(stylePageSelected(view.control("style-level-light")));
}

TEST(StylePageView, ScreenshotsOfEveryTab) {
    StylePageViewRig rig;
    // Notes and docs.example.org become members of Work. Draw has a custom style and example.com a
    // very casual one that no context uses, so neither joins a context and both end up under "Your
    // own rules".
    AppCleanupStyles styles;
    styles.contexts.addApp("org.example.Notes", "Notes", StyleContextID::work);
    styles.contexts.addSite("docs.example.org", StyleContextID::work);
    styles.contexts.setLevel(CleanupLevel::medium, StyleContextID::email);
    styles.entries = {{"org.example.Draw", "Draw", StyleOptions{Capitalisation::lowercase, EndingPunctuation::keep},
                       CleanupLevel::basic}};
    styles.websites = {{"example.com", options(StylePreset::veryCasual), std::nullopt}};
    // Saved before show(), because the model reads the store when it is built.
    styles.save(*rig.defaults);
    // As on Linux: no model runs here.
    rig.cleaner->setState(CleanerState::unavailable("no runtime here"));
    StylePageView& view = rig.show();
    for (const StyleTab& tab : StyleTabBar::buttons()) {
        rig.select(tab);
        ASSERT_EQ(view.tab(), tab);
        const auto written =
            testing::writeScreenshots(*rig.page, rig.appearance, "style", QString::fromStdString(tab.identifier()));
        // The number of files is checked only when a screenshot folder is set: four for each tab.
        if (std::getenv("QB_SCREENSHOT_DIR")) {
            EXPECT_EQ(written.size(), 4u);
        }
    }
    rig.select(StyleTab::of(StyleContextID::other));
    EXPECT_NE(view.content()->findChild<QWidget*>("style-own-rules"), nullptr);
    // The two rows are Draw and example.com; the Work members are not listed here.
    EXPECT_EQ(view.content()->findChildren<QWidget*>("style-rule-row").size(), 2);
}

}  // namespace
}  // namespace quillbox
