/*
 * Measures and draws text so that a changing number keeps its width. Both public functions go
 * through the same walk(), so a width measured beforehand matches what is drawn; measuring just
 * passes a callback that does nothing. Fonts that need no cells skip the walk and go straight to
 * Qt.
 */
#include "QuillboxApp/Design/TabularText.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

namespace quillbox {

namespace {

bool drawsPlain(const TextFont& font) { return !font.tabularDigits || QFontInfo(font.font).fixedPitch(); }

qreal widestDigit(const QFontMetricsF& metrics) {
    qreal widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    return widest;
}

// Walks the text in runs: each digit alone, everything between digits as one
// run, calling `run(text, x, cellWidth)` where cellWidth is 0 for non-digits.
template <class Run>
qreal walk(const TextFont& font, const QString& text, Run run) {
    const QFontMetricsF metrics(font.font);
    const qreal cell = widestDigit(metrics);
    qreal x = 0;
    qsizetype start = 0;
    // Hands over the pending non-digits as one piece, so Qt still shapes and kerns within it.
    // Between two adjacent digits, end equals start and nothing is emitted.
    auto flush = [&](qsizetype end) {
        if (end <= start) return;
        const QString piece = text.mid(start, end - start);
        run(piece, x, 0.0);
        x += metrics.horizontalAdvance(piece);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isDigit()) continue;
        flush(i);
        run(QString(text[i]), x, cell);
        x += cell;
        start = i + 1;
    }
    flush(text.size());
    return x;
}

}  // namespace

qreal TabularText::width(const TextFont& font, const QString& text) {
    if (drawsPlain(font)) return QFontMetricsF(font.font).horizontalAdvance(text);
    return walk(font, text, [](const QString&, qreal, qreal) {});
}

void TabularText::draw(QPainter& painter, QPointF origin, const TextFont& font, const QString& text) {
    painter.save();
    painter.setFont(font.font);
    if (drawsPlain(font)) {
        painter.drawText(origin, text);
    } else {
        const QFontMetricsF metrics(font.font);
        walk(font, text, [&](const QString& piece, qreal x, qreal cell) {
            // With a cell of 10 and a digit 6 wide, the inset is 2; a non-digit run has cell 0 and
            // starts at x itself.
            const qreal inset = cell > 0 ? (cell - metrics.horizontalAdvance(piece)) / 2 : 0;
            painter.drawText(QPointF(origin.x() + x + inset, origin.y()), piece);
        });
    }
    painter.restore();
}

}  // namespace quillbox
