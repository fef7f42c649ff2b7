/*
 * Builds the gallery page at 760 wide, hands it an appearance and walks its widget tree to check
 * component counts, both row forms and the sizes of rows, cards and texts. The page exists after
 * build(), so the appearance is set and the widgets are collected after that call. The same page
 * then goes to the screenshot writer.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "DesignGallery.hpp"
#include "QuillboxApp/Design/DesignChoices.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

// The widgets of type T below `root` (the design widgets have no meta-object
// of their own, so findChildren<T*> cannot tell them apart).
template <class T>
std::vector<T*> all(QObject& root) {
    std::vector<T*> found;
    for (QObject* child : root.findChildren<QObject*>()) {
        if (auto* match = dynamic_cast<T*>(child)) found.push_back(match);
    }
    return found;
}

TEST(DesignGallery, ShowsEveryComponentWithNoTextCutAndWritesItsScreenshots) {
    // Declared before the gallery so that it is destroyed after the page, whose environment refers
    // to it.
    FakeAppearance appearance;
    DesignGallery gallery;
    gallery.build(760);
    DesignEnvironment::setAppearance(*gallery.page, appearance);
    // Lets pending layout events run, since the checks below read final sizes.
    QApplication::processEvents();
    DesignPage& page = *gallery.page;

    EXPECT_GE(all<DesignSection>(page).size(), 5u);
    EXPECT_GE(all<DesignSwitch>(page).size(), 6u);
    EXPECT_GE(all<DesignButton>(page).size(), 9u);
    EXPECT_GE(all<DesignPopupButton>(page).size(), 3u);
    EXPECT_GE(all<DesignSegmentedControl>(page).size(), 3u);
    EXPECT_GE(all<DesignNavRow>(page).size(), 6u);
    EXPECT_GE(all<DesignKbd>(page).size(), 3u);
    EXPECT_GE(all<DesignCloseButton>(page).size(), 2u);
    bool someNarrow = false;
    bool someWide = false;
    // The conditional yields one of the two flags itself, so the assignment sets the flag for this
    // row's form.
    for (const DesignRow* row : all<DesignRow>(page)) (row->isWide() ? someWide : someNarrow) = true;
    EXPECT_TRUE(someWide);
    EXPECT_TRUE(someNarrow) << "the row in the narrow card shows the narrow form";

    // Nothing is squeezed below the height its width needs.
    for (const QWidget* widget : all<QWidget>(page)) {
        const bool measured = dynamic_cast<const DesignRow*>(widget) || dynamic_cast<const DesignNavRow*>(widget) ||
                              dynamic_cast<const DesignCard*>(widget);
        if (measured) {
            EXPECT_GE(widget->height(), widget->heightForWidth(widget->width()));
        }
    }
    for (const DesignText* text : all<DesignText>(page)) {
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString() << " is cut";
        // A text that stays on one line can be high enough and still lose its end, so its width is
        // checked too.
        if (!text->style().wraps) {
            EXPECT_GE(text->width(), text->sizeHint().width()) << text->text().toStdString();
        }
    }

    const auto written = quillbox::testing::writeScreenshots(page, appearance, "design", "gallery");
    EXPECT_EQ(written.size(), 4u) << "light and dark at both scales";
}

}  // namespace
}  // namespace quillbox
