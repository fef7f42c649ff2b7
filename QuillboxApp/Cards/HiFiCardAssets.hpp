#pragma once

// Everything the Hi-Fi card draws with: its art file and six sprites from
// "Pill/hifi/card" of the resources, the pill's Hi-Fi art and the pill's two
// bitmap fonts "f5" (the window and the labels) and "f3" (the title).

#include <filesystem>
#include <optional>
#include <string>

#include "QuillboxApp/Cards/HiFiCanvas.hpp"
#include "QuillboxApp/Cards/HiFiCardSpec.hpp"
#include "QuillboxApp/Pill/BitmapFont.hpp"
#include "QuillboxApp/Pill/HiFiPillAssets.hpp"

namespace quillbox {

struct HiFiCardAssets {
    // The pill art's error: the card's own pieces fail the same way.
    using LoadError = PillAssets::LoadError;

    HiFiCardSpec spec;
    HiFiImage frame, closeUp, closeDown, buttonUp, buttonDown, vfd;
    PillAssets pill;
    BitmapFont font5, font3;

    // From the resources folder `bundle`, in one pass that stops at the first
    // failure: LoadError, the file system's read error, the art file's
    // decoding error (metrics out of range among them) or the pill art's.
    static HiFiCardAssets load(const std::filesystem::path& bundle);

    // Loaded on the first call, once per process, from the application's
    // resources or the folder named by QUILLBOX_HIFI_CARD_RESOURCES; empty for
    // good when that load failed.
    static const std::optional<HiFiCardAssets>& shared();
};

}  // namespace quillbox
