#pragma once

// The row of style tiles on the appearance page: Classic (which stands for
// Glass too), Matrix, Minimal and Hi-Fi, each a small rendering of that
// style's pill at rest over the preview's swatch. The row holds no state:
// it shows the selection and reports clicks and the left and right arrow
// keys. Renderings are kept for the life of the process, one per style,
// readout colour and swatch. Main thread only.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include "QuillboxApp/Settings/AppearancePageModel.hpp"
#include "QuillboxApp/Settings/PillPreviewStage.hpp"

namespace quillbox {

namespace AppearanceStyleArt {
// The renderings made so far, by AppearanceStyles::artKey().
std::map<std::string, QImage>& cache();
// The style's pill at rest, cropped to what it draws, in points at twice
// the pixels; none (and nothing kept) when it cannot be drawn.
std::optional<QImage> pillImage(PillSkinKind skin, PillReadoutColour readout, PreviewWallpaper wallpaper,
                                const PreviewSkinFactory& makeSkin, const GlassPillEnvironment& glass);
// The pixels whose alpha is 9 or more, widened by one pixel each way within
// the image; none when there is no such pixel.
std::optional<QRect> opaqueBounds(const QImage& image);
}  // namespace AppearanceStyleArt

class AppearanceStyleTile final : public QAbstractButton {
public:
    AppearanceStyleTile(AppearanceStyleTileModel model, std::function<void()> action, QWidget* parent = nullptr);

    const AppearanceStyleTileModel& model() const { return model_; }
    void setArt(std::optional<QImage> art, QImage swatch);
    const std::optional<QImage>& art() const { return art_; }
    QSize sizeHint() const override { return {120, 112}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppearanceStyleTileModel model_;
    std::optional<QImage> art_;
    QImage swatch_;
};

class AppearanceStylePicker final : public QWidget {
public:
    struct Parts {
        PreviewSkinFactory makeSkin = makePreviewSkin;
        GlassPillEnvironment glass;
    };

    AppearanceStylePicker(Parts parts, std::function<void(PillSkinKind)> onSelect, QWidget* parent = nullptr);

    // Shows the selection over the swatch; rebuilds the tiles when anything changed.
    void show(PillSkinKind selection, PillReadoutColour readout, PreviewWallpaper wallpaper);
    // The arrow keys: calls onSelect with the neighbouring style, if any.
    void move(int step);
    const std::vector<AppearanceStyleTile*>& tiles() const { return tiles_; }
    static const std::vector<PillSkinKind>& order() { return AppearanceStyles::order(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Parts parts_;
    std::function<void(PillSkinKind)> onSelect_;
    QWidget* row_;
    std::vector<AppearanceStyleTile*> tiles_;
    std::optional<std::tuple<PillSkinKind, PillReadoutColour, PreviewWallpaper>> shown_;
};

}  // namespace quillbox
