#pragma once

// The back ends the application runs on. The program's main() is the one
// place that chooses them (the Linux services) and hands them down from the
// delegate; nothing below it makes, keeps or installs a back end of its own.
// Tests build their own bundle from fakes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FnRemapKit/KeyMappingStore.hpp"
#include "Platform/Accessibility/Accessibility.hpp"
#include "Platform/Accessibility/AccessibilityBridges.hpp"
#include "Platform/Appearance/Appearance.hpp"
#include "Platform/Appearance/Wallpaper.hpp"
#include "Platform/AudioFile/AudioFileDecoding.hpp"
#include "Platform/AudioHardware/AudioHardware.hpp"
#include "Platform/GlobalHotKeys/GlobalHotKeys.hpp"
#include "Platform/KeyMapping/InputDeviceKeys.hpp"
#include "Platform/KeyMapping/KeyboardList.hpp"
#include "Platform/KeyboardEvents/KeyboardEvents.hpp"
#include "Platform/LexicalTagger/LexicalTagger.hpp"
#include "Platform/LoginItem/LoginItem.hpp"
#include "Platform/MemoryPressure/MemoryPressureSource.hpp"
#include "Platform/Pasteboard/Pasteboard.hpp"
#include "Platform/Screens/Screens.hpp"
#include "Platform/Sounds/SoundOutput.hpp"
#include "Platform/SpeechRuntime/SpeechRuntime.hpp"
#include "Platform/SpeechRuntime/WhisperRuntime.hpp"
#include "Platform/SystemTimeEvents/SystemTimeEvents.hpp"
#include "Platform/Terminals/TerminalEcho.hpp"
#include "Platform/Workspace/ApplicationEntries.hpp"
#include "Platform/Workspace/DesktopSettings.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "QuillboxCore/Cleanup/CleanerCatalog.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "QuillboxApp/Libraries/SystemWordChecker.hpp"

namespace quillbox {

// The desktop session the application runs in: its windows, focus,
// accessibility, keyboard, clipboard, screens, appearance and key map. Made
// by main() only when a display is there.
struct DesktopServices {
    Workspace& workspace;
    std::shared_ptr<Accessibility> accessibility;
    // Configured with the X key code that stands in for Fn.
    KeyboardEvents& keyboard;
    // The clipboard the text inserter pastes through.
    PasteboardAccess& pasteboard;
    // The primary selection, where a paste into the xterm family goes too; null: none.
    PasteboardAccess* primarySelection = nullptr;
    // The clipboard a card's Copy writes to.
    std::shared_ptr<PasteboardAccess> cardPasteboard;
    const Screens& screens;
    // Input regions and shapes of the overlay windows; null: none.
    OverlayWindowing* windowing = nullptr;
    Appearance& appearance;
    // The key map the Fn remap changes, with the same stand-in key.
    std::shared_ptr<KeyMappingStore> keyMapping;
    // The desktop pictures the Glass skin measures; null: none.
    WallpaperSource* wallpaper = nullptr;
    // The grabs behind the last take's shortcuts; null: no such shortcuts.
    std::shared_ptr<GlobalHotKeys> hotKeys;
    // Where the login item lives; null: the settings offer none.
    std::shared_ptr<LoginItemService> loginItems;
    // The attached keyboards the Globe-key check looks at; null: none listed.
    std::shared_ptr<KeyboardList> keyboards;
    // The keys the input devices list, where the stand-in's check looks;
    // null: never checked (counts as there).
    std::shared_ptr<InputDeviceKeys> inputKeys;
    // The installed applications the Style page lists; null: none counts as
    // installed.
    std::shared_ptr<ApplicationEntries> applications;
    // The desktop's sound and accessibility settings that the health page
    // opens; null: none is installed.
    std::shared_ptr<DesktopSettings> settingsPrograms;
    // What moves "today" for the statistics page; null: no settings window.
    std::shared_ptr<SystemTimeEvents> timeEvents;
    // Whether a terminal window's program reads a line with echo off, which
    // makes it a secure field; null: terminals are never secure.
    std::shared_ptr<TerminalEcho> terminalEcho;
    // Whether a process carries its toolkit's bridge to the accessibility
    // bus, which makes its windows unreadable while it is not on the current
    // bus; null: only an earlier bus tells.
    std::shared_ptr<AccessibilityBridges> accessibilityBridges;
    // The window that has the focus (0: unknown), and a request that gives a
    // window the focus, answering whether it came in time; empty: no
    // Transform Selection window.
    std::function<std::uint64_t()> focusedWindow;
    std::function<bool(std::uint64_t window, std::chrono::milliseconds within)> activateWindow;
    // The window of the application the user works in, which is not the
    // focused one while a panel or its menu holds the focus; empty: the
    // focused one.
    std::function<std::optional<ApplicationWindow>()> workingWindow = {};
    // For the dictation-shortcut recorder: the X key code that stands in for
    // Fn (none: no stand-in) and the text a key types at its first level
    // (empty: no key types anything).
    std::optional<std::uint8_t> fnStandIn;
    std::function<std::optional<std::string>(std::uint8_t xKeyCode)> keyText;
};

// Everything here must outlive the application: the engines, cleaners and
// timers made over these back ends may still run on their own threads when
// the main loop ends, so main() keeps the bundle to the end of the process.
struct Services {
    Executor& main;                         // the main queue
    Scheduler& scheduler;                   // the monotonic timers
    std::shared_ptr<Preferences> defaults;  // the standard user defaults
    // The speech engines run on these.
    std::shared_ptr<SpeechRuntime> speechRuntime;
    std::shared_ptr<WhisperRuntime> whisperRuntime;
    // The cleaners run on these: the language-model runtime and its
    // tokenizers, the model hub, the system language model.
    CleanerCatalog::Backends cleaners;
    // The sound server the microphone is recorded from.
    std::shared_ptr<AudioHardware> audioHardware;
    // The decoder of the audio files the program reads.
    std::shared_ptr<const AudioFileDecoding> audioDecoder;
    // The text pipeline's word classes; null: none.
    std::shared_ptr<const LexicalTagger> tagger;
    // Whether a word is an everyday word, for the spelling suggestions.
    std::shared_ptr<SystemWordChecker> wordChecker;
    // Where the click cues play; null: no cues.
    std::shared_ptr<SoundOutput> soundOutput;
    // Tells the cleaner hosts that memory runs short; null: no such events.
    std::shared_ptr<MemoryPressureSource> memoryPressure;
    // The desktop; null without a display.
    DesktopServices* desktop = nullptr;
};

}  // namespace quillbox
