#pragma once

// A speech engine that prepares at once and hears nothing: for tests of what
// sits around an engine (its host, the models that read the host's state).

#include <string>
#include <utility>
#include <vector>

#include "QuillboxCore/Speech/SpeechEngine.hpp"

namespace quillbox::test {

class InstantEngine final : public Transcriber {
public:
    InstantEngine(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}

    const std::string& id() const override { return id_; }
    const std::string& displayName() const override { return name_; }
    Task<void> prepare() override { co_return; }
    Task<Transcription> transcribe(std::vector<float>) override { co_return Transcription{}; }

private:
    std::string id_;
    std::string name_;
};

}  // namespace quillbox::test
