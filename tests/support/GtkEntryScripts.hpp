#pragma once

// What the desktop tests' GTK entry windows (small Python programs of other
// processes) share: their start, and their answer to a line on standard input
// (it is answered with "text " and what the entry holds; the input's end
// quits the window).

namespace quillbox::test {

inline constexpr const char* gtkScriptStart =
    "import os, sys\n"
    "import gi\n"
    "gi.require_version('Gtk', '3.0')\n"
    "from gi.repository import GLib, Gtk\n";

inline constexpr const char* gtkEntryAnswer =
    "def answer(source, condition):\n"
    "    if not sys.stdin.readline():\n"
    "        Gtk.main_quit()\n"
    "        return False\n"
    "    print('text ' + entry.get_text(), flush=True)\n"
    "    return True\n";

}  // namespace quillbox::test
