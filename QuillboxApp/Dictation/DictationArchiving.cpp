/*
 * Puts an AudioArchive behind the DictationArchiving interface by passing each call straight to
 * it, so that callers hold only a shared pointer to a const port. The archive is moved in through
 * over() and is owned by the adapter.
 */
#include "QuillboxApp/Dictation/DictationPorts.hpp"

#include <utility>

namespace quillbox {

namespace {

class ArchiveServingPort final : public DictationArchiving {
public:
    explicit ArchiveServingPort(AudioArchive archive) : archive_(std::move(archive)) {}

    AudioArchive::Entry write(std::span<const float> samples, const std::string& id) const override {
        return archive_.write(samples, id);
    }
    void appendPartial(std::span<const float> samples, const std::string& id) const override {
        archive_.appendPartial(samples, id);
    }
    // An exception leaving the archive here would end the process, since the override is noexcept.
    void discardPartial(const std::string& id) const noexcept override { archive_.discardPartial(id); }
    void discard(const std::string& id) const noexcept override { archive_.discard(id); }
    std::filesystem::path partialURL(const std::string& id) const override { return archive_.partialURL(id); }
    // Refers into the archive held here, so the reference must not outlive this port.
    const std::filesystem::path& directory() const override { return archive_.directory; }

private:
    AudioArchive archive_;
};

}  // namespace

std::shared_ptr<const DictationArchiving> DictationArchiving::over(AudioArchive archive) {
    return std::make_shared<ArchiveServingPort>(std::move(archive));
}

}  // namespace quillbox
