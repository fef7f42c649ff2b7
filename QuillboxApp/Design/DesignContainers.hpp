#pragma once

// The containers the application's windows are laid out with: the page
// scaffold and its header, titled sections, cards with separators between
// their rows, settings rows, eyebrow headings and hairlines.

#include <optional>
#include <vector>

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include "QuillboxApp/Design/DesignLayout.hpp"
#include "QuillboxApp/Design/DesignText.hpp"

namespace quillbox {

class FirstFitLayout;

// The text styles of the containers.
namespace DesignTextStyles {
DesignText::Style eyebrow();
DesignText::Style sectionFooter();
DesignText::Style rowTitle();
DesignText::Style rowDetail();
DesignText::Style pageTitle(double size);
DesignText::Style pageSummary();
}  // namespace DesignTextStyles

// A separator exactly 1 point high, as wide as it is given.
class DesignHairline final : public QWidget {
public:
    explicit DesignHairline(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small upper-case mono heading over a section.
class DesignEyebrow final : public DesignText {
public:
    explicit DesignEyebrow(const QString& text, QWidget* parent = nullptr);
};

// A rounded card whose rows are the builder's views, with a hairline between
// each two. The bottom point of the widget holds the card's shadow.
class DesignCard final : public QWidget {
public:
    static constexpr qreal cornerRadius = 12;
    static constexpr int shadowOffset = 1;

    explicit DesignCard(const DesignBuilder& content, QWidget* parent = nullptr);

    const DesignViews& rows() const { return rows_; }
    int hairlineCount() const;
    // The card's shape inside the widget (the shadow lies below it).
    QRectF shape() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DesignViews rows_;
    QWidget* outline_;
};

// An eyebrow, a card of the content and, when given, a footnote.
class DesignSection final : public QWidget {
public:
    DesignSection(const QString& eyebrow, const std::optional<QString>& footer, const DesignBuilder& content,
                  QWidget* parent = nullptr);

    DesignEyebrow& eyebrow() const { return *eyebrow_; }
    DesignCard& card() const { return *card_; }
    DesignText* footer() const { return footer_; }

private:
    DesignEyebrow* eyebrow_;
    DesignCard* card_;
    DesignText* footer_ = nullptr;
};

// A settings row: its controls beside the title when their ideal widths fit
// (the title block at least 180 wide), else under it.
class DesignRow final : public QWidget {
public:
    static constexpr int titleWidth = 180;
    static constexpr int spacing = 16;
    static constexpr int sideInset = 14;
    static constexpr int minimumHeight = 48;

    DesignRow(const QString& title, const std::optional<QString>& detail, const DesignBuilder& controls,
              QWidget* parent = nullptr);

    // Whether the last layout pass put the controls beside the title.
    bool isWide() const;
    DesignText& title() const { return *title_; }
    DesignText* detail() const { return detail_; }
    QWidget& controls() const { return *controls_; }

private:
    DesignText* title_;
    DesignText* detail_ = nullptr;
    QWidget* controls_;
    FirstFitLayout* layout_;
};

// A page's title block with its trailing views level with the title's top.
class DesignPageHeader final : public QWidget {
public:
    DesignPageHeader(const QString& title, const std::optional<QString>& summary, double titleSize,
                     const DesignBuilder& trailing, QWidget* parent = nullptr);

    DesignText& title() const { return *title_; }
    DesignText* summary() const { return summary_; }

private:
    DesignText* title_;
    DesignText* summary_ = nullptr;
};

// The page scaffold: a header and the content in a scrolling column over the
// canvas colour. Settings forms inside it do not scroll on their own.
class DesignPage final : public QWidget {
public:
    static constexpr double titleSize = 28;

    DesignPage(const QString& title, const std::optional<QString>& summary, const DesignBuilder& trailing,
               const DesignBuilder& content, QWidget* parent = nullptr);

    DesignPageHeader& header() const { return *header_; }
    QScrollArea& scrollArea() const { return *scroll_; }
    // The column inside the scroll view that holds the header and the content.
    QWidget& column() const { return *column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QScrollArea* scroll_;
    QWidget* column_;
    DesignPageHeader* header_;
};

}  // namespace quillbox
