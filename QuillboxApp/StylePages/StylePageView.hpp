#pragma once

// The Style page of the settings window: the tab bar (the four contexts and
// "Cleanup" at its end) over the selected tab, drawn from the page's models
// (StylePageModel.hpp). A context's tab holds its tone cards, its members
// card (or "Counts as other" with the own rules card on Other), the
// cleanup-here box and the hint; the cleanup tab holds the level cards,
// "Where it's different" and the footer. The tab is rebuilt whenever what it
// shows changes: the model's style rules, their error and the cleanup
// settings, and the cleanup model's state.
//
// Main thread only. The settings window places StylePageView in its page
// area; the model, and the cleanup-model manager in the actions, must
// outlive it. Every control carries its identifier as its object name (a
// row's controls are found within their row) and its accessible name.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QWidget>

#include "QuillboxApp/Design/DesignAccessible.hpp"
#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Settings/SettingsDestinations.hpp"
#include "QuillboxApp/StylePages/StylePageModel.hpp"
#include "Support/Async/Observation.hpp"

class QVBoxLayout;

namespace quillbox {

class ApplicationEntries;
class FirstFitLayout;
class LexicalTagger;
class SettingsModel;

// What the page is given besides the model and the window's actions.
struct StylePageServices {
    // Which applications are installed, and their icons; none: no
    // application counts as installed and every member shows its monogram.
    std::shared_ptr<ApplicationEntries> applications;
    // The text pipeline's tagger, for the Basic example.
    std::shared_ptr<const LexicalTagger> tagger;
    // Asked with the model's name and size in megabytes before a download;
    // true downloads. None: nothing is downloaded.
    std::function<bool(const std::string&, long long)> confirmDownload;
};

// One button of the tab bar: the title in the medium sans, an underline
// bar under it while selected.
class StyleTabButton final : public QAbstractButton, public DesignAccessibleElement {
public:
    StyleTabButton(StyleTab tab, bool selected, QWidget* parent = nullptr);

    const StyleTab& tab() const { return tab_; }
    bool selected() const { return selected_; }
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    QString accessibleText(QAccessible::Text kind) const override;
    QAccessible::State accessibleState() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyleTab tab_;
    bool selected_;
};

// The tab bar over a binding to the page's tab; Left and Right step among
// the contexts while one of them is selected.
class StyleTabBarView final : public QWidget {
public:
    StyleTabBarView(Binding<StyleTab> selection, QWidget* parent = nullptr);

    // The buttons in order; rebuilt when the selection changes.
    const std::vector<StyleTabButton*>& buttons() const { return buttons_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    Binding<StyleTab> selection_;
    std::vector<StyleTabButton*> buttons_;
    std::optional<StyleTab> shown_;
    TrackedRefresh tracking_;
};

class StylePageView final : public QWidget {
public:
    StylePageView(SettingsModel& model, SettingsActions actions, StylePageServices services,
                  QWidget* parent = nullptr);
    ~StylePageView() override;

    StyleTab tab() const { return tab_.get(); }
    // Shows the tab (the tab bar, the cleanup tab's rows and the tests call it).
    void selectTab(const StyleTab& tab);
    StyleTabBarView& tabBar() const { return *tabBar_; }
    // The shown tab's content.
    QWidget* content() const { return content_; }
    // The first visible control of the shown tab with this object name, or nullptr.
    QWidget* control(const QString& identifier) const;
    // Whether the help column stands below the members column.
    bool helpStacked() const;

private:
    // What a tab shows, compared to decide a rebuild.
    struct Shown {
        StyleTab tab;
        std::optional<StyleContextScreen> context;
        std::optional<StyleMembersScreen> members;
        std::optional<StyleOwnRulesScreen> ownRules;
        std::optional<std::string> error;
        bool formOpen = false;
        std::optional<StyleCleanupScreen> cleanup;
        bool operator==(const Shown&) const = default;
    };

    void refresh();
    Shown read() const;
    void rebuild(const Shown& shown);
    QWidget* buildContextTab(const Shown& shown);
    QWidget* buildCleanupTab(const StyleCleanupScreen& screen);
    QWidget* buildMembersCard(const StyleMembersScreen& screen);
    QWidget* buildOwnRules(const StyleOwnRulesScreen& screen);
    QWidget* buildErrorRow(const std::string& error);
    QWidget* buildHelpColumn(const StyleContextScreen& screen);
    QWidget* buildWebsiteForm(StyleContextID context);

    SettingsModel& model_;
    SettingsActions actions_;
    StylePageServices services_;
    Observable<StyleTab> tab_{StyleTab::of(StyleContextID::personal)};
    // The add-website form of each context; it outlives rebuilds.
    std::map<StyleContextID, StyleWebsiteForm> forms_;
    StyleTabBarView* tabBar_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    FirstFitLayout* body_ = nullptr;
    std::optional<Shown> built_;
    Observation cleanerChanges_;
    TrackedRefresh tracking_;
};

}  // namespace quillbox
