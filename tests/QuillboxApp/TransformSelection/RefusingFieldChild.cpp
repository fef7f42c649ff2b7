// An editable text field on the accessibility bus that takes a deletion but
// refuses its first insertion, as an application may when a write fails
// halfway; started with "late", it takes its first insertion only after
// 0.6 s, as a busy application does, and answers then. Not a toolkit: it
// answers the few calls a replacement makes, over sd-bus, at the path
// /field. Prints "ready <bus name>" once it is on the bus, then one line per
// edit ("deleted <start> <end>", "refused <text>", "inserted <at> <text>")
// and keeps serving until it is killed.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string text = "say hello there";
bool refusedOnce = false;
bool late = false;

int getState(sd_bus_message* call, void*, sd_bus_error*) {
    const std::uint32_t editable = 1u << 7;
    return sd_bus_reply_method_return(call, "au", 2, editable, std::uint32_t{0});
}

int getText(sd_bus_message* call, void*, sd_bus_error*) {
    int start = 0, end = 0;
    if (sd_bus_message_read(call, "ii", &start, &end) < 0) return -1;
    return sd_bus_reply_method_return(call, "s", text.c_str());
}

int deleteText(sd_bus_message* call, void*, sd_bus_error*) {
    int start = 0, end = 0;
    if (sd_bus_message_read(call, "ii", &start, &end) < 0) return -1;
    const bool valid = start >= 0 && start <= end && static_cast<std::size_t>(end) <= text.size();
    if (valid) {
        text.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        std::printf("deleted %d %d\n", start, end);
        std::fflush(stdout);
    }
    return sd_bus_reply_method_return(call, "b", valid ? 1 : 0);
}

int insertText(sd_bus_message* call, void*, sd_bus_error*) {
    int position = 0, length = 0;
    const char* inserted = nullptr;
    if (sd_bus_message_read(call, "isi", &position, &inserted, &length) < 0 || !inserted) return -1;
    if (!refusedOnce && late) {
        refusedOnce = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    } else if (!refusedOnce) {
        refusedOnce = true;
        std::printf("refused %s\n", inserted);
        std::fflush(stdout);
        return sd_bus_reply_method_return(call, "b", 0);
    }
    const bool valid = position >= 0 && static_cast<std::size_t>(position) <= text.size();
    if (valid) {
        text.insert(static_cast<std::size_t>(position), inserted);
        std::printf("inserted %d %s\n", position, inserted);
        std::fflush(stdout);
    }
    return sd_bus_reply_method_return(call, "b", valid ? 1 : 0);
}

int toolkitName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "refusing-field");
}

const sd_bus_vtable accessibleTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetState", "", "au", getState, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable textTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetText", "ii", "s", getText, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable editableTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("DeleteText", "ii", "b", deleteText, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("InsertText", "isi", "b", insertText, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable applicationTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", toolkitName, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// The accessibility bus's address, asked of the session bus.
std::string accessibilityBusAddress() {
    sd_bus* session = nullptr;
    if (sd_bus_open_user(&session) < 0) return {};
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::string address;
    if (sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", &error, &reply,
                           "") >= 0) {
        const char* value = nullptr;
        if (sd_bus_message_read(reply, "s", &value) >= 0 && value) address = value;
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_unref(session);
    return address;
}

}  // namespace

int main(int argc, char** argv) {
    late = argc > 1 && std::string(argv[1]) == "late";
    const std::string address = accessibilityBusAddress();
    sd_bus* bus = nullptr;
    if (address.empty() || sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        std::fprintf(stderr, "refusing field: no accessibility bus\n");
        return 1;
    }
    const char* field = "/field";
    const char* root = "/org/a11y/atspi/accessible/root";
    if (sd_bus_add_object_vtable(bus, nullptr, field, "org.a11y.atspi.Accessible", accessibleTable, nullptr) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, field, "org.a11y.atspi.Text", textTable, nullptr) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, field, "org.a11y.atspi.EditableText", editableTable, nullptr) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, root, "org.a11y.atspi.Application", applicationTable, nullptr) < 0) {
        std::fprintf(stderr, "refusing field: could not serve its objects\n");
        return 1;
    }
    const char* name = nullptr;
    if (sd_bus_get_unique_name(bus, &name) < 0 || !name) return 1;
    std::printf("ready %s\n", name);
    std::fflush(stdout);
    for (;;) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) return 1;
        if (processed == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
    }
}
