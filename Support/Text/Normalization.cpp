/*
 * Brings text into canonical forms with ICU's shared normalizers. Public functions repair
 * ill-formed UTF-8 before ICU sees it, and finish in normalizeWellFormed, which returns text
 * already in NFC as a plain copy. Diacritic folding takes a detour through NFD, where marks are
 * separate scalars that can be dropped, before composing again.
 */
#include "Support/Text/Normalization.hpp"

#include <stdexcept>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include "Support/Text/Utf8.hpp"

namespace quillbox::text {

namespace {

// ICU owns the instance, so callers get a reference and must not delete it. The name serves only
// the error message.
const icu::Normalizer2& normalizer(const icu::Normalizer2* (*instance)(UErrorCode&), const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = instance(status);
    if (U_FAILURE(status) || !normalizer) {
        throw std::runtime_error(std::string("ICU ") + name + " normalizer unavailable: " + u_errorName(status));
    }
    return *normalizer;
}

const icu::Normalizer2& nfcNormalizer() { return normalizer(&icu::Normalizer2::getNFCInstance, "NFC"); }
const icu::Normalizer2& nfdNormalizer() { return normalizer(&icu::Normalizer2::getNFDInstance, "NFD"); }

// Expects well-formed UTF-8; repair is the caller's part.
std::string normalizeWellFormed(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    const icu::Normalizer2& normalizer = nfcNormalizer();
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    if (normalizer.isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
    // ICU calls do nothing when handed a failed status, so a failure of the check above must be
    // cleared before the real normalisation.
    status = U_ZERO_ERROR;
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    normalizer.normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU could not normalise the text: ") + u_errorName(status));
    return out;
}

}  // namespace

std::string diacriticsFolded(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
    const std::string wellFormed = isValidUtf8(text) ? std::string(text) : repairUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::string decomposed;
    icu::StringByteSink<std::string> sink(&decomposed);
    nfdNormalizer().normalizeUTF8(0, icu::StringPiece(wellFormed.data(), static_cast<int32_t>(wellFormed.size())),
                                  sink, nullptr, status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU could not decompose the text: ") + u_errorName(status));
    std::string stripped;
    stripped.reserve(decomposed.size());
    for (std::size_t offset = 0; offset < decomposed.size();) {
        const DecodedScalar decoded = decodeUtf8(decomposed, offset);
        // Only nonspacing marks go; spacing and enclosing marks stay. "é" decomposes to "e" +
        // U+0301 and leaves "e".
        if (u_charType(static_cast<UChar32>(decoded.scalar)) != U_NON_SPACING_MARK) appendUtf8(stripped, decoded.scalar);
        offset += decoded.length;
    }
    // Decomposition also splits what has no marks, such as Hangul syllables into their jamo;
    // composing again puts these back together.
    return normalizeWellFormed(stripped);
}

std::string nfc(std::string_view text) {
    // ICU takes lengths as int32_t, so the size is checked before it is narrowed.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
    if (isValidUtf8(text)) return normalizeWellFormed(text);
    return normalizeWellFormed(repairUtf8(text));
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    // Identical bytes need no normalising.
    if (a == b) return true;
    return nfc(a) == nfc(b);
}

}  // namespace quillbox::text
