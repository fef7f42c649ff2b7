/*
 * Builds one tall page that shows the design components side by side in their various states.
 * Small helpers make the widgets that need a fixed state or size, and build() arranges them in
 * titled sections. The controls are bound to a few properties of the gallery, so those sharing a
 * property change together and the gallery must outlive its page. The page is shown once at a
 * provisional height and then resized to the height its content needs.
 */
#include "DesignGallery.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QPainter>

#include "QuillboxApp/Design/DesignChoices.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignSymbols.hpp"

namespace quillbox {

namespace {

using Kind = DesignButtonStyle::Kind;

// A row of widgets beside each other, for showing states side by side.
QWidget* strip(const DesignViews& views, int spacing = 8) {
    // The views become children of the holder when they are added to its layout, so the holder
    // owns them. The stretch at the end takes the spare width, which keeps the views packed at the
    // left at their own widths.
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* view : views) row->addWidget(view, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return holder;
}

// Still bound to the shared state, so the same helper shows a disabled switch that is on or off,
// depending on the property it is given.
DesignSwitch* disabledSwitch(Observable<bool>& state, DesignSwitchStyle style) {
    auto* control = new DesignSwitch("Disabled", Binding<bool>::to(state), style);
    control->setEnabled(false);
    return control;
}

DesignButton* button(const QString& label, Kind kind, bool enabled = true, bool down = false) {
    auto* made = new DesignButton(label, {kind});
    made->setEnabled(enabled);
    // Shows the pressed look without a mouse, and it stays that way because no release follows.
    made->setDown(down);
    return made;
}

// All the symbols, in a line.
class SymbolStrip final : public QWidget {
public:
    // A margin of 14 and 18 steps of 28, 518 in all. The 18 is the number of names drawn below, so
    // a name added there needs a larger number here or it falls outside the widget.
    SymbolStrip() { setFixedSize(14 + 18 * 28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        static constexpr const char* names[] = {
            "xmark",  "checkmark", "chevron.up.chevron.down", "plus",           "globe",      "gearshape",
            "arrow.up", "arrow.down", "minus.circle",         "house",          "chart.bar",  "book.closed",
            "wand.and.stars", "textformat", "capsule", "arrow.right", "chevron.right", "exclamationmark.circle"};
        QPainter painter(this);
        // Resolved at each painting and not kept, so the strip follows a change of appearance when
        // it is repainted.
        const QColor ink = DesignPalette::textPrimary.resolve(DesignEnvironment::settings(*this));
        qreal x = 14;
        for (const char* name : names) {
            // A square of 16 in a height of 28, with 6 above and 6 below. The last symbol starts
            // at 14 + 17 * 28 = 490 and ends at 506, inside the 518.
            DesignSymbols::draw(painter, name, QRectF(x, 6, 16, 16), ink);
            x += 28;
        }
    }
};

// Nav rows in a narrow sidebar, so that a long title wraps.
QWidget* sidebar() {
    auto* holder = new QWidget;
    // The margins of 8 leave 164 for each row, which is what makes the long title wrap while the
    // short ones keep to one line.
    holder->setFixedWidth(180);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    // One row is built as selected and the others as plain, to show both looks. The empty actions
    // mean that a click leads nowhere.
    column->addWidget(new DesignNavRow("Home", "house", true, 32, {}));
    column->addWidget(new DesignNavRow("Stats", "chart.bar", false, 32, {}));
    column->addWidget(new DesignNavRow("Dictionary and saved spellings", "book.closed", false, 32, {}));
    column->addWidget(new DesignNavRow("Transforms", "wand.and.stars", false, 32, {}));
    column->addWidget(new DesignNavRow("Style", "textformat", false, 32, {}));
    column->addWidget(new DesignNavRow("Appearance", "capsule", false, 32, {}));
    return holder;
}

// A narrow card, so its row shows the narrow form. (It sits in a row of its
// own: a vertical layout asks a child's height at the full width even when
// the child cannot be that wide.)
QWidget* narrowCard(DesignGallery& gallery) {
    // The popup shares `letter` with the other letter popups but offers just "a" and "b". When "c"
    // is chosen elsewhere, this one has no match and shows no label.
    auto* card = new DesignCard(builderOf({new DesignRow(
        "Microphone", QString("Used for every take"),
        builderOf({new DesignPopup<QString>("Microphone", Binding<QString>::to(gallery.letter),
                                            {{"Built-in microphone", "a"}, {"USB headset with a long name", "b"}})}))}));
    // Fixed at 300, so the card stays narrow however wide the page is.
    card->setFixedWidth(300);
    return strip({card});
}

}  // namespace

// Calling this again replaces the previous page. The builders below capture the local lists by
// reference, so they have to run before this method returns.
void DesignGallery::build(int width) {
    // Shared by several controls, all showing the same choices. `unmatched` must hold none of
    // these three values, or its popup and segments would show a current choice.
    const std::vector<DesignChoice<QString>> letters{{"Alpha", "a"}, {"Beta", "b"}, {"Gamma", "c"}};
    // The third entry gives a choice its coloured dot. These are palette colours and not fixed
    // ones, so they can differ between light and dark.
    const std::vector<DesignChoice<int>> levels{{"Off", 0, DesignPalette::textTertiary},
                                                {"Basic", 1, DesignPalette::sage},
                                                {"Light", 2, DesignPalette::accent},
                                                {"Medium", 3, DesignPalette::warning}};
    // Bound to the same `level` as the list above: at 2 both Two and Deux are current, and at 0
    // none of these is.
    const std::vector<DesignChoice<int>> twins{{"One", 1}, {"Two", 2}, {"Deux", 2}, {"Three", 3}};

    // The rows cover a detail line, no detail (nullopt) and an empty one, which counts as none,
    // along with one and two controls in a row.
    auto rows = new DesignSection(
        "Rows", QString("A footnote under the card explains the section in a sentence or two."), [&] {
            return designViews(
                new DesignRow("Play sounds", QString("A click when a take starts and ends"),
                              builderOf({new DesignSwitch("Play sounds", Binding<bool>::to(sounds))})),
                new DesignRow("Compact pill", std::nullopt,
                              builderOf({new DesignSwitch("Compact pill", Binding<bool>::to(compact), {true})})),
                new DesignRow("Letter", QString(""),
                              builderOf({new DesignPopup<QString>("Letter", Binding<QString>::to(letter), letters)})),
                new DesignRow("Cleanup level", QString("How much the text is tidied"),
                              builderOf({new DesignSegmented<int>("Cleanup level", Binding<int>::to(level), levels)})),
                new DesignRow("Export", QString("Copies the history to a file"),
                              builderOf({button("Cancel", Kind::secondary), button("Export", Kind::primary)})));
        });
    // The titles "On" and "Off" are true only while `sounds` is true and `compact` is false. Each
    // property drives several switches, so clicking one moves its partners too, the disabled ones
    // included.
    auto switches = new DesignSection("Switches", QString(""), [&] {
        return designViews(new DesignRow(
            "On, off, compact, disabled", std::nullopt,
            builderOf({strip({new DesignSwitch("On", Binding<bool>::to(sounds)),
                              new DesignSwitch("Off", Binding<bool>::to(compact)),
                              new DesignSwitch("Compact on", Binding<bool>::to(sounds), {true}),
                              new DesignSwitch("Compact off", Binding<bool>::to(compact), {true}),
                              disabledSwitch(sounds, {}), disabledSwitch(compact, {true})})})));
    });
    auto buttons = new DesignSection("Buttons", std::nullopt, [&] {
        // Made ahead of the row because its font has to be set after construction; the button
        // keeps that font instead of its default one.
        auto* serif = button("Own font", Kind::secondary);
        serif->setFont(DesignFont::serif(15));
        return designViews(
            new DesignRow("Resting and pressed", std::nullopt,
                          builderOf({strip({button("Primary", Kind::primary), button("Secondary", Kind::secondary),
                                            button("Pressed", Kind::primary, true, true),
                                            button("Pressed", Kind::secondary, true, true)})})),
            new DesignRow("Disabled and own font", std::nullopt,
                          builderOf({strip({button("Primary", Kind::primary, false),
                                            button("Secondary", Kind::secondary, false), serif})})));
    });
    // Puts a control with a current choice beside one without, since both have to keep their form
    // when nothing matches.
    auto choices = new DesignSection("Choices", std::nullopt, [&] {
        return designViews(
            new DesignRow("Matched and unmatched popups", std::nullopt,
                          builderOf({strip({new DesignPopup<QString>("Letter", Binding<QString>::to(letter), letters),
                                            new DesignPopup<QString>("None", Binding<QString>::to(unmatched),
                                                                     letters)})})),
            new DesignRow("Segments", QString("Current, none current, equal values"),
                          builderOf({strip({new DesignSegmented<QString>("Letter", Binding<QString>::to(letter), letters),
                                            new DesignSegmented<QString>("None", Binding<QString>::to(unmatched),
                                                                         letters)})})),
            new DesignRow("Equal values", std::nullopt,
                          builderOf({new DesignSegmented<int>("Twins", Binding<int>::to(level), twins)})));
    });
    auto navigation = new DesignSection("Navigation and keys", std::nullopt, [&] {
        return designViews(
            new DesignRow("Sidebar", QString("Selected, plain and a wrapping title"), builderOf({sidebar()})),
            new DesignRow("Key caps", std::nullopt,
                          builderOf({strip({new DesignKbd("F19"), new DesignKbd("Ctrl Alt Space"),
                                            new DesignCloseButton("Close", {})})})),
            new DesignRow("Symbols", std::nullopt, builderOf({new SymbolStrip})));
    });
    auto* symbolsNote = new QWidget;
    symbolsNote->setFixedHeight(0);
    // The page has no parent widget, so this pointer is its sole owner. The sections, the card and
    // the widgets in its header go to the page with the builders.
    page = std::make_unique<DesignPage>(
        "Design gallery", QString("Every component in every state it has."),
        builderOf({new DesignKbd("Esc"), new DesignCloseButton("Close", {})}),
        builderOf({rows, switches, buttons, choices, navigation, narrowCard(*this), symbolsNote}));
    // The height of 400 is provisional. Showing the page and handling the pending events lets
    // fonts and layouts settle, without which the height asked for below could be that of an
    // unfinished layout.
    page->resize(width, 400);
    page->show();
    QApplication::processEvents();
    // Asked for at the real width, because wrapped texts and narrow rows make the height depend on
    // it. With the page as tall as its column, a picture of it shows all the sections.
    page->resize(width, page->column().heightForWidth(width));
    // Lets the layout follow the new size before the caller uses the page.
    QApplication::processEvents();
}

}  // namespace quillbox
