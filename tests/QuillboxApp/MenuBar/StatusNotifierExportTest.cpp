// Our status item and menu export on a session bus of the test's own
// (dbus-daemon), read over sd-bus the way a panel reads them: the menu's ids
// outlive a rebuild, a change of properties alone goes out as
// ItemsPropertiesUpdated and a change of items as LayoutUpdated, events
// reach only items that are there, and the item registers with every
// StatusNotifierWatcher that comes. The Qt side answers on this thread, so
// each blocking read runs on another while the event loop turns.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTest>

#include "QuillboxApp/MenuBar/DBusMenuExport.hpp"
#include "QuillboxApp/MenuBar/StatusNotifierItem.hpp"
#include "support/ChildProcess.hpp"
#include "support/StatusNotifierWatcher.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// The names of the sent of one interface on the bus, as they come.
class SignalRecorder {
public:
    SignalRecorder(const std::string& address, const std::string& interface) {
        thread_ = std::thread([this, address, interface] {
            sd_bus* bus = test::statusnotifier::openBus(address);
            const std::string rule = "type='signal',interface='" + interface + "'";
            // The bus has the match once this returns.
            if (bus) sd_bus_add_match(bus, nullptr, rule.c_str(), &SignalRecorder::heard, this);
            ready_ = true;
            while (bus && !stop_) {
                while (sd_bus_process(bus, nullptr) > 0) {
                }
                sd_bus_wait(bus, 50'000);
            }
            if (bus) sd_bus_flush_close_unref(bus);
        });
        while (!ready_) std::this_thread::sleep_for(5ms);
    }
    ~SignalRecorder() {
        stop_ = true;
        thread_.join();
    }

    std::vector<std::string> heard() const {
        std::lock_guard lock(mutex_);
        return names_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        names_.clear();
    }

private:
    // The member's name; for LayoutUpdated, with the parent it names.
    static int heard(sd_bus_message* message, void* data, sd_bus_error*) {
        auto& self = *static_cast<SignalRecorder*>(data);
        std::string name = sd_bus_message_get_member(message);
        std::uint32_t revision = 0;
        std::int32_t parent = 0;
        if (name == "LayoutUpdated" && sd_bus_message_read(message, "ui", &revision, &parent) >= 0)
            name += " " + std::to_string(parent);
        std::lock_guard lock(self.mutex_);
        self.names_.push_back(name);
        return 0;
    }

    std::thread thread_;
    std::atomic<bool> ready_{false}, stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

class StatusNotifierExport : public ::testing::Test {
protected:
    StatusNotifierExport()
        : daemon_({{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address},
                   {},
                   folder_.path() / "dbus.log"}) {
        // Qt connects only once the socket is there.
        for (int round = 0; round < 500 && !std::filesystem::exists(folder_.path() / "bus"); ++round)
            std::this_thread::sleep_for(10ms);
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QString::fromStdString(address), name));
    }
    ~StatusNotifierExport() override {
        connection.reset();
        QDBusConnection::disconnectFromBus(name);
    }

    // What `read` returns, read on another thread while this one's event
    // loop answers the calls.
    template <class Read>
    auto answered(Read read) {
        auto result = std::async(std::launch::async, read);
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.wait_for(0s) == std::future_status::ready; }, 15000));
        return result.get();
    }

    // The menu as the panel reads it, whole.
    test::ExportedMenuItem layout(test::StatusItemReader& reader) {
        return answered([&] { return reader.layout("/MenuBar"); }).value_or(test::ExportedMenuItem{-1, {}, {}});
    }

    test::TempDir folder_;
    const std::string address = "unix:path=" + (folder_.path() / "bus").string();
    const QString name = QStringLiteral("status-notifier-export");
    test::ChildProcess daemon_;
    std::unique_ptr<QDBusConnection> connection;
};

// The entry titled `label` at the top level, or null.
const test::ExportedMenuItem* labelled(const test::ExportedMenuItem& menu, const std::string& label) {
    for (const auto& entry : menu.children)
        if (entry.property("label") == label) return &entry;
    return nullptr;
}

