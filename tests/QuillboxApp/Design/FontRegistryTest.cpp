// Registration caches its result for the process: ctest runs every test of
// this file in a process of its own, under the tests' fontconfig file
// (DejaVu only), so each case starts with no bundled family available.

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Design/TabularText.hpp"
#include "support/LogCapture.hpp"
#include "support/QtTesting.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using Kind = TextFontChoice::Kind;
using Role = Typography::Role;

// With QB_TEST_SOURCE_DIR unset the path is relative to the working directory, so a run by hand
// has to start at the source root.
fs::path bundled() {
    const char* source = std::getenv("QB_TEST_SOURCE_DIR");
    return fs::path(source ? source : ".") / "resources" / "Fonts";
}

// A temporary folder holding just the named faces, so each test decides which families
// registration can find. The copies sit in a TempDir member, so the object has to be alive while
// registerBundledFonts reads the folder.
class FontFolder {
public:
    explicit FontFolder(std::initializer_list<const char*> faces) {
        for (const char* face : faces) {
            const fs::path file = bundled() / (std::string(face) + ".ttf");
            // Throwing here ends the test with the missing file's name, where a silent skip would
            // show up later as a puzzling mismatch of families.
            if (!fs::exists(file)) throw std::runtime_error(file.string() + " is missing: run scripts/install-fonts");
            fs::copy_file(file, dir.path() / file.filename());
        }
    }
    const fs::path& path() const { return dir.path(); }

private:
    test::TempDir dir;
};

// Five files make three families, because Instrument Sans comes in three weights. That is why the
// tests expect "5 faces" beside a list of three names.
constexpr std::initializer_list<const char*> allFaces = {"InstrumentSerif-Regular", "InstrumentSans-Regular",
                                                         "InstrumentSans-Medium", "InstrumentSans-SemiBold",
                                                         "JetBrainsMono-Medium"};

// Compared as a vector, so the order of the names is part of what the tests expect.
std::vector<std::string> allFamilies() { return {"Instrument Serif", "Instrument Sans", "JetBrains Mono"}; }

TEST(FontRegistration, FiveFacesRegisterTheThreeFamilies) {
    FontFolder folder(allFaces);
    LogCapture log;
    EXPECT_EQ(registerBundledFonts(folder.path()), allFamilies());
    EXPECT_TRUE(log.contains("app", "fonts registered: 5 faces of Instrument Serif, Instrument Sans, JetBrains Mono"));
    EXPECT_TRUE(designFacesAvailable());
}

// Registration still returns the one family it found, but designFacesAvailable() stays false: a
// single family does not make the design set.
TEST(FontRegistration, OneFamilyAloneIsReportedIncomplete) {
    FontFolder folder({"JetBrainsMono-Medium"});
    LogCapture log;
    EXPECT_EQ(registerBundledFonts(folder.path()), std::vector<std::string>{"JetBrains Mono"});
    EXPECT_TRUE(log.contains("app", "bundled fonts incomplete (JetBrains Mono); 1 face registered; falling back to system fonts"));
    EXPECT_FALSE(designFacesAvailable());
}

TEST(FontRegistration, ABrokenFileIsNamedAndMakesTheSummaryIncomplete) {
    FontFolder folder(allFaces);
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // folder is read.
    std::ofstream(folder.path() / "broken.ttf") << "not a font at all";
    LogCapture log;
    // One bad file does not stop the others. The list is complete, yet the summary says
    // incomplete, so a failed file counts against it even when no family is lacking.
    EXPECT_EQ(registerBundledFonts(folder.path()), allFamilies());
    EXPECT_TRUE(log.contains("app", "font registration failed for broken.ttf"));
    EXPECT_TRUE(log.contains(
        "app", "bundled fonts incomplete (Instrument Serif, Instrument Sans, JetBrains Mono); 5 faces registered"));
}

TEST(FontRegistration, AMissingFolderIsOneLineAndLeavesTheSystemFonts) {
    test::TempDir parent;
    LogCapture log;
    // The parent folder exists but its "Fonts" child is never created, which is the missing folder
    // case rather than the empty one.
    EXPECT_TRUE(registerBundledFonts(parent.path() / "Fonts").empty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("app", "fonts folder missing: " + (parent.path() / "Fonts").string()));
    EXPECT_FALSE(designFacesAvailable());
}

TEST(FontRegistration, ASecondCallRegistersNothingAndReturnsTheFirstList) {
    // The first folder lacks Instrument Sans and the second has it. Had the second call read its
    // folder, the list would grow to three names and the last check would find the family
    // installed.
    FontFolder first({"JetBrainsMono-Medium"});
    FontFolder second(allFaces);
    const auto firstList = registerBundledFonts(first.path());
    // Capturing starts after the first registration, so an empty log speaks for the second call
    // alone.
    LogCapture log;
    EXPECT_EQ(registerBundledFonts(second.path()), firstList);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(isFamilyInstalled("Instrument Sans"));
}

