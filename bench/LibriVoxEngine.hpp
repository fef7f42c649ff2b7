#pragma once

// The dictation engine on the Linux speech layer, prepared and warmed up with
// a model cache of its own, and the LibriVox recordings: what the speech
// benchmarks run on.

#include <vector>

#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"
#include "QuillboxCore/Speech/ParakeetEngine.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Paths/Paths.hpp"
#include "support/LibriVox.hpp"
#include "support/TempDir.hpp"

namespace quillbox::bench {

class LibriVoxEngine {
public:
    LibriVoxEngine()
        : cache_(cacheOverride(temp_)),
          engine(ParakeetModelVersion::v3, RecognitionLanguage::english, runtime_, scheduler_,
                 [](VocabularyBoostStatus) {}),
          takes(test::libriVoxRecordings()) {
        // Prepared and warmed up as the engine host does.
        blockingWait(engine.prepare());
        (void)blockingWait(engine.transcribe(std::vector<float>(16'000, 0.0f)));
        (void)blockingWait(engine.warmUpLiveTakes());
    }
    ~LibriVoxEngine() { Paths::clearOverrides(); }

private:
    static bool cacheOverride(const test::TempDir& folder) {
        Paths::setOverride(Paths::Base::cache, folder.path());
        return true;
    }

    test::TempDir temp_;
    bool cache_;
    LinuxSpeechRuntime runtime_;
    SystemScheduler scheduler_;

public:
    ParakeetEngine engine;
    const std::vector<test::LibriVoxRecording> takes;
};

}  // namespace quillbox::bench
