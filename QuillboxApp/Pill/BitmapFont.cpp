/*
 * Turns a string into tinted pixels, using an atlas whose cells sit side by side in one row.
 * Metrics::make builds the lookup tables, layout maps characters to glyph indices and x positions,
 * and width and render both take their extent from that layout. Text is split into grapheme
 * clusters, so a letter built from several code points counts as one character and one cell.
 */
#include "QuillboxApp/Pill/BitmapFont.hpp"

#include <QPainter>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/GraphemeString.hpp"

namespace quillbox {

BitmapFont::Metrics BitmapFont::Metrics::make(std::int64_t cellWidth, std::int64_t cellHeight, std::int64_t gap,
                                              const std::string& chars,
                                              const std::vector<std::pair<std::string, std::int64_t>>& advances) {
    Metrics metrics;
    metrics.cellWidth = cellWidth;
    metrics.cellHeight = cellHeight;
    metrics.gap = gap;
    for (std::string_view character : text::GraphemeString(chars)) {
        // A repeated character still takes an index in chars, which keeps later indices in step
        // with the atlas cells, while emplace leaves its first table entry alone: "ABAC" gives A
        // 0, B 1 and C 3.
        const auto index = static_cast<std::int64_t>(metrics.chars.size());
        metrics.chars.emplace_back(character);
        metrics.table.emplace(std::string(character), index);
    }
    for (const auto& [key, value] : advances) {
        if (key.empty()) continue;
        metrics.advances.emplace(std::string(text::GraphemeString(key)[0]), value);
    }
    return metrics;
}

std::int64_t BitmapFont::Metrics::glyph(const std::string& character) const {
    if (auto found = table.find(character); found != table.end()) return found->second;
    const std::string upper = text::uppercased(character);
    // Upper-casing can lengthen a character, as with ß becoming SS; such a result has no single
    // cell and falls through to glyph 0.
    if (text::GraphemeString(upper).size() == 1) {
        if (auto found = table.find(upper); found != table.end()) return found->second;
    }
    return 0;
}

std::int64_t BitmapFont::Metrics::advance(std::int64_t ofGlyph) const {
    if (ofGlyph >= 0 && ofGlyph < static_cast<std::int64_t>(chars.size())) {
        if (auto found = advances.find(chars[static_cast<std::size_t>(ofGlyph)]); found != advances.end())
            return found->second;
    }
    return cellWidth;
}

std::vector<BitmapFont::Placed> BitmapFont::layout(const std::string& text) const {
    std::vector<Placed> placed;
    if (metrics.chars.empty()) return placed;
    std::int64_t x = 0;
    for (std::string_view character : text::GraphemeString(text)) {
        const std::int64_t g = metrics.glyph(std::string(character));
        placed.push_back({g, x});
        x += metrics.advance(g) + metrics.gap;
    }
    return placed;
}

std::int64_t BitmapFont::width(const std::string& text) const {
    const auto placed = layout(text);
    if (placed.empty()) return 0;
    // The last glyph adds its advance but no gap: two glyphs of advance 5 with gap 1 sit at 0 and
    // 6 and give 11.
    return placed.back().x + metrics.advance(placed.back().glyph);
}

std::optional<QImage> BitmapFont::render(const std::string& text, const QColor& color) const {
    const auto placed = layout(text);
    if (placed.empty()) return std::nullopt;
    const std::int64_t width = placed.back().x + metrics.advance(placed.back().glyph);
    if (width <= 0 || metrics.cellHeight <= 0 || width > 32767 || metrics.cellHeight > 32767) return std::nullopt;
    QImage image(static_cast<int>(width), static_cast<int>(metrics.cellHeight), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QRect atlasBounds = atlas.rect();
        for (const Placed& glyph : placed) {
            const QRect cell(static_cast<int>(glyph.glyph * metrics.cellWidth), 0, static_cast<int>(metrics.cellWidth),
                             static_cast<int>(metrics.cellHeight));
            // A cell partly outside the atlas draws just the part that exists, shifted by cut.x()
            // - cell.x() so that it keeps its place; one wholly outside leaves a blank.
            const QRect cut = cell.intersected(atlasBounds);
            if (cut.isEmpty()) continue;
            painter.drawImage(QPoint(static_cast<int>(glyph.x) + cut.x() - cell.x(), cut.y()), atlas, cut);
        }
        // SourceIn keeps the alpha already drawn and replaces the colour, so the atlas's own
        // colours drop out.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    return image;
}

}  // namespace quillbox
