#pragma once

// A clipboard in memory for tests: writes and restores as the session makes
// them, other applications' copies and reads played by the test.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Pasteboard/Pasteboard.hpp"

namespace quillbox {

class FakePasteboard final : public PasteboardAccess {
public:
    std::int64_t changeCount() override;
    PasteboardSnapshot snapshot() override;
    void restore(const PasteboardSnapshot& snapshot) override;
    void writeString(const std::string& text, const std::vector<PasteboardRepresentation>& extras) override;
    void writePromised(const std::string& text, const std::vector<PasteboardRepresentation>& extras,
                       std::function<void()> onRead, std::optional<std::int32_t> readerPID) override;
    std::optional<std::string> readString() override;
    bool handOver() override;

    // Script: another application copies these items.
    void copyFromElsewhere(PasteboardSnapshot items);
    // Another application reads the text: the promised text is produced and
    // its onRead called, unless the process `byPID` is not the promised
    // reader (none: the reader reads). The text read, or none without a
    // text item.
    std::optional<std::string> readFromElsewhere(std::optional<std::int32_t> byPID = std::nullopt);
    void setHandOverAccepted(bool accepted);
    // Script: the clipboard cannot be saved whole (snapshots throw
    // PasteboardSaveError with the reason) until called with none.
    void refuseSnapshots(std::optional<std::string> reason);

    // Inspection.
    PasteboardSnapshot contents() const;
    int handOvers() const;

private:
    mutable std::mutex mutex_;
    PasteboardSnapshot items_;
    std::int64_t changeCount_ = 0;
    std::function<void()> onRead_;
    std::optional<std::int32_t> readerPID_;
    bool handOverAccepted_ = true;
    std::optional<std::string> snapshotRefusal_;
    int handOvers_ = 0;
};

}  // namespace quillbox
