/*
 * Binds further names to the palette's entries as references, so no colour value is stored here
 * and a change to an entry reaches all of its names at once. Several names share one entry, which
 * means that giving one of them another colour takes a new binding, not an edit of the entry.
 */
#pragma once

// Other names under which windows refer to the palette's entries, each the
// same value as the canonical entry it stands for.

#include "QuillboxApp/Design/DesignPalette.hpp"

namespace quillbox::DesignPaletteNames {

// Setup, settings and statistics pages.
inline constexpr const DynamicColor& paper = DesignPalette::canvas;
inline constexpr const DynamicColor& ink = DesignPalette::textPrimary;
inline constexpr const DynamicColor& secondary = DesignPalette::textSecondary;
// The same entry as paletteMutedText, inkTertiary and inkMuted below.
inline constexpr const DynamicColor& muted = DesignPalette::textTertiary;
inline constexpr const DynamicColor& rule = DesignPalette::border;
inline constexpr const DynamicColor& faint = DesignPalette::hairline;  // not textFaint
// Darker than the accent in light appearance but equal to it in dark.
inline constexpr const DynamicColor& accentDeep = DesignPalette::accentStrong;
inline constexpr const DynamicColor& track = DesignPalette::controlTrack;
inline constexpr const DynamicColor& setupText = DesignPalette::textBody;
// Here it is textFaint, the tertiary text colour at 0.55 opacity, so the background shows through.
inline constexpr const DynamicColor& bar = DesignPalette::textFaint;

// Editors and style pages.
inline constexpr const DynamicColor& palettePrimaryText = DesignPalette::textPrimary;
inline constexpr const DynamicColor& paletteCaptionText = DesignPalette::textSecondary;
inline constexpr const DynamicColor& paletteMutedText = DesignPalette::textTertiary;
inline constexpr const DynamicColor& paletteHairline = DesignPalette::hairline;
inline constexpr const DynamicColor& paletteSurface = DesignPalette::surface;
// Not the same entry as faint above: this is the control fill, black at 0.08 in light appearance,
// where faint is the hairline at 0.07.
inline constexpr const DynamicColor& paletteFaint = DesignPalette::controlFill;
inline constexpr const DynamicColor& pageSurface = DesignPalette::canvas;
inline constexpr const DynamicColor& divider = DesignPalette::hairline;
// Shares its entry with accentSoft below.
inline constexpr const DynamicColor& highlightFill = DesignPalette::accentHighlight;
inline constexpr const DynamicColor& error = DesignPalette::danger;
inline constexpr const DynamicColor& caution = DesignPalette::warning;
inline constexpr const DynamicColor& readyDot = DesignPalette::sage;

// File transcription, selection and dictation windows.
inline constexpr const DynamicColor& pageBackground = DesignPalette::canvas;
// The same canvas as pageBackground, so a sheet does not stand out from a page by its fill alone.
inline constexpr const DynamicColor& sheetBackground = DesignPalette::canvas;
inline constexpr const DynamicColor& inkTertiary = DesignPalette::textTertiary;
inline constexpr const DynamicColor& inkMuted = DesignPalette::textTertiary;
inline constexpr const DynamicColor& accentSoft = DesignPalette::accentHighlight;
// The paler accentTint, not the accentHighlight that accentSoft names.
inline constexpr const DynamicColor& chipFill = DesignPalette::accentTint;
inline constexpr const DynamicColor& fieldFill = DesignPalette::surface;
inline constexpr const DynamicColor& fieldStroke = DesignPalette::border;
// An entry of its own, although its values currently equal those of accentInk.
inline constexpr const DynamicColor& focusStroke = DesignPalette::focusRing;
// The same translucent fill as paletteFaint.
inline constexpr const DynamicColor& tagFill = DesignPalette::controlFill;

}  // namespace quillbox::DesignPaletteNames
