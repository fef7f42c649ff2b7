/*
 * Supplies the speech runtimes' default names and model repositories. The Parakeet repository
 * string doubles as the model revision unless a backend overrides that method.
 */
#include "Platform/SpeechRuntime/SpeechRuntime.hpp"

#include "Platform/SpeechRuntime/WhisperRuntime.hpp"

namespace quillbox {

std::string parakeetRepository(ParakeetModelVersion version) {
    // Any version other than v3 gets the v2 repository, so a version added to the enum needs its
    // own case here.
    return version == ParakeetModelVersion::v3 ? "FluidInference/parakeet-tdt-0.6b-v3-coreml"
                                               : "FluidInference/parakeet-tdt-0.6b-v2-coreml";
}

std::string SpeechRuntime::displayName(ParakeetModelVersion, std::string_view modelName) const {
    return std::string(modelName);
}

std::string SpeechRuntime::modelRevision(ParakeetModelVersion version) const { return parakeetRepository(version); }

std::string ctcRepository() { return "FluidInference/parakeet-ctc-110m-coreml"; }

std::string whisperRepository() { return "argmaxinc/whisperkit-coreml"; }

std::string WhisperRuntime::displayName(std::string_view modelName) const { return std::string(modelName); }

}  // namespace quillbox
