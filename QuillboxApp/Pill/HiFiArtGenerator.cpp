// Writes the Hi-Fi skin's art (layout.json, the chassis, the sprites and the
// font atlases) into the folder given, normally resources/Pill/hifi:
//   cmake --build build --target hifi_art

#include <cstdio>
#include <exception>

#include "QuillboxApp/Pill/HiFiArt.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillbox-hifi-art <folder>\n");
        return 64;
    }
    try {
        const quillbox::HiFiArt::Art art = quillbox::HiFiArt::make();
        quillbox::HiFiArt::write(art, argv[1]);
        std::printf("hifi art: layout.json and %zu images in %s\n", art.images.size(), argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillbox-hifi-art: %s\n", error.what());
        return 1;
    }
    return 0;
}
