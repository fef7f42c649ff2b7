#pragma once

// The live conformers of the correction ports: the field through the
// accessibility focus reader, the saved-spelling library, the history
// store and the delivery-card presenter.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "QuillboxApp/Correction/CorrectionPorts.hpp"
#include "QuillboxApp/Dictation/DeliveryCardPresenter.hpp"
#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"

namespace quillbox {

// Each member is one call into the focus reader, under its messaging
// timeout (0.25 s, shorter under the shared read deadline). The value is the
// whole text of the element's text interface. X11 has no secure-input state:
// password fields are still known by their role.
class AccessibilityFieldReader final : public CorrectionFieldReading {
public:
    explicit AccessibilityFieldReader(std::shared_ptr<FocusReading> reader) : reader_(std::move(reader)) {}

    FocusedElementRead focusedField() override { return reader_->focusedElement(); }
    std::optional<std::string> value(const FocusedElement& element) override {
        return reader_->stringAttribute(element, "AXValue");
    }
    bool isRunning(std::int32_t pid) override { return isProcessRunning(pid); }
    bool isSecureInputEnabled() override { return false; }

    // A process of that id exists in the process table and has not exited
    // (a zombie waiting for its parent counts as gone). `procRoot` is the
    // process table's folder.
    static bool isProcessRunning(std::int32_t pid, const std::filesystem::path& procRoot = "/proc");

private:
    std::shared_ptr<FocusReading> reader_;
};

// The saved-spelling library; its failures pass through unchanged.
class VocabularyCorrectionDictionary final : public CorrectionDictionary {
public:
    explicit VocabularyCorrectionDictionary(std::shared_ptr<const FileVocabulary> vocabulary)
        : vocabulary_(std::move(vocabulary)) {}

    RulesSnapshot currentRules() override { return vocabulary_->currentRules(); }
    FileVocabulary::SaveResult add(const std::string& heard, const std::string& written) override {
        return vocabulary_->add(heard, written);
    }
    void remove(const std::string& heard) override { vocabulary_->remove(heard); }

private:
    std::shared_ptr<const FileVocabulary> vocabulary_;
};

// The history's correction writers on the shared pool, with the current
// wall-clock time; errors are logged in category "corrections" and swallowed.
class CorrectionStoreWriter final : public CorrectionStoring {
public:
    explicit CorrectionStoreWriter(std::shared_ptr<TranscriptStore> store) : store_(std::move(store)) {}

    Task<std::optional<std::int64_t>> recordOffer(std::string dictationID, CorrectionKind kind, std::string heard,
                                                  std::string corrected) override;
    Task<void> recordOutcome(std::int64_t rowID, std::optional<bool> accepted) override;

private:
    std::shared_ptr<TranscriptStore> store_;
};

// The presenter as the watcher sees it.
class PresenterCorrectionCards final : public CorrectionCards {
public:
    explicit PresenterCorrectionCards(std::shared_ptr<DeliveryCardPresenter> presenter)
        : presenter_(std::move(presenter)) {}

    bool isIdle() const override { return presenter_->isIdle(); }
    void show(DeliveryCard card) override { presenter_->show(std::move(card)); }

private:
    std::shared_ptr<DeliveryCardPresenter> presenter_;
};

}  // namespace quillbox