TEST(DBusMenuExportNames, ShortcutsAreChordsOfXKeyNamesAndLabelsKeepTheirUnderscores) {
    struct Case {
        std::string key;
        std::uint8_t modifiers;
        QList<QStringList> chords;
    };
    const std::vector<Case> cases = {
        {",", KeyModifier::command, {{"Control", "comma"}}},
        {"q", KeyModifier::command, {{"Control", "q"}}},
        {"V", KeyModifier::command | KeyModifier::control, {{"Control", "Super", "v"}}},
        {"/", KeyModifier::option | KeyModifier::shift, {{"Alt", "Shift", "slash"}}},
        {"1", KeyModifier::command, {{"Control", "1"}}},
        {"", KeyModifier::command, {}},
        {"ab", KeyModifier::command, {}},
        {"\t", KeyModifier::command, {}},
    };
    for (const Case& one : cases) {
        MenuItem item;
        item.keyEquivalent = one.key;
        item.modifiers = one.modifiers;
        EXPECT_EQ(DBusMenuExport::shortcut(item), one.chords) << "\"" << one.key << "\"";
    }
    MenuItem titled;
    titled.title = "Copy my_file & more";
    EXPECT_EQ(DBusMenuExport::label(titled), "Copy my__file & more");
}

TEST_F(StatusNotifierExport, IdsOutliveARebuildAndOnlyWhatChangedIsSent) {
    auto menu = std::make_shared<Menu>();
    auto open = MenuItem::make("Open");
    auto recent = MenuItem::make("Recent");
    recent->submenu = std::make_shared<Menu>("Recent");
    recent->submenu->addItem(MenuItem::make("First take"));
    auto quit = MenuItem::make("Quit");
    const auto lay = [&](std::vector<std::shared_ptr<MenuItem>> items) {
        menu->removeAllItems();
        for (auto& item : items) menu->addItem(item ? item : MenuItem::makeSeparator());
    };
    lay({open, nullptr, recent, quit});
    DBusMenuExport exported(menu, *connection, "/MenuBar");
    ASSERT_TRUE(exported.registered());
    test::StatusItemReader reader(address, connection->baseService().toStdString());
    SignalRecorder sent(address, "com.canonical.dbusmenu");

    const auto before = layout(reader);
    ASSERT_EQ(before.children.size(), 4u);
    EXPECT_TRUE(before.children[1].separator());
    EXPECT_EQ(before.children[2].property("children-display"), "submenu");
    ASSERT_EQ(before.children[2].children.size(), 1u);

    // Laid out again with the same items, a new separator and the submenu
    // filled afresh with an item of the same title: nothing to send.
    lay({open, nullptr, recent, quit});
    recent->submenu->removeAllItems();
    recent->submenu->addItem(MenuItem::make("First take"));
    exported.layoutChanged();
    const auto again = layout(reader);
    for (std::size_t at = 0; at < before.children.size(); ++at) EXPECT_EQ(again.children[at].id, before.children[at].id);
    EXPECT_EQ(again.children[2].children.at(0).id, before.children[2].children[0].id);

    // A title and an enabled flag changed: the properties alone.
    open->title = "Open_Now";
    quit->enabled = false;
    exported.layoutChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent.heard().empty(); }, 10000));
    EXPECT_EQ(sent.heard(), std::vector<std::string>{"ItemsPropertiesUpdated"});
    const auto renamed = layout(reader);
    EXPECT_EQ(renamed.children[0].id, before.children[0].id);
    EXPECT_EQ(renamed.children[0].property("label"), "Open__Now");
    EXPECT_FALSE(renamed.children[3].enabled());

    // An item more in the submenu, told by the submenu itself: a new layout
    // below the submenu's item.
    sent.clear();
    recent->submenu->addItem(MenuItem::make("Second take"));
    recent->submenu->changed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent.heard().empty(); }, 10000));
    EXPECT_EQ(sent.heard(), std::vector<std::string>{"LayoutUpdated " + std::to_string(before.children[2].id)});
    const auto grown = layout(reader);
    ASSERT_EQ(grown.children.size(), 4u);
    EXPECT_EQ(grown.children[2].id, before.children[2].id);
    ASSERT_EQ(grown.children[2].children.size(), 2u);
    EXPECT_EQ(grown.children[2].children[0].id, before.children[2].children[0].id);
}

