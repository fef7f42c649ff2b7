#!/usr/bin/env python3
"""scripts/install-fonts when a font package cannot be fetched from npm's
registry: it stops with status 1, says which package and URL failed and what
curl said, and leaves no fonts behind. The script runs from a tree of its own
(it fills the resources/Fonts of the tree it lies in), with the registry
(npm_config_registry, as for npm) on a loopback port where nothing listens."""

import os
import shutil
import socket
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "install-fonts")


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class InstallFontsTest(unittest.TestCase):
    def test_a_failed_download_says_what_failed_and_what_curl_said(self):
        with tempfile.TemporaryDirectory() as tree:
            os.makedirs(os.path.join(tree, "scripts"))
            shutil.copy(SCRIPT, os.path.join(tree, "scripts", "install-fonts"))
            # No proxy and no curl configuration of the machine or user.
            environment = {name: value for name, value in os.environ.items()
                           if not name.lower().endswith("_proxy") and not name.lower().startswith("npm_config_")
                           and name != "CURL_HOME"}
            port = closed_port()
            environment.update(HOME=tree, npm_config_registry=f"http://127.0.0.1:{port}/")
            run = subprocess.run([os.path.join(tree, "scripts", "install-fonts")], env=environment,
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertIn("install-fonts: fetching @fontsource/instrument-sans@", run.stderr)
            self.assertIn(f"http://127.0.0.1:{port}/@fontsource/instrument-sans/-/instrument-sans-", run.stderr)
            self.assertIn("curl said:", run.stderr)
            self.assertIn("Failed to connect", run.stderr, "curl's own words are passed on")
            self.assertFalse(os.path.exists(os.path.join(tree, "resources", "Fonts")))


if __name__ == "__main__":
    unittest.main()
