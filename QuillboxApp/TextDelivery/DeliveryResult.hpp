#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"

namespace quillbox {

// How one finished text was delivered.
struct DeliveryResult {
    enum class Method { paste, clipboardOnly, none };

    struct Outcome {
        enum class Kind {
            failed,         // with a message
            unknown,        // a whole paste whose landing is not yet known
            secureDiscard,  // a secure field: nothing was pasted
            partialPaste,
            // Nothing was pasted: the application speaks the accessibility
            // bus but cannot be read now, so its field may be a secret one.
            unreadableField,
        };
        Kind kind = Kind::unknown;
        std::string message;  // for failed and unreadableField

        static Outcome failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static Outcome unknown() { return {Kind::unknown, {}}; }
        static Outcome secureDiscard() { return {Kind::secureDiscard, {}}; }
        static Outcome partialPaste() { return {Kind::partialPaste, {}}; }
        static Outcome unreadableField() { return {Kind::unreadableField, std::string(unreadableFieldMessage)}; }

        // The history's error of an unreadable field.
        static constexpr std::string_view unreadableFieldMessage =
            "the window could not be read: its application is not on the accessibility bus";

        bool operator==(const Outcome&) const = default;
    };

    Method method = Method::none;
    Outcome outcome;
    bool focusMoved = false;
    std::optional<FocusSnapshot> target;  // the field pasted into
    std::string finalText;                // the text as delivered
    std::optional<std::int64_t> pasteReceiptMs;
    std::optional<std::int64_t> verificationID;  // the verification that will report

    // The history's texts for the method and the outcome.
    std::string storeMethod() const;
    std::string storeOutcome() const;

    bool operator==(const DeliveryResult&) const = default;
};

// The verdict of reading a field back after a paste.
enum class PasteVerdict { confirmed, notLanded, unknown };

// "confirmed", "not landed" or "unknown": the history's text and the log's.
std::string_view pasteVerdictText(PasteVerdict verdict);

struct PasteVerification {
    std::int64_t id = 0;  // the delivery's verification id
    PasteVerdict verdict = PasteVerdict::unknown;
    std::optional<std::int64_t> receiptMs;

    bool operator==(const PasteVerification&) const = default;
};

}  // namespace quillbox