TEST_F(StatusNotifierExport, OpeningsAndClicksReachOnlyItemsThatAreThere) {
    auto menu = std::make_shared<Menu>();
    int opened = 0, chosen = 0, refused = 0;
    auto submenu = std::make_shared<Menu>("More");
    const auto thread = std::this_thread::get_id();
    submenu->needsUpdate = [&] {
        // The model is the main thread's: the calls are answered there.
        EXPECT_EQ(std::this_thread::get_id(), thread);
        ++opened;
        submenu->removeAllItems();
        submenu->addItem(MenuItem::make("Filled at opening"));
    };
    auto more = MenuItem::make("More");
    more->submenu = submenu;
    auto choose = MenuItem::make("Choose", [&](MenuItem&) { ++chosen; });
    auto off = MenuItem::make("Off", [&](MenuItem&) { ++refused; });
    off->enabled = false;
    for (auto& item : {more, choose, off}) menu->addItem(item);
    DBusMenuExport exported(menu, *connection, "/MenuBar");
    test::StatusItemReader reader(address, connection->baseService().toStdString());

    // Opening the submenu fills it, and the next read shows what it holds.
    const int moreId = labelled(layout(reader), "More")->id;
    EXPECT_TRUE(answered([&] { return reader.aboutToShow("/MenuBar", moreId); }));
    EXPECT_EQ(opened, 1);
    const auto filled = layout(reader);
    ASSERT_EQ(labelled(filled, "More")->children.size(), 1u);
    EXPECT_EQ(labelled(filled, "More")->children[0].property("label"), "Filled at opening");

    // A click runs the action once it is answered; a disabled item and an
    // id the menu does not have do nothing, the latter refused.
    EXPECT_TRUE(answered([&] { return reader.click("/MenuBar", labelled(filled, "Choose")->id); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return chosen == 1; }, 10000));
    EXPECT_TRUE(answered([&] { return reader.click("/MenuBar", labelled(filled, "Off")->id); }));
    EXPECT_FALSE(answered([&] { return reader.click("/MenuBar", 9999); }));
    EXPECT_FALSE(answered([&] { return reader.aboutToShow("/MenuBar", 9999); }));
    QTest::qWait(0);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(refused, 0);
}

TEST_F(StatusNotifierExport, TheItemIsAMenuAndRegistersWithEachWatcherThatComes) {
    auto watcher = std::make_unique<test::StatusNotifierWatcher>(address);
    ASSERT_TRUE(watcher->running());
    std::vector<std::pair<int, int>> activated;
    StatusNotifierItem item(*connection, StatusNotifierItem::Parts{
                                             .id = "quillbox",
                                             .title = "Quillbox",
                                             .menuPath = "/MenuBar",
                                             .iconThemePath = "/icons",
                                             .activate = [&](int x, int y) { activated.emplace_back(x, y); },
                                             .contextMenu = {},
                                         });
    ASSERT_TRUE(item.served());
    item.setToolTip("Quillbox");
    const auto registered = [&](const test::StatusNotifierWatcher& one) {
        return QTest::qWaitFor([&] { return !one.registrations().empty(); }, 10000);
    };
    ASSERT_TRUE(registered(*watcher));
    const auto registration = watcher->registrations().front();
    EXPECT_EQ(registration.service, item.serviceName().toStdString());

    test::StatusItemReader reader(address, registration.busName());
    EXPECT_EQ(answered([&] { return reader.itemFlag("ItemIsMenu"); }), true);
    EXPECT_EQ(answered([&] { return reader.itemText("Menu", "o"); }), "/MenuBar");
    EXPECT_EQ(answered([&] { return reader.itemText("IconThemePath"); }), "/icons");
    EXPECT_EQ(answered([&] { return reader.itemText("Id"); }), "quillbox");
    EXPECT_EQ(answered([&] { return reader.itemText("Category"); }), "ApplicationStatus");
    EXPECT_EQ(answered([&] { return reader.toolTipTitle(); }), "Quillbox");
    // A host that opens no menu of its own on a click still reaches the handler.
    EXPECT_TRUE(answered([&] { return reader.activate(40, 2); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !activated.empty(); }, 10000));
    EXPECT_EQ(activated, (std::vector<std::pair<int, int>>{{40, 2}}));

    // The panel restarts: a new watcher, and the item registers with it.
    watcher.reset();
    watcher = std::make_unique<test::StatusNotifierWatcher>(address);
    ASSERT_TRUE(watcher->running());
    EXPECT_TRUE(registered(*watcher)) << "no registration with the new watcher";
}

}  // namespace
}  // namespace quillbox
