#!/usr/bin/env python3
"""scripts/check-includes on a small tree of its own: every include against the
module order is reported with its reason, and the allowed ones are not."""

import importlib.machinery
import importlib.util
import os
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-includes")
_loader = importlib.machinery.SourceFileLoader("check_includes", CHECKER)
checker = importlib.util.module_from_spec(importlib.util.spec_from_loader("check_includes", _loader))
_loader.exec_module(checker)

# An include against the order that this tree may keep (as KNOWN of the checker).
KNOWN = {("QuillboxApp/EngineHost/Legacy.cpp", "Platform/SpeechRuntime/Linux/Recogniser.hpp")}

# file -> the includes it holds
TREE = {
    # allowed
    "Support/Log/Log.hpp": ["Support/Error.hpp"],
    "Support/Error.hpp": [],
    "QuillboxCore/History/Record.hpp": ["Support/Log/Log.hpp", "Platform/AudioFile/AudioFile.hpp"],
    "QuillboxCore/Speech/Engine.hpp": ["QuillboxCore/Cleanup/Words.hpp", "QuillboxCore/History/Record.hpp"],
    "QuillboxCore/Cleanup/Words.hpp": [],
    "Platform/AudioFile/AudioFile.hpp": ["Support/Error.hpp"],
    "Platform/AudioFile/Ffmpeg/Ffmpeg.cpp": ["Platform/AudioFile/Ffmpeg/Ffmpeg.hpp",
                                             "Platform/AudioFile/AudioFile.hpp"],
    "Platform/AudioFile/Ffmpeg/Ffmpeg.hpp": ["Platform/ModelHub/ModelHub.hpp"],
    "Platform/AudioFile/Fake/Fake.cpp": ["Platform/AudioFile/Fake/Fake.hpp"],
    "Platform/AudioFile/Fake/Fake.hpp": ["Platform/AudioFile/AudioFile.hpp"],
    "Platform/ModelHub/ModelHub.hpp": [],
    "FnRemapKit/Store.hpp": ["Platform/AudioFile/AudioFile.hpp", "Support/Error.hpp"],
    "FnRemapKit/Fake/FakeStore.hpp": ["FnRemapKit/Store.hpp"],
    "QuillboxApp/Dictation/Pipeline.cpp": ["QuillboxApp/EngineHost/Host.hpp", "Pipeline.hpp", "FnRemapKit/Store.hpp"],
    "QuillboxApp/Dictation/Pipeline.hpp": [],
    "QuillboxApp/EngineHost/Host.hpp": ["QuillboxCore/Speech/Engine.hpp"],
    "QuillboxApp/EngineHost/Legacy.cpp": ["Platform/SpeechRuntime/Linux/Recogniser.hpp"],
    "app/main.cpp": ["Platform/AudioFile/Ffmpeg/Ffmpeg.hpp", "QuillboxApp/Dictation/Pipeline.hpp"],
    "guard/main.cpp": ["FnRemapKit/Store.hpp"],
    # against the order
    "QuillboxCore/Cleanup/Cleaner.hpp": ["QuillboxCore/Speech/Engine.hpp"],
    "Support/Log/Log.cpp": ["QuillboxCore/History/Record.hpp"],
    "QuillboxCore/History/Reader.cpp": ["Platform/AudioFile/Ffmpeg/Ffmpeg.hpp", "Platform/AudioFile/Fake/Fake.hpp"],
    "QuillboxCore/Journal/Ledger.hpp": ["QuillboxCore/History/Record.hpp"],
    "Platform/AudioFile/AudioFile.cpp": ["QuillboxCore/History/Record.hpp", "Platform/AudioFile/Fake/Fake.hpp"],
    "FnRemapKit/Guard.cpp": ["QuillboxCore/History/Record.hpp", "QuillboxApp/Dictation/Pipeline.hpp"],
    "QuillboxApp/EngineHost/Host.cpp": ["QuillboxApp/Dictation/Pipeline.hpp", "support/TempDir.hpp"],
    "QuillboxApp/Hotkeys/Tap.cpp": ["FnRemapKit/Fake/FakeStore.hpp"],
    "app/Extra.cpp": ["Platform/AudioFile/Fake/Fake.hpp"],
    "guard/Tool.cpp": ["QuillboxCore/History/Record.hpp", "app/main.cpp"],
}

