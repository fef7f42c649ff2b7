#!/usr/bin/env python3
"""scripts/uninstall after scripts/install of this build tree into a prefix of
the test's own: it removes exactly what the install put there (neighbours and
the desktop's caches of theirs stay), removes the login item only when that
starts the program removed, and keeps the user's data unless "y" is answered
at a terminal; a closed input at its question keeps the data and ends well.

Usage: uninstall_test.py <source folder> <build folder>"""

import os
import pty
import subprocess
import sys
import tempfile
import unittest

SOURCE, BUILD = sys.argv[1], sys.argv[2]
SCRIPTS = os.path.join(SOURCE, "scripts")
DATA_FOLDERS = (("data", "Quillbox", "quillbox.sqlite"), ("config", "Quillbox", "preferences.json"),
                ("cache", "Quillbox", "speech-models"))


def tree(folder):
    """Every file and folder below `folder`, relative to it."""
    found = set()
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            found.add(os.path.relpath(os.path.join(parent, name), folder))
    return found


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def login_item(program, ours=True):
    """An autostart entry as the login item writes it (without its mark: the user's own)."""
    return ("[Desktop Entry]\nType=Application\nName=Quillbox\nComment=Push-to-talk dictation\n"
            f'Exec="{program}"\nTerminal=false\nNoDisplay=true\n' + ("X-Quillbox-LoginItem=true\n" if ours else ""))


class UninstallTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="quillbox-uninstall-")
        self.root = os.path.realpath(self.folder.name)
        self.prefix = os.path.join(self.root, "local")
        self.env = dict(os.environ, HOME=os.path.join(self.root, "home"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_CACHE_HOME=os.path.join(self.root, "cache"))
        self.autostart = os.path.join(self.root, "config", "autostart", "quillbox.desktop")
        self.data = [os.path.join(self.root, *parts[:2]) for parts in DATA_FOLDERS]
        for parts in DATA_FOLDERS:
            write(os.path.join(self.root, *parts))

    def tearDown(self):
        self.folder.cleanup()

    def run_script(self, *arguments, answer=None):
        """Runs a script; with `answer` (bytes) its input is a terminal that is given them."""
        command = [os.path.join(SCRIPTS, arguments[0]), *arguments[1:]]
        if answer is None:
            done = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, timeout=300)
            return done.returncode, done.stdout + done.stderr
        terminal, script_side = pty.openpty()
        try:
            # Typed ahead: the terminal holds it until the script reads.
            os.write(terminal, answer)
            done = subprocess.run(command, env=self.env, stdin=script_side, capture_output=True, text=True,
                                  timeout=300)
        finally:
            os.close(script_side)
            os.close(terminal)
        return done.returncode, done.stdout + done.stderr

    def install_then_uninstall(self, answer=None):
        before = tree(self.prefix) if os.path.isdir(self.prefix) else set()
        status, output = self.run_script("install", "--from", BUILD, "--prefix", self.prefix)
        self.assertEqual(status, 0, output)
        installed = tree(self.prefix) - before
        self.assertIn(os.path.join("bin", "quillbox"), installed)
        self.assertIn(os.path.join("share", "applications", "quillbox.desktop"), installed)
        status, output = self.run_script("uninstall", "--prefix", self.prefix, answer=answer)
        self.assertEqual(status, 0, output)
        self.assertEqual(tree(self.prefix), before, output)
        return output

    def test_removes_what_it_installed_and_the_login_item_of_that_program(self):
        write(self.autostart, login_item(os.path.join(self.prefix, "bin", "quillbox")))
        output = self.install_then_uninstall()
        self.assertFalse(os.path.exists(self.autostart), output)
        # Without a terminal nothing is asked, and the data stays.
        for folder in self.data:
            self.assertTrue(os.path.isdir(folder), folder)
        self.assertIn("Your Quillbox data stays in:", output)

    def test_leaves_its_neighbours_other_login_items_and_the_data_unless_told(self):
        # Another application under the prefix, with the desktop's caches of it.
        write(os.path.join(self.prefix, "bin", "other"))
        write(os.path.join(self.prefix, "share", "applications", "other.desktop"),
              "[Desktop Entry]\nType=Application\nName=Other\nExec=other %u\n"
              "MimeType=x-scheme-handler/other;\n")
        write(os.path.join(self.prefix, "share", "icons", "hicolor", "48x48", "apps", "other.png"))
        subprocess.run([os.path.join(SCRIPTS, "refresh-desktop"), self.prefix], check=True)
        cases = [
            # input at the question, the login item, whether the data and the item stay
            (b"\x04", login_item("/usr/bin/quillbox"), True),
            (b"n\n", login_item(os.path.join(self.prefix, "bin", "quillbox"), ours=False), True),
            (b"y\n", login_item("/opt/quillbox/bin/quillbox"), False),
        ]
        for answer, entry, kept in cases:
            with self.subTest(answer=answer):
                write(self.autostart, entry)
                output = self.install_then_uninstall(answer)
                self.assertIn("Delete it too? [y/N]", output)
                self.assertTrue(os.path.isfile(self.autostart), output)
                for folder in self.data:
                    self.assertEqual(os.path.isdir(folder), kept, output)
        with open(os.path.join(self.prefix, "share", "applications", "mimeinfo.cache"), encoding="utf-8") as cache:
            self.assertIn("x-scheme-handler/other=other.desktop", cache.read())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
