/*
 * Reads the Hi-Fi card's art from disk, the layout file first because it names the sprite files
 * and the limits they are used with. load then takes the pill's art, picks the two fonts out of it
 * and decodes the sprites; an exception at any step means the caller gets no half-filled set.
 * shared wraps load for the whole process and turns a failure into an empty optional.
 */
#include "QuillboxApp/Cards/HiFiCardAssets.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include <QImageReader>
#include <nlohmann/json.hpp>

#include "QuillboxApp/Support/ResourceFolder.hpp"

namespace quillbox {

namespace {

std::filesystem::path cardFolder(const std::filesystem::path& bundle) { return bundle / "Pill" / "hifi" / "card"; }

std::filesystem::path findCardFile(const std::filesystem::path& folder, const std::string& name) {
    std::error_code error;
    const std::filesystem::path path = folder / name;
    // Only a plain name of the folder: no separators, no way out of it.
    const bool plain = !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
    // With the error code argument a failed file query returns false instead of throwing, so it is
    // reported as a missing file too.
    if (!plain || !std::filesystem::is_regular_file(path, error))
        throw HiFiCardAssets::LoadError(HiFiCardAssets::LoadError::Case::missing, name);
    return path;
}

HiFiImage loadSprite(const std::filesystem::path& folder, const HiFiCardSpec& spec, const char* name) {
    // The sprite's name leads to a file name through the layout. A name absent there is reported
    // as itself, an unreadable picture by its file name.
    const auto sprite = spec.sprites.find(name);
    if (sprite == spec.sprites.end()) throw HiFiCardAssets::LoadError(HiFiCardAssets::LoadError::Case::missing, name);
    const std::string& file = sprite->second.file;
    QImageReader reader(QString::fromStdString(findCardFile(folder, file).string()));
    // Any orientation stored in the file is ignored, so pixels keep their stored rows and columns.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull()) throw HiFiCardAssets::LoadError(HiFiCardAssets::LoadError::Case::undecodable, file);
    return HiFiImage::fromQImage(image);
}

}  // namespace

HiFiCardAssets HiFiCardAssets::load(const std::filesystem::path& bundle) {
    const std::filesystem::path folder = cardFolder(bundle);
    HiFiCardAssets assets;
    assets.spec = HiFiCardSpec::decode(nlohmann::json::parse(readArtFile(findCardFile(folder, "layout.json"))));
    // Runs before any picture is decoded, so a layout with bad metrics stops the load early.
    assets.spec.checkMetrics();
    assets.pill = PillAssets::load(bundle);
    const auto f5 = assets.pill.fonts.find("f5"), f3 = assets.pill.fonts.find("f3");
    if (f5 == assets.pill.fonts.end() || f3 == assets.pill.fonts.end()) throw LoadError(LoadError::Case::missing, "fonts");
    assets.font5 = f5->second;
    assets.font3 = f3->second;
    assets.frame = loadSprite(folder, assets.spec, "frame");
    assets.closeUp = loadSprite(folder, assets.spec, "close_up");
    assets.closeDown = loadSprite(folder, assets.spec, "close_down");
    assets.buttonUp = loadSprite(folder, assets.spec, "button_up");
    assets.buttonDown = loadSprite(folder, assets.spec, "button_down");
    assets.vfd = loadSprite(folder, assets.spec, "vfd");
    return assets;
}

const std::optional<HiFiCardAssets>& HiFiCardAssets::shared() {
    static std::once_flag once;
    static std::optional<HiFiCardAssets> assets;
    // A std::exception is caught inside the lambda, so call_once counts the attempt as done and
    // later calls do not reload. If it escaped, the flag would stay unset and the next call would
    // try again.
    std::call_once(once, [] {
        std::filesystem::path bundle = applicationResources();
        // An unset or empty variable leaves the application's own folder in place.
        if (const char* folder = std::getenv("QUILLBOX_HIFI_CARD_RESOURCES"); folder && *folder) bundle = folder;
        try {
            assets = load(bundle);
        } catch (const std::exception&) {
            assets.reset();  // no Hi-Fi cards in this process; the classic face serves
        }
    });
    return assets;
}

}  // namespace quillbox
