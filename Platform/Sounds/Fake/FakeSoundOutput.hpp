#pragma once

// A sound output that plays nothing and keeps what was asked of it: the cues
// made, every play in order, and a playing flag that the test ends by hand
// (finish()). It can be told to refuse making or playing a cue by name.

#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/Sounds/SoundOutput.hpp"

namespace quillbox {

class FakeSoundOutput final : public SoundOutput {
public:
    struct Cue {
        std::string name;
        SoundClip clip;
        double volume = 0;
        bool playing = false;
        // Plays so far; each play restarts the clip at frame 0.
        int plays = 0;
    };

    std::unique_ptr<SoundCue> makeCue(const std::string& name, SoundClip clip, double volume) override;

    // The names of the cues played, in order.
    std::vector<std::string> played() const;
    // The cue made under the name (the last one), or none.
    std::optional<Cue> cue(const std::string& name) const;
    // The cue has played out.
    void finish(const std::string& name);

    // Names whose makeCue or play throws SoundError.
    std::set<std::string> refuseMaking;
    std::set<std::string> refusePlaying;

private:
    friend class FakeSoundCue;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Cue>> cues_;
    std::vector<std::string> played_;
};

}  // namespace quillbox
