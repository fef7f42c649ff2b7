#pragma once

// The heard-form chips as widgets: a layout that flows its items into rows
// (HeardFlow::arrange), the read-only chip of the saved-spellings rows, and
// the word sheet's chip with its remove button.

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QLayout>
#include <QWidget>

#include "QuillboxApp/Design/DesignAccessible.hpp"
#include "QuillboxApp/Editors/HeardFlow.hpp"

namespace quillbox {

class DesignText;

// Items left to right, wrapping into rows `spacing` apart; hidden items take
// no place. It keeps no cache: every pass measures the items again.
class HeardFlowLayout final : public QLayout {
public:
    explicit HeardFlowLayout(qreal spacing, QWidget* parent = nullptr);
    ~HeardFlowLayout() override;

    // The arrangement of the visible items inside `width` (margins excluded).
    HeardFlow::Arrangement arrangement(double width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QLayoutItem*> visibleItems() const;

    qreal spacing_;
    std::vector<QLayoutItem*> items_;
};

// One heard form of a saved-spellings row: mono 11 on a rounded tag fill.
class HeardChip final : public QWidget {
public:
    struct Look {
        qreal paddingX = 7;
        qreal paddingY = 2;
        qreal radius = 5;
        bool faint = false;  // the faint tint instead of the tag fill
    };

    explicit HeardChip(QString text, QWidget* parent = nullptr) : HeardChip(std::move(text), Look{}, parent) {}
    HeardChip(QString text, Look look, QWidget* parent = nullptr);
    const QString& text() const { return text_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Look look_;
};

// One heard form in the word sheet, with a button that removes it.
class HeardSheetChip final : public QWidget {
public:
    HeardSheetChip(QString text, std::function<void()> remove, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QAbstractButton& removeButton() const { return *remove_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QAbstractButton* remove_ = nullptr;
};

}  // namespace quillbox
