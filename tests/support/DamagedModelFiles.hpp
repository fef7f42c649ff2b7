#pragma once

// The speech-model cache of a user, with one model file damaged the ways a
// user's folder can hold it: random bytes, a symlink to an endless device, a
// FIFO that no one writes, a folder, a file cut short, or another file of the
// right form.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/HostileFiles.hpp"

namespace quillbox::test {

enum class ModelDamage { garbage, endlessZeros, fifo, folder, cutShort, otherBytes };

// A model file damaged one way, and the words that name the damage in the
// refusal ("The speech model file <path> <reason>...").
struct DamagedModelCase {
    const char* file;  // within the model folder
    ModelDamage kind;
    const char* reason;
};

// The damage a start of the program meets: random bytes, an endless device,
// a FIFO and a folder, one file each.
inline const std::vector<DamagedModelCase>& damagedModelStarts() {
    static const std::vector<DamagedModelCase> cases = {
        {"en-us/mdef", ModelDamage::garbage, "is damaged"},
        {"en-us.lm.bin", ModelDamage::endlessZeros, "is a character device, not a regular file"},
        {"cmudict-en-us.dict", ModelDamage::fifo, "is a FIFO, not a regular file"},
        {"en-us/variances", ModelDamage::folder, "is a folder, not a regular file"},
    };
    return cases;
}

// Where Debian installs the US-English model.
inline const std::filesystem::path installedSpeechModel = "/usr/share/pocketsphinx/model/en-us";
// The folder of the default engine's model files within the XDG cache folder.
inline const std::filesystem::path cachedSpeechModel = "Quillbox/speech-models/FluidInference/parakeet-tdt-0.6b-v3-coreml";

// Fills `folder` as a start does (links to the installed entries), except
// that the acoustic model is a copy of the installed one: its files can be
// damaged without touching the installed model.
inline void fillModelCache(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(installedSpeechModel / "en-us", folder / "en-us", fs::copy_options::recursive);
    for (const char* entry : {"en-us.lm.bin", "cmudict-en-us.dict"}) fs::create_symlink(installedSpeechModel / entry, folder / entry);
}

// Puts the damage at `path` in place of the file there; false when the case
// cannot be made here.
[[nodiscard]] inline bool damageModelFile(ModelDamage kind, const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    auto write = [&](const std::string& contents) {
        fs::remove_all(path);
        std::ofstream(path, std::ios::binary) << contents;
        return true;
    };
    switch (kind) {
        case ModelDamage::garbage: {
            // Random bytes of the real file's size.
            std::string bytes(fs::file_size(path), '\0');
            std::uint32_t state = 12345;
            for (char& byte : bytes) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
            return write(bytes);
        }
        case ModelDamage::endlessZeros: return makeHostile(Hostile::devZeroSymlink, path, 0, "", "");
        case ModelDamage::fifo: return makeHostile(Hostile::fifoWithoutWriter, path, 0, "", "");
        case ModelDamage::folder: return makeHostile(Hostile::folder, path, 0, "", "");
        case ModelDamage::cutShort: {
            std::ifstream in(path, std::ios::binary);
            const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return write(whole.substr(0, whole.size() / 10));
        }
        case ModelDamage::otherBytes:
            // The right form, but not the installed model's file.
            return write("<s> SIL\n</s> SIL\n<sil> SIL\n[NOISE] +NSN+\n");
    }
    return false;
}

}  // namespace quillbox::test