TEST(FontRegistration, AMissingFamilyAffectsOnlyItsOwnDesignFont) {
    FontFolder folder({"InstrumentSerif-Regular", "InstrumentSans-Regular", "InstrumentSans-Medium",
                       "InstrumentSans-SemiBold"});
    registerBundledFonts(folder.path());
    const QFont mono = DesignFont::mono(10);
    // QFont::family() gives the name that was asked for, so this shows the fallback is chosen when
    // the font is built and not left to Qt's font matching.
    EXPECT_EQ(mono.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    const QFont sans = DesignFont::sans(DesignFont::Weight::medium, 13);
    // QFontInfo describes the font Qt really matched, so a silent substitution would show here.
    // The style name proves that the medium face was found and not a neighbouring weight.
    EXPECT_EQ(QFontInfo(sans).family(), "Instrument Sans");
    EXPECT_EQ(QFontInfo(sans).styleName(), "Medium");
}

// The lookup asks the real font database each time it is called, so a test has to register its
// folder before it asks this typography for a font.
Typography designTypography(TextFontOverrides overrides = {}) {
    Typography typography;
    typography.choice = TextFontChoice::of(Kind::systema);
    typography.overrides = std::move(overrides);
    typography.isInstalled = [](const std::string& family) { return isFamilyInstalled(family); };
    return typography;
}

TEST(TypographyFonts, AHeadingOverrideThatIsNotInstalledLeavesTheBaseChoice) {
    FontFolder folder(allFaces);
    registerBundledFonts(folder.path());
    TextFontOverrides overrides{true, {{FontGroup::heading, "No Such Family"}, {FontGroup::body, "DejaVu Serif"}}};
    const Typography typography = designTypography(overrides);
    // Both roles belong to the heading group, so the family that cannot be found sends both back
    // to the systema choice.
    for (Role role : {Role::header, Role::headline}) {
        EXPECT_EQ(QFontInfo(typography.font(role, 1).font).family(), "Instrument Serif");
    }
    EXPECT_EQ(QFontInfo(typography.font(Role::body, 1).font).family(), "DejaVu Serif") << "the installed override";
    // An override replaces the family and leaves the size: body is still 13 points at multiplier
    // 1.
    EXPECT_DOUBLE_EQ(typography.font(Role::body, 1).points, 13);
}

TEST(TypographyFonts, TheReadoutHasTabularDigitsWithEveryChoice) {
    FontFolder folder(allFaces);
    registerBundledFonts(folder.path());
    // Tabular digits belong to the role and not to the family, so the flag must hold even for a
    // fixed-pitch choice and must stay off for body text.
    for (const TextFontChoice& choice :
         {TextFontChoice::of(Kind::systema), TextFontChoice::of(Kind::system), TextFontChoice::of(Kind::serif),
          TextFontChoice::of(Kind::mono), TextFontChoice::of(Kind::rounded), TextFontChoice::custom("DejaVu Sans")}) {
        Typography typography = designTypography();
        typography.choice = choice;
        EXPECT_TRUE(typography.font(Role::readout, 1).tabularDigits);
        EXPECT_FALSE(typography.font(Role::body, 1).tabularDigits);
    }
}

TEST(TypographyFonts, TabularDigitsMakeEqualWidthsInAProportionalFamily) {
    FontFolder folder(allFaces);
    registerBundledFonts(folder.path());
    // Body is used because its flag starts off, so the same font can be measured without and then
    // with tabular digits.
    TextFont readout = designTypography().font(Role::body, 2);
    // In a fixed-pitch family the widths would match without the flag and the test would prove
    // nothing.
    ASSERT_FALSE(QFontInfo(readout.font).fixedPitch());
    // Both strings are three digits and a colon, so equal digit widths must give equal totals.
    const qreal plainOnes = TabularText::width(readout, "1:11");
    const qreal plainZeros = TabularText::width(readout, "0:07");
    EXPECT_NE(plainOnes, plainZeros) << "the family's own digits differ in width, so the check below means something";
    readout.tabularDigits = true;
    EXPECT_DOUBLE_EQ(TabularText::width(readout, "1:11"), TabularText::width(readout, "0:07"));
}

// Every role drawn in the design faces and in the system font, for a person to look at.
class RoleSheet final : public QWidget {
public:
    RoleSheet(Appearance& appearance, Typography typography) : appearance_(appearance), typography_(std::move(typography)) {
        resize(360, 200);
    }

protected:
    // The settings are read at each paint, so a repaint after the appearance has changed takes the
    // new colours.
    void paintEvent(QPaintEvent*) override {
        const AppearanceSettings now = appearance_.current();
        QPainter painter(this);
        painter.fillRect(rect(), DesignPalette::canvas.resolve(now));
        painter.setPen(DesignPalette::textPrimary.resolve(now));
        // Indexed by the integer value of the role, so the order here has to follow
        // Typography::Role, and a new role needs an entry and a higher loop bound.
        static const char* names[] = {"Header: Paste failed", "Body: The words are on the clipboard",
                                      "Button: Copy again", "Readout 0:07 1:11 12.4 s",
                                      "Headline: Listening", "Detail: hold Fn to talk"};
        qreal y = 10;
        for (int role = 0; role < 6; ++role) {
            const TextFont font = typography_.font(static_cast<Role>(role), 1);
            // The position moves down before drawing, by the role's own size plus 12: a first role
            // of 15 points is drawn at y = 10 + 15 + 12 = 37.
            y += font.points + 12;
            TabularText::draw(painter, QPointF(12, y), font, names[role]);
        }
    }

private:
    // Held by reference, so the appearance must outlive the sheet. The typography is the sheet's
    // own copy.
    Appearance& appearance_;
    Typography typography_;
};

TEST(TypographyFonts, EveryRoleRendersInTheDesignFacesAndTheSystemFont) {
    FontFolder folder(allFaces);
    registerBundledFonts(folder.path());
    FakeAppearance appearance;
    for (Kind kind : {Kind::systema, Kind::system}) {
        Typography typography = designTypography();
        typography.choice = TextFontChoice::of(kind);
        RoleSheet sheet(appearance, typography);
        const QImage image = testing::render(sheet);
        // Counting dark pixels finds text only on a light canvas; on a dark one the background
        // alone would pass the limit.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).lightness() < 128) ++inked;
        EXPECT_GT(inked, 500) << "text was drawn";
        testing::writeScreenshots(sheet, appearance, "typography", kind == Kind::systema ? "design-faces" : "system");
    }
}

}  // namespace
}  // namespace quillbox
