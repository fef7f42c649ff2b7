/*
 * Turns a card's state into the bitmap of the Hi-Fi face, in art pixels. update does the full
 * work: it splits the header, wraps the text, measures the buttons, gets the frames from
 * HiFiCardLayout and ends by rendering. tick and scroll change only the countdown or the offset
 * and reuse those lines and frames. renderFace reads nothing but stored members, so they must be
 * set before it runs, and it yields no image until update has stored a state and frames. The
 * button labels are kept beside the bitmap, not painted into it.
 */
#include "QuillboxApp/Cards/HiFiCardFace.hpp"

#include <algorithm>
#include <cmath>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/Normalization.hpp"

namespace quillbox {

namespace {

using HiFiCardText::Run;
using HiFiCardText::Style;

// Decides the colouring in renderFace: for a kind not listed here the light, the title and the
// header's details take the error colour.
bool isOfferKind(DeliveryCard::Kind kind) {
    using K = DeliveryCard::Kind;
    return kind == K::recovered || kind == K::rememberSpelling || kind == K::forgetSpelling || kind == K::recoverOffer;
}

// The face shows every letter as a capital without its accents: a change of
// case or of accents alone would read as the same word twice, so what
// changed is named before the corrected word instead.
std::optional<std::string> unseenChange(const SpellingPair& pair) {
    if (pair.heard == pair.corrected) return std::nullopt;
    // The tests go from case alone to accents alone to both, so the narrowest name wins. "resume"
    // against "Résumé" fails the first two and matches only the third.
    if (text::uppercased(pair.heard) == text::uppercased(pair.corrected)) return "Capitalization: ";
    const std::string heard = text::diacriticsFolded(pair.heard), corrected = text::diacriticsFolded(pair.corrected);
    if (heard == corrected) return "Accents: ";
    if (text::uppercased(heard) == text::uppercased(corrected)) return "Accents, capitalization: ";
    return std::nullopt;
}

std::vector<std::string> headerPieces(const std::string& header) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= header.size()) {
        // A missing newline becomes the end of the text, and the next start then passes the size
        // and ends the loop. Empty pieces are dropped: "A\n\nB" gives "A" and "B", and an empty
        // header gives none.
        const auto end = std::min(header.find('\n', start), header.size());
        if (end > start) pieces.push_back(header.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string joined(const HiFiCardText::Line& line) {
    std::string text;
    for (const Run& run : line) text += run.text;
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    // Text of whitespace alone must return here, since substr with npos as its start would throw.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

std::string undoLabel(double seconds) {
    // Rounds up, so 4.2 seconds shows "Undo 5s" and 0 appears only when no time is left; negative
    // time also shows 0.
    return "Undo " + std::to_string(static_cast<long long>(std::max(0.0, std::ceil(seconds)))) + "s";
}

}  // namespace

// Each text is checked against the font that will draw it: the first header piece is the title in
// font3, everything else uses font5.
bool HiFiCardFace::canRender(const DeliveryCard& card, const HiFiCardAssets& assets) {
    const auto g3 = HiFiCardText::glyphsOf(assets.font3), g5 = HiFiCardText::glyphsOf(assets.font5);
    const auto pieces = headerPieces(card.header);
    if (!pieces.empty() && !HiFiCardText::isShowable(pieces.front(), g3)) return false;
    for (std::size_t i = 1; i < pieces.size(); ++i)
        if (!HiFiCardText::isShowable(pieces[i], g5)) return false;
    if (card.transcript && !HiFiCardText::isShowable(*card.transcript, g5)) return false;
    if (card.pair && (!HiFiCardText::isShowable(card.pair->heard, g5) || !HiFiCardText::isShowable(card.pair->corrected, g5)))
        return false;
    return true;
}

// The first entry is the label to show now; the rest only reserve width. update measures them all,
// so a button sized for "Copy" already has room for "Copied".
std::vector<std::string> HiFiCardFace::labels(CardAction action, const CardViewState& state,
                                              std::optional<double> remaining) {
    const double total = state.card.countdown.value_or(5.0);
    const auto pairOf = [&](const char* label, const char* done) -> std::vector<std::string> {
        if (state.copied) return {done};
        return {label, done};
    };
    switch (action) {
        case CardAction::copy: return pairOf("Copy", "Copied");
        case CardAction::save: return pairOf("Save", "Saved");
        case CardAction::forget: return pairOf("Forget", "Forgotten");
        // The full count is listed as well, so an update late in a 10 second countdown shows "Undo
        // 3s" but measures "Undo 10s" too.
        case CardAction::undo: return {undoLabel(remaining.value_or(total)), undoLabel(total)};
        case CardAction::insert: return {"Insert"};
        case CardAction::notNow: return {"Not now"};
        case CardAction::keep: return {"Keep"};
        case CardAction::recover: return {"Recover"};
        case CardAction::discard: return {"Discard"};
    }
    return {};
}

HiFiCardFace::Roles HiFiCardFace::roles() const {
    const PillLayout::Colors& pill = assets_.pill.layout.colors;
    switch (readout_) {
        case PillReadoutColour::coolWhite: return {"#e8f1ff", "#9cc0ff", "#e8f1ff", pill.error};
        // The fourth colour, used for errors, is a pale one here, so it still stands out from the
        // red text.
        case PillReadoutColour::red: return {"#ff3d32", "#ff8a7d", "#ff3d32", "#e8f1ff"};
        case PillReadoutColour::amber: break;
    }
    return {pill.segmentNormal, pill.segmentHot, pill.text, pill.error};
}

bool HiFiCardFace::scrolls() const { return static_cast<std::int64_t>(lines_.size()) > assets_.spec.metrics.maxLines; }

void HiFiCardFace::update(const CardViewState& state, PillReadoutColour readout, std::optional<double> remaining,
                          std::optional<double> fraction) {
    // Has to be compared before state_ is overwritten. It decides below whether the reader's
    // scroll position survives, for example when only the copied flag changed.
    const bool sameCard = state_ && state_->card == state.card;
    state_ = state;
    readout_ = readout;
    fraction_ = fraction;
    const auto& m = assets_.spec.metrics;
    const auto g3 = HiFiCardText::glyphsOf(assets_.font3), g5 = HiFiCardText::glyphsOf(assets_.font5);
    const DeliveryCard& card = state.card;

    // Title, its overflow and the header's details.
    const auto pieces = headerPieces(card.header);
    std::vector<std::string> details;
    title_.clear();
    if (!pieces.empty()) {
        // Only the first wrapped line fits the title. The others move to the front of the details,
        // so a long title is continued in the window instead of cut. front() relies on wrap
        // returning at least one line.
        const auto titleLines = HiFiCardText::wrap({{HiFiCardText::displayable(pieces.front(), g3), Style::normal}},
                                                   assets_.font3, HiFiCardLayout::maxTitleWidth(m));
        title_ = joined(titleLines.front());
        for (std::size_t i = 1; i < titleLines.size(); ++i) details.push_back(joined(titleLines[i]));
    }
    for (std::size_t i = 1; i < pieces.size(); ++i) details.push_back(HiFiCardText::displayable(pieces[i], g5));
    std::string detail;
    for (std::size_t i = 0; i < details.size(); ++i) detail += (i == 0 ? "" : "\n") + details[i];

    std::vector<Run> body;
    // A transcript takes precedence when a card carries a pair as well.
    if (card.transcript) {
        body.push_back({HiFiCardText::displayable(trimmed(*card.transcript), g5), Style::normal});
    } else if (card.pair) {
        const std::optional<std::string> unseen = unseenChange(*card.pair);
        // When the two words would look alike, the heard one is left out and the kind of change
        // stands in its place, as in "Capitalization: " before the corrected word. Otherwise both
        // words are shown with an arrow between them.
        body.push_back({unseen ? HiFiCardText::displayable(*unseen, g5)
                               : HiFiCardText::displayable(card.pair->heard, g5) + HiFiCardText::normalized(" \u2192 ", g5),
                        Style::normal});
        body.push_back({HiFiCardText::displayable(card.pair->corrected, g5), Style::emphasis});
    }
    std::vector<Run> runs;
    if (!detail.empty()) runs.push_back({detail, Style::detail});
    // The break is added only between two parts that both exist, so neither one alone gains a
    // blank line.
    if (!detail.empty() && !body.empty()) runs.push_back({"\n", Style::normal});
    runs.insert(runs.end(), body.begin(), body.end());
    lines_ = HiFiCardText::wrap(runs, assets_.font5, HiFiCardLayout::textWidth(m));

    if (!sameCard) scrollOffset_ = 0;
    // The lower bound is applied last because a short text makes the upper one negative: 3 lines
    // with room for 5 give -2, then 0. With 12 lines, an old offset of 9 is pulled back to 7.
    scrollOffset_ = std::max<std::int64_t>(0, std::min(static_cast<std::int64_t>(lines_.size()) - m.maxLines, scrollOffset_));

    std::vector<std::int64_t> widths;
    for (CardAction action : card.actions) {
        std::int64_t widest = 0;
        // Widths are taken from the displayable form, the same form refreshLabels stores, and
        // there is one per action in the card's order.
        for (const std::string& label : labels(action, state, remaining))
            widest = std::max(widest, HiFiCardText::textWidth(HiFiCardText::displayable(label, g5), assets_.font5));
        widths.push_back(widest);
    }
    frames_ = HiFiCardLayout::frames(HiFiCardText::textWidth(title_, assets_.font3),
                                     static_cast<std::int64_t>(lines_.size()), assets_.font5.metrics.cellHeight,
                                     card.countdown.has_value(), widths, m);
    buttons_.clear();
    // Actions and frames are matched by index, and an action without a frame gets no button. The
    // labels start empty and the final flag is true for the first action only.
    for (std::size_t i = 0; i < card.actions.size() && i < frames_->buttons.size(); ++i)
        buttons_.push_back({card.actions[i], frames_->buttons[i], "", "", i == 0});
    // Must follow the rebuilding of buttons_, whose labels it fills in.
    refreshLabels(remaining);
    face_ = renderFace();
}

// Changes words only; the frames keep the widths measured in update. The accessible label keeps
// the plain text, while the drawn one is adapted to the font's glyphs.
void HiFiCardFace::refreshLabels(std::optional<double> remaining) {
    if (!state_) return;
    const auto g5 = HiFiCardText::glyphsOf(assets_.font5);
    for (Button& button : buttons_) {
        const auto candidates = labels(button.action, *state_, remaining);
        button.accessibleLabel = candidates.empty() ? "" : candidates.front();
        button.label = HiFiCardText::displayable(button.accessibleLabel, g5);
    }
}

void HiFiCardFace::tick(std::optional<double> remaining, std::optional<double> fraction) {
    if (!state_) return;
    fraction_ = fraction;
    // Once copied, the labels stay as update left them.
    if (!state_->copied) refreshLabels(remaining);
    // Of what the bitmap shows, only the bar depends on time, so a face without one is not
    // rendered again.
    if (frames_ && frames_->bar) face_ = renderFace();
}

// Positive counts move towards the end. At either limit the offset does not change, nothing is
// rendered and the result is false; 12 lines with room for 5 allow offsets 0 to 7.
bool HiFiCardFace::scroll(std::int64_t lines) {
    const std::int64_t last = std::max<std::int64_t>(0, static_cast<std::int64_t>(lines_.size()) - assets_.spec.metrics.maxLines);
    const std::int64_t offset = std::clamp(scrollOffset_ + lines, std::int64_t{0}, last);
    if (offset == scrollOffset_) return false;
    scrollOffset_ = offset;
    face_ = renderFace();
    return true;
}

bool HiFiCardFace::scrollWheel(double delta, bool precise, double k) {
    if (!scrolls()) return false;
    // Precise deltas are scaled so that 9 * k make one line, others already count lines. The
    // fraction is carried over: at k = 1 three precise deltas of 5 add up to 0.56, then 1.11,
    // which scrolls one line and leaves 0.11, then 0.67.
    scrollRemainder_ += precise ? delta / (9 * k) : delta;
    const double whole = std::trunc(scrollRemainder_);
    // True although nothing moved, since the event was taken into the remainder.
    if (whole == 0) return true;
    scrollRemainder_ -= whole;
    // The sign is turned, so a positive delta moves towards the first line.
    scroll(-static_cast<std::int64_t>(whole));
    return true;
}

std::optional<HiFiImage> HiFiCardFace::renderFace() const {
    if (!frames_ || !state_) return std::nullopt;
    const auto& f = *frames_;
    const auto& spec = assets_.spec;
    // at() throws when the layout has no "frame" entry; assets that came from load have one,
    // because loadSprite insists on it.
    const auto frameSlices = spec.sprites.at("frame").slices;
    auto canvas = HiFiCanvas::make(f.width, f.height);
    if (!canvas || !frameSlices) return std::nullopt;
    const Roles role = roles();
    const DeliveryCard::Kind kind = state_->card.kind;
    const bool offer = isOfferKind(kind);
    const auto& colors = spec.colors;

    // Painting runs from back to front, so the frame must come first and each later piece covers
    // it.
    canvas->drawNineSlice(assets_.frame, *frameSlices, 0, 0, f.width, f.height);
    if (f.plate.w >= 1) {
        if (f.plate.h > 0) canvas->fill(f.plate.x, f.plate.y, f.plate.w, f.plate.h, hifiCardColor(colors.metal));
        canvas->fill(f.plate.x, f.plate.y, f.plate.w, 1, HiFiCanvas::mix(colors.metal, colors.metalHi, 0.4));
    }
    // Three cases: recovered text takes the normal colour, the other offers the hot one, and every
    // remaining kind the error colour.
    const std::string led = kind == DeliveryCard::Kind::recovered ? role.normal : offer ? role.hot : role.error;
    // Without this sprite in the pill's art the light is left out and the rest is still drawn.
    if (const auto sprite = assets_.pill.sprites.find("led_on"); sprite != assets_.pill.sprites.end()) {
        if (const auto lit = HiFiCanvas::tinted(HiFiImage::fromQImage(sprite->second), hifiCardColor(led))) {
            canvas->draw(*lit, f.led.x, f.led.y);
            canvas->fill(f.led.x + 1, f.led.y + 1, 1, 1, HiFiCanvas::mix(led, "#ffffff", 0.55));
        }
    }
    canvas->draw(assets_.font5.render(HiFiCardText::kEar, hifiColor(colors.engraveHi)), f.ear.x, f.ear.y);
    canvas->draw(assets_.font3.render(title_, hifiColor(offer ? colors.engraveHi : role.error)),
                 static_cast<std::int64_t>(f.titleOrigin.x), static_cast<std::int64_t>(f.titleOrigin.y));

    const auto vfdSlices = spec.sprites.at("vfd").slices;
    // A layout without a window, or a window sprite without slices, ends here with the frame and
    // header alone.
    if (!f.vfd || !vfdSlices) return canvas->makeImage();
    canvas->drawNineSlice(assets_.vfd, *vfdSlices, f.vfd->x, f.vfd->y, f.vfd->w, f.vfd->h);
    const std::int64_t pitch = assets_.font5.metrics.cellHeight + spec.metrics.vfd.lineGap;
    const auto styleColour = [&](Style style) {
        switch (style) {
            case Style::emphasis: return role.hot;
            case Style::detail: return offer ? role.normal : role.error;
            case Style::normal: break;
        }
        return role.text;
    };
    const auto tx = static_cast<std::int64_t>(f.textOrigin.x), ty = static_cast<std::int64_t>(f.textOrigin.y);
    for (std::int64_t j = 0; j < f.visibleLines && scrollOffset_ + j < static_cast<std::int64_t>(lines_.size()); ++j) {
        const auto& line = lines_[static_cast<std::size_t>(scrollOffset_ + j)];
        std::string before;
        for (const Run& run : line) {
            // A later run starts after all the text before it on the line plus one letter gap, so
            // a change of colour does not close up the spacing.
            const std::int64_t x =
                before.empty() ? tx : tx + HiFiCardText::textWidth(before, assets_.font5) + assets_.font5.metrics.gap;
            // A run without width is not drawn, but its text still counts towards the position of
            // the next one.
            if (HiFiCardText::textWidth(run.text, assets_.font5) >= 1)
                canvas->draw(assets_.font5.render(run.text, hifiColor(styleColour(run.style))), x, ty + j * pitch);
            before += run.text;
        }
    }
    const auto& m = spec.metrics;
    const auto count = static_cast<std::int64_t>(lines_.size());
    if (count > m.maxLines) {
        // The last line has no gap below it. With 5 visible lines, a pitch of 9 and a line gap of
        // 2 the track is 43 high; for 12 lines the mark is 43 * 5 / 12 = 17. At the last offset,
        // 7, it starts 26 down and ends exactly at the track's end. The minimum of 3 keeps it
        // visible for very long texts.
        const std::int64_t track = f.visibleLines * pitch - m.vfd.lineGap;
        const std::int64_t mark = std::max<std::int64_t>(3, track * m.maxLines / count);
        const std::int64_t top = ty + (track - mark) * scrollOffset_ / std::max<std::int64_t>(1, count - m.maxLines);
        canvas->fill(f.vfd->x + f.vfd->w - m.vfd.ring - 2, top, 1, mark, HiFiCanvas::mix(role.normal, colors.vfdBg, 0.45));
    }
    if (f.bar) {
        const std::int64_t step = m.vfd.barSegW + m.vfd.barSegGap;
        // One gap is added to the width because the last segment needs none after it: a bar 19
        // wide with segments of 3 and gaps of 1 holds 20 / 4 = 5. The test on step avoids a
        // division by zero.
        const std::int64_t n = step > 0 ? (f.bar->w + m.vfd.barSegGap) / step : 0;
        // Without a fraction the bar counts as empty, and its segments are all drawn in the dim
        // mix.
        const std::int64_t lit = HiFiCardLayout::litSegments(n, fraction_.value_or(0));
        if (m.vfd.barSegW > 0 && f.bar->h > 0)
            for (std::int64_t i = 0; i < n; ++i)
                canvas->fill(f.bar->x + i * step, f.bar->y, m.vfd.barSegW, f.bar->h,
                             i < lit ? hifiCardColor(role.normal) : HiFiCanvas::mix(role.normal, colors.vfdBg, 0.85));
    }
    return canvas->makeImage();
}

}  // namespace quillbox
