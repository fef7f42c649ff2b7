/*
 * Shows the longest tail of a text that fits the bubble. setText cuts the text to its last
 * graphemes, searches for the largest count whose wrapped box passes fits, and hands that tail to
 * the label, hiding the widget when it is empty. The measurement uses the current size and words
 * font, so both must be set before setText.
 */
#include "QuillboxApp/Pill/PillPreviewView.hpp"

#include <cmath>
#include <limits>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "QuillboxApp/Design/FontRegistry.hpp"
#include "Support/Text/GraphemeString.hpp"

namespace quillbox {

PillPreviewView::PillPreviewView(const QFont& wordsFont, QWidget* parent)
    : QWidget(parent), heading_(this), words_(this) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    heading_.setTextFormat(Qt::PlainText);
    heading_.setText(QString::fromUtf8("PREVIEW \xC2\xB7 MAY CHANGE"));
    heading_.setFont(SystemFonts::mono(9, QFont::Medium));
    heading_.setStyleSheet("color: rgba(255, 255, 255, 153); background: transparent;");
    words_.setTextFormat(Qt::PlainText);
    words_.setWordWrap(true);
    words_.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    words_.setFont(wordsFont);
    words_.setStyleSheet("color: white; background: transparent;");
    words_.setAccessibleName("Provisional dictation preview, may change");
    hide();
}

void PillPreviewView::setWordsFont(const QFont& font) { words_.setFont(font); }

void PillPreviewView::resizeEvent(QResizeEvent*) {
    // y-up frames (12, h - 23, w - 24, 14) and (12, 10, w - 24, h - 36).
    const int w = width(), h = height();
    heading_.setGeometry(12, 9, w - 24, 14);
    words_.setGeometry(12, 26, w - 24, h - 36);
}

bool PillPreviewView::fits(const QString& text) const {
    // The same margins as resizeEvent gives the label, so change both together: a bubble of 200 by
    // 90 leaves the words 176 by 54.
    const double w = width() - 24, h = height() - 36;
    const QRectF box = QFontMetricsF(words_.font())
                           .boundingRect(QRectF(0, 0, w, std::numeric_limits<int>::max() / 4), Qt::TextWordWrap, text);
    // Wrapping breaks between words, so a single long word can still come out too wide.
    return std::ceil(box.height()) <= h && std::ceil(box.width()) <= w;
}

void PillPreviewView::setText(const std::string& text) {
    const text::GraphemeString all(text);
    // Caps what the search has to measure; counting graphemes keeps a combined character whole at
    // the cut.
    const std::size_t keep = std::min<std::size_t>(all.size(), 160);
    const text::GraphemeString tail(all.utf8(all.size() - keep, all.size()));
    auto suffix = [&](std::size_t n) { return QString::fromUtf8(tail.utf8(tail.size() - n, tail.size())); };
    std::size_t lo = 0, hi = tail.size();
    while (lo < hi) {
        // Rounded up so that lo = mid advances: with lo 3 and hi 4, rounding down would give 3
        // again and could loop forever. If no tail fits, lo stays 0.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (fits(suffix(mid))) lo = mid;
        else hi = mid - 1;
    }
    visibleText_ = std::string(tail.utf8(tail.size() - lo, tail.size()));
    words_.setText(QString::fromStdString(visibleText_));
    setVisible(!visibleText_.empty());
    update();
}

void PillPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(rect(), 10, 10);
    painter.fillPath(background, QColor::fromRgbF(26 / 255.f, 26 / 255.f, 26 / 255.f, 0.96f));
}

}  // namespace quillbox
