#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/KeyMapping/KeyMappingProperty.hpp"
#include "Platform/KeyMapping/X11KeyMappingRecord.hpp"

namespace quillbox {

// The user key-mapping property on X11. Setting it changes the X server's
// keyboard map, so every client sees the change: the key of each entry's
// source gives the key symbol of its destination (X11KeyUsages; Fn is played
// by the stand-in key). What this property changed (the value, the stand-in
// and the key symbols each changed key gave before) it keeps in its own
// memory, and every later set() and copy() works from that copy: a key that
// no entry names any more gets its earlier key symbols back, unless something
// else changed it meanwhile (a new layout), which is then left alone.
//
// A copy of that record also goes to the root window ("_QUILLBOX_KEY_MAPPING",
// UTF-8 JSON), so that it lives exactly as long as the keyboard map it
// describes. Any client can rewrite it, so it is only a hint for a property
// that has changed nothing yet (the next start after a crash): read under
// X11KeyMappingRecord::parse()'s rules, and when it fails them, logged once
// and ignored (the property then starts from the server's current map). The
// guard tool is handed the application's own copy instead (handOver()).
//
// Each call opens its own connection (libxcb: errors come back per request,
// nothing process-wide is installed) and a write holds the server grabbed
// while it reads, changes and records, so the map and the record never
// disagree for another client. One thread at a time may use a property.
class X11KeyMappingProperty final : public KeyMappingProperty {
public:
    struct Configuration {
        // The display name; empty uses $DISPLAY.
        std::string display;
        // The X key code that plays Fn. Unset: the stand-in the record names
        // (the guard tool learns it that way); with neither, an entry for Fn
        // cannot be applied.
        std::optional<std::uint8_t> fnStandIn;
        // The lock file; empty uses "key-mapping.lock" in the application's
        // runtime folder, once it is known to be the user's own
        // (Paths::ownApplicationRuntimeFolder; lock() throws its PathsError).
        std::filesystem::path lockFile;
        // The one entry this program writes: a record on the server whose
        // mapping holds any other is not ours. Unset: only an empty one is.
        std::optional<X11KeyMappingRecord::Entry> ownEntry = std::nullopt;
        // What another process of ours changed (its handOver()), taken as
        // this property's own copy from the start.
        std::optional<std::string> handedOver = std::nullopt;
        // What claimHold() publishes about this process; empty: "the
        // Quillbox of process <pid>, user <uid>, runtime folder <folder>".
        std::string holderName = {};
    };

    X11KeyMappingProperty() = default;
    // Throws X11KeyMappingRecord::Refused when the copy handed over fails the
    // record's rules.
    explicit X11KeyMappingProperty(Configuration configuration);

    // The value this property set last; before it set one, the value of the
    // server's record when that is ours, else nullopt. Throws
    // KeyMappingUnavailable when there is no display or it cannot be opened.
    std::optional<Json> copy() override;
    // The value must be a list of objects, each with an integer source and
    // destination usage that the table knows (Fn needs a stand-in); anything
    // else is refused (logged, false) and changes nothing. An empty list puts
    // every changed key back and stays set. A server's record that cannot be
    // written is logged; the change stands.
    bool set(const Json& value) override;
    KeyMappingLock lock() override;
    // The record of what this property changed (X11KeyMappingRecord's text),
    // for another process to restore from; nullopt before the first set().
    std::optional<std::string> handOver() const override;
    // The hold is the X selection "_QUILLBOX_KEY_MAPPING_OWNER" of the
    // display, owned by a window of a connection this property keeps open
    // while it holds it, so the X server gives it up when the process ends,
    // however it ends. The window's "_QUILLBOX_KEY_MAPPING_HOLDER" (UTF-8)
    // names the holder; another's name is outside input, read as at most
    // 512 bytes and escaped for a log line. A hold another client took over
    // is found at the next claim.
    std::optional<std::string> claimHold() override;
    void releaseHold() override;

private:
    struct Hold;
    X11KeyMappingRecord::Rules rules() const;
    std::string holderName() const;

    Configuration configuration_;
    std::shared_ptr<Hold> hold_;
    std::optional<X11KeyMappingRecord> own_;
    bool hintRefusalLogged_ = false;
};

}  // namespace quillbox
