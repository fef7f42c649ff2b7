#pragma once

// The Hi-Fi skin's art, made here as code: the layout values, the pixel maps
// of the sprites and the glyphs, and the chassis drawn from them. The
// generator writes it into resources/Pill/hifi, where the application loads
// it; the committed files are its output.

#include <filesystem>
#include <map>
#include <string>

#include <QImage>

#include "QuillboxApp/Pill/HiFiPillAssets.hpp"

namespace quillbox::HiFiArt {

struct Art {
    PillLayout layout;
    std::map<std::string, QImage> images;  // by file name, as the layout names them
    // The delivery card's art, for the sub-folder "card": its layout file
    // (JSON text) and its sprites by file name.
    std::string cardLayout;
    std::map<std::string, QImage> cardImages;
};

Art make();

// Writes "layout.json" and every image into `folder`, and the card's into
// its sub-folder "card" (both made when missing).
// Throws std::runtime_error naming the file that could not be written.
void write(const Art& art, const std::filesystem::path& folder);

}  // namespace quillbox::HiFiArt
