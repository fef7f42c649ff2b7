#pragma once

// The Home page of the settings window: the Home log's takes as sections of
// one calendar day each, newest first, and one row per take with its time,
// application, text and, on hover or keyboard focus, Copy and Recover. The
// widgets only lay out what HomePageContent and HomeTakeRow say and forward
// the pointer, the focus and the clicks.
//
// Main thread only. The page activates the model while it is shown and
// deactivates it when hidden; it starts no reload itself.

#include <functional>
#include <memory>
#include <vector>

#include <QLabel>
#include <QWidget>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/HomeLog/HomePage.hpp"

class QVBoxLayout;

namespace quillbox {

// One take's row.
class HomeTakeRowView final : public QWidget {
public:
    static constexpr int timeColumnWidth = 72;

    HomeTakeRowView(HomeTake take, HomeLogModel& model, const HomeCalendar& calendar, QWidget* parent = nullptr);

    const HomeTakeRow& row() const { return row_; }
    // The buttons, nullptr where the take has none.
    DesignButton* copyButton() const { return copy_; }
    DesignButton* recoverButton() const { return recover_; }
    QLabel& textLabel() const { return *text_; }
    DesignText* appLabel() const { return app_; }
    // Whether the buttons are drawn (they keep their space when not).
    bool actionsShown() const { return actionsShown_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    HomeTakeRow row_;
    QLabel* text_ = nullptr;
    DesignText* app_ = nullptr;
    QWidget* actions_ = nullptr;
    bool actionsShown_ = false;
    DesignButton* copy_ = nullptr;
    DesignButton* recover_ = nullptr;
    TrackedRefresh tracking_;
};

// The page.
class HomePageView final : public QWidget {
public:
    static constexpr int sectionSpacing = 20;

    // `now` and `calendar` are read each time the content is computed.
    HomePageView(HomeLogModel& model, std::function<Instant()> now = [] { return std::chrono::system_clock::now(); },
                 std::function<HomeCalendar()> calendar = HomeCalendar::current, QWidget* parent = nullptr);

    const HomePageContent& content() const { return content_; }
    const std::vector<DesignSection*>& sections() const { return sections_; }
    const std::vector<HomeTakeRowView*>& rows() const { return rows_; }
    // The empty state's message, nullptr while there are takes.
    DesignText* message() const { return message_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void rebuild(const HomeCalendar& calendar);

    HomeLogModel& model_;
    std::function<Instant()> now_;
    std::function<HomeCalendar()> calendar_;
    QVBoxLayout* stack_ = nullptr;
    HomePageContent content_;
    bool built_ = false;
    std::vector<DesignSection*> sections_;
    std::vector<HomeTakeRowView*> rows_;
    DesignText* message_ = nullptr;
    TrackedRefresh tracking_;
};

}  // namespace quillbox
