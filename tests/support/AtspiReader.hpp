/*
 * Opens a session bus connection just long enough to ask for the accessibility bus address, then
 * keeps one connection to that second bus for all later queries. Objects are handled as pairs of
 * bus name and object path, so a walk starts at the registry's root and feeds each returned pair
 * into the next call. Failed calls are not reported as errors: they come back as an empty list, an
 * empty name or false, so a caller should look at connected() first to tell a missing bus from an
 * empty tree.
 */
#pragma once

// Reads another process's widgets as a screen reader does: the AT-SPI bus
// found through the session bus, the registry's applications, and for each
// accessible object its name, role, states and children; a push through its
// first action. Every call waits at most two seconds. One thread.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillbox::test {

class AtspiReader {
public:
    // Both parts are needed to address an object, because a child may be served by a different
    // connection than its parent, as the registry's applications are.
    struct Node {
        std::string bus;
        std::string path;
    };
    // The state bits of AT-SPI's state set that the tests read.
    static constexpr int selectedState = 23;
    static constexpr int showingState = 25;

    explicit AtspiReader(const std::string& sessionAddress) {
        sd_bus* session = open(sessionAddress);
        if (!session) return;
        sd_bus_message* reply = nullptr;
        const char* address = nullptr;
        if (sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                               &reply, "") >= 0 &&
            sd_bus_message_read(reply, "s", &address) >= 0 && address)
            bus_ = open(address);
        // The address string lies inside the reply, so the message is released only after open()
        // has used it.
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(session);
        if (bus_) sd_bus_set_method_call_timeout(bus_, 2'000'000);
    }
    ~AtspiReader() {
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    // The raw connection has one owner; a copy would release it a second time.
    AtspiReader(const AtspiReader&) = delete;
    AtspiReader& operator=(const AtspiReader&) = delete;

    bool connected() const { return bus_ != nullptr; }

    // The applications the registry lists.
    std::vector<Node> applications() {
        return children({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"});
    }

    std::vector<Node> children(const Node& node) {
        std::vector<Node> found;
        sd_bus_message* reply = nullptr;
        if (call(node, "org.a11y.atspi.Accessible", "GetChildren", &reply) &&
            sd_bus_message_enter_container(reply, 'a', "(so)") > 0) {
            // Both pointers refer to memory inside the reply, so each pair is copied into a Node
            // before the message is released.
            const char* bus = nullptr;
            const char* path = nullptr;
            while (sd_bus_message_read(reply, "(so)", &bus, &path) > 0) found.push_back({bus, path});
        }
        sd_bus_message_unref(reply);
        return found;
    }

    std::string name(const Node& node) {
        std::string text;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The library allocates this string and leaves it to the caller to free.
        char* value = nullptr;
        if (sd_bus_get_property_string(bus_, node.bus.c_str(), node.path.c_str(), "org.a11y.atspi.Accessible", "Name",
                                       &error, &value) >= 0 && value)
            text = value;
        std::free(value);
        sd_bus_error_free(&error);
        return text;
    }

    bool hasState(const Node& node, int state) {
        sd_bus_message* reply = nullptr;
        std::uint32_t low = 0, high = 0;
        const bool read = call(node, "org.a11y.atspi.Accessible", "GetState", &reply) &&
                          sd_bus_message_read(reply, "au", 2, &low, &high) > 0;
        sd_bus_message_unref(reply);
        if (!read) return false;
        // The state set arrives as two 32-bit words, lowest bits first, so `state` must be 0 to
        // 63: 25 tests bit 25 of `low`, and 33 would test bit 1 of `high`.
        return ((state < 32 ? low >> state : high >> (state - 32)) & 1u) != 0;
    }

    // Runs the object's first action (a button's press).
    bool press(const Node& node) {
        sd_bus_message* reply = nullptr;
        // sd-bus stores a D-Bus boolean in an int, so a bool here would be overrun.
        int done = 0;
        const bool called = call(node, "org.a11y.atspi.Action", "DoAction", &reply, 0) &&
                            sd_bus_message_read(reply, "b", &done) > 0;
        sd_bus_message_unref(reply);
        return called && done;
    }

    // Every object below `root` (depth first, at most `limit` of them) whose
    // name `match` accepts.
    std::vector<Node> findAll(const Node& root, const std::function<bool(const std::string&)>& match,
                              std::size_t limit = 5000) {
        std::vector<Node> found;
        // The stack starts with `root`, which is therefore matched and counted too. The last child
        // is taken first: with children A and B, the order is root, B, B's descendants, then A.
        std::vector<Node> pending{root};
        // The limit counts visited objects, not matches, and also ends the walk if the tree loops
        // back on itself, since visited objects are not remembered.
        for (std::size_t visited = 0; !pending.empty() && visited < limit; ++visited) {
            Node node = pending.back();
            pending.pop_back();
            if (match(name(node))) found.push_back(node);
            for (Node& child : children(node)) pending.push_back(std::move(child));
        }
        return found;
    }

private:
    static sd_bus* open(const std::string& address) {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) return nullptr;
        // Being a bus client must be set before the start, as it makes the connection introduce
        // itself to the bus daemon and get its own name.
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            return nullptr;
        }
        return bus;
    }

    bool call(const Node& node, const char* interface, const char* method, sd_bus_message** reply) {
        return bus_ && sd_bus_call_method(bus_, node.bus.c_str(), node.path.c_str(), interface, method, nullptr,
                                          reply, "") >= 0;
    }
    bool call(const Node& node, const char* interface, const char* method, sd_bus_message** reply, int argument) {
        return bus_ && sd_bus_call_method(bus_, node.bus.c_str(), node.path.c_str(), interface, method, nullptr,
                                          reply, "i", argument) >= 0;
    }

    sd_bus* bus_ = nullptr;
};

}  // namespace quillbox::test