EXPECTED = [
    'FnRemapKit/Guard.cpp:1: "QuillboxCore/History/Record.hpp": '
    'FnRemapKit/ may not include QuillboxCore',
    'FnRemapKit/Guard.cpp:2: "QuillboxApp/Dictation/Pipeline.hpp": QuillboxApp is above FnRemapKit',
    'Platform/AudioFile/AudioFile.cpp:1: "QuillboxCore/History/Record.hpp": '
    'a platform layer stands on the support kits and the other layers only',
    'Platform/AudioFile/AudioFile.cpp:2: "Platform/AudioFile/Fake/Fake.hpp": a fake is for tests only',
    'QuillboxApp/EngineHost/Host.cpp:1: "QuillboxApp/Dictation/Pipeline.hpp": '
    'QuillboxApp/Dictation is above QuillboxApp/EngineHost',
    'QuillboxApp/EngineHost/Host.cpp:2: "support/TempDir.hpp": not a header of the shipped code',
    'QuillboxApp/Hotkeys/Tap.cpp:1: "FnRemapKit/Fake/FakeStore.hpp": a fake is for tests only',
    'QuillboxCore/Cleanup/Cleaner.hpp:1: "QuillboxCore/Speech/Engine.hpp": '
    'QuillboxCore/Speech is above QuillboxCore/Cleanup',
    'QuillboxCore/History/Reader.cpp:1: "Platform/AudioFile/Ffmpeg/Ffmpeg.hpp": '
    "only app/ chooses a backend: include the layer's interface",
    'QuillboxCore/History/Reader.cpp:2: "Platform/AudioFile/Fake/Fake.hpp": a fake is for tests only',
    'QuillboxCore/Journal/Ledger.hpp:1: "QuillboxCore/History/Record.hpp": '
    'QuillboxCore/Journal has no place in the order of scripts/check-includes',
    'Support/Log/Log.cpp:1: "QuillboxCore/History/Record.hpp": '
    'the support kits include nothing but themselves',
    'app/Extra.cpp:1: "Platform/AudioFile/Fake/Fake.hpp": a fake is for tests only',
    'guard/Tool.cpp:1: "QuillboxCore/History/Record.hpp": guard/ may not include QuillboxCore',
    'guard/Tool.cpp:2: "app/main.cpp": app/ is a program, not a library',
    "check-includes: 15 include(s) against the module order",
]


def write_tree(root, tree):
    for path, includes in tree.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as out:
            out.writelines('#include "%s"\n' % written for written in includes)


def check(root, known=KNOWN):
    return sorted(checker.check(root, known), key=lambda line: (line.startswith("check-includes:"), line))


class CheckIncludesTest(unittest.TestCase):
    def test_reports_each_include_against_the_order_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, TREE)
            self.assertEqual(check(root), EXPECTED)

    def test_a_known_exception_that_is_gone_is_reported(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {"QuillboxApp/EngineHost/Legacy.cpp": ["Support/Error.hpp"]})
            lines = check(root)
        self.assertEqual(lines, [
            'QuillboxApp/EngineHost/Legacy.cpp: "Platform/SpeechRuntime/Linux/Recogniser.hpp": '
            "listed in KNOWN of scripts/check-includes but no longer included: remove the entry",
            "check-includes: 1 include(s) against the module order"])

    def test_a_tree_along_the_order_passes_quietly(self):
        allowed = {path: includes for path, includes in TREE.items()
                   if not any(line.startswith(path + ":") for line in EXPECTED)}
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, allowed)
            self.assertEqual(check(root), [])


if __name__ == "__main__":
    unittest.main()
