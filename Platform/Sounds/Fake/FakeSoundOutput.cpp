/*
 * Records plays instead of making sound. Each handle from makeCue() shares its Cue with the map
 * kept by name, so a play() on the handle shows in cue(), and finish() changes what the handle's
 * isPlaying() reports.
 */
#include "Platform/Sounds/Fake/FakeSoundOutput.hpp"

namespace quillbox {

class FakeSoundCue final : public SoundCue {
public:
    FakeSoundCue(FakeSoundOutput& owner, std::shared_ptr<FakeSoundOutput::Cue> cue)
        : owner_(owner), cue_(std::move(cue)) {}

    double duration() const override { return cue_->clip.duration(); }
    bool isPlaying() const override {
        std::lock_guard lock(owner_.mutex_);
        return cue_->playing;
    }
    void play() override {
        std::lock_guard lock(owner_.mutex_);
        // Checked before anything changes, so a refused play leaves the count and the played list
        // as they were.
        if (owner_.refusePlaying.count(cue_->name)) throw SoundError("the fake refuses to play " + cue_->name);
        cue_->playing = true;
        ++cue_->plays;
        owner_.played_.push_back(cue_->name);
    }

private:
    // Held by reference: the output must outlive its handles.
    FakeSoundOutput& owner_;
    std::shared_ptr<FakeSoundOutput::Cue> cue_;
};

std::unique_ptr<SoundCue> FakeSoundOutput::makeCue(const std::string& name, SoundClip clip, double volume) {
    validateClip(clip);
    std::lock_guard lock(mutex_);
    if (refuseMaking.count(name)) throw SoundError("the fake refuses to make " + name);
    auto cue = std::make_shared<Cue>(Cue{name, std::move(clip), volume, false, 0});
    // A second cue of the same name replaces the entry; finish() and cue() then reach only the new
    // one, while the older handle keeps its own Cue.
    cues_[name] = cue;
    return std::make_unique<FakeSoundCue>(*this, std::move(cue));
}

std::vector<std::string> FakeSoundOutput::played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

std::optional<FakeSoundOutput::Cue> FakeSoundOutput::cue(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = cues_.find(name);
    if (found == cues_.end()) return std::nullopt;
    return *found->second;
}

void FakeSoundOutput::finish(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (auto found = cues_.find(name); found != cues_.end()) found->second->playing = false;
}

}  // namespace quillbox
