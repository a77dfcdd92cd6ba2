"""The layer check (scripts/check-layers.sh, with the real scripts/layers.txt) and the format check
(scripts/check-format.sh, with the real .clang-format) run on small trees of their own: a git work
tree holding the scripts and a few sources of each layer, into which each case plants one file. The
links' check (cmake/TyvoLayers.cmake) configures a small project of stand-in libraries there.
Python 3 standard library, git, CMake and clang-format only."""

import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COPIED = ["scripts/check-layers.sh", "scripts/check-format.sh", "scripts/source-files.sh", "scripts/layers.txt",
          "cmake/TyvoLayers.cmake", ".clang-format", ".gitignore"]

# A tree that passes both checks: every layer including what it may.
BASE = {
    "platform/Clock.h": "#pragma once\n\n#include <cstdint>\n",
    "platform/x11/X11QueuedEvents.cpp": "#include <juce_gui_basics/juce_gui_basics.h>\n\n#include \"platform/Clock.h\"\n",
    "device/Ids.h": "#pragma once\n\n#include \"platform/Clock.h\"\n",
    "sim/Unit.cpp": "#include <vector>\n\n#include <juce_core/juce_core.h>\n\n#include \"Unit.h\"\n#include \"platform/Clock.h\"\n",
    "sim/Unit.h": "#pragma once\n",
    "lookandfeel/Look.h": "#pragma once\n\n#include <juce_gui_basics/juce_gui_basics.h>\n",
    "app/Main.cpp": "#include \"device/Ids.h\"\n#include \"lookandfeel/Look.h\"\n#include <platform/Clock.h>\n",
    "installer/Install.cpp": "#include \"platform/Clock.h\"\n",
    "tests/support/Fake.h": "#pragma once\n\n#include \"sim/Unit.h\"\n#include \"app/../device/Ids.h\"\n",
}


class CheckTree:
    def __init__(self):
        self.folder = tempfile.TemporaryDirectory(prefix="tyvo-checks-")
        self.root = self.folder.name
        for name in COPIED:
            os.makedirs(os.path.dirname(os.path.join(self.root, name)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE_DIR, name), os.path.join(self.root, name))
        for name, text in BASE.items():
            self.write(name, text)
        subprocess.run(["git", "init", "-q", self.root], check=True)
        subprocess.run(["git", "-C", self.root, "add", "."], check=True)

    def write(self, name, text):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)

    def run(self, script):
        result = subprocess.run(["bash", os.path.join(self.root, "scripts", script)], capture_output=True, text=True,
                                timeout=60)
        return result.returncode, result.stdout + result.stderr

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.folder.cleanup()


class LayerCheckTest(unittest.TestCase):
    def test_includes_against_the_layers_fail_in_any_form(self):
        # (file planted, its text, the text the report must hold; None: the check passes)
        cases = [
            (None, None, None),
            ("sim/Planted.cpp", "#include <device/Ids.h>\n", "sim/ may not include device/"),
            ("sim/Planted.cpp", "#include \"device/Ids.h\"\n", "sim/ may not include device/"),
            ("sim/Planted.cpp", "  #  include   <device/Ids.h>  // spaced\n", "sim/ may not include device/"),
            ("sim/deeper/Planted.hpp", "#include \"../../device/Ids.h\"\n", "sim/ may not include device/ (device/Ids.h)"),
            ("sim/Planted.ipp", "#include <sim/../device/Ids.h>\n", "sim/ may not include device/"),
            ("device/Planted.h", "#include \"sim/Unit.h\"\n", "device/ may not include sim/"),
            ("platform/Planted.cpp", "#include \"device/Ids.h\"\n", "platform/ may not include device/"),
            ("lookandfeel/Planted.cpp", "#include <app/Main.h>\n", "lookandfeel/ may not include app/"),
            ("installer/Planted.cc", "#include \"app/Main.h\"\n", "installer/ may not include app/"),
            ("device/Planted.cpp", "#include <juce_gui_basics/juce_gui_basics.h>\n", "built without the window modules"),
            ("sim/Planted.h", "#include <juce_graphics/juce_graphics.h>\n", "built without the window modules"),
            ("extra/Planted.cpp", "int planted;\n", "extra/ holds sources but has no layer line"),
            ("Planted.cpp", "int planted;\n", "Planted.cpp: a source outside every folder"),
            # A build folder is no source folder, and its files no sources.
            ("build-x/Planted.cpp", "#include <device/Ids.h>\n", None),
            ("app/Planted.cpp", "#include <sim/Unit.h>\n", "app/ may not include sim/"),
            ("tests/Planted.cpp", "#include <sim/Unit.h>\n#include \"app/Main.h\"\n", None),
            ("device/Planted.cpp", "#include \"Ids.h\"\n#include <vector>\n#include <juce_core/juce_core.h>\n", None),
        ]
        for planted, text, expected in cases:
            with self.subTest(planted=planted, text=text):
                with CheckTree() as tree:
                    if planted is not None:
                        tree.write(planted, text)
                    status, output = tree.run("check-layers.sh")
                    if expected is None:
                        self.assertEqual(status, 0, output)
                        self.assertIn("every include follows the layers", output)
                    else:
                        self.assertNotEqual(status, 0, output)
                        self.assertIn(expected, output)


# Stand-ins for the real libraries, linked as CMakeLists.txt links them: tyvo_juce compiles the window
# modules' sources and so declares them available; the x11 events library is built from the windowed
# sources that scripts/layers.txt names.
LINKS = """cmake_minimum_required(VERSION 3.22)
project(LinkCheck NONE)
include(cmake/TyvoLayers.cmake)
add_library(tyvo_juce INTERFACE)
target_compile_definitions(tyvo_juce INTERFACE JUCE_MODULE_AVAILABLE_juce_gui_basics=1)
add_library(juce_gui_basics INTERFACE)
add_library(juce::juce_gui_basics ALIAS juce_gui_basics)
add_library(tyvo_platform INTERFACE)
tyvo_windowed_sources(windowed platform)
add_library(tyvo_platform_x11_events INTERFACE ${windowed})
target_link_libraries(tyvo_platform_x11_events INTERFACE tyvo_platform tyvo_juce)
add_library(tyvo_device INTERFACE)
target_link_libraries(tyvo_device INTERFACE tyvo_platform)
add_library(tyvo_app INTERFACE)
target_link_libraries(tyvo_app INTERFACE tyvo_device tyvo_platform_x11_events tyvo_juce)
%s
tyvo_check_layer_links()
"""


@unittest.skipUnless(shutil.which("cmake"), "no cmake")
class LinkCheckTest(unittest.TestCase):
    def test_links_against_the_layers_stop_the_configure_step(self):
        # (CMake lines planted, the text the error must hold; None: the configure step passes)
        cases = [
            ("", None),
            ("target_link_libraries(tyvo_device INTERFACE tyvo_juce)", "tyvo_device (device/) links the window modules"),
            ("target_link_libraries(tyvo_device INTERFACE juce::juce_gui_basics)",
             "tyvo_device (device/) links the window modules (juce::juce_gui_basics)"),
            ("add_library(tyvo_sim INTERFACE)\ntarget_link_libraries(tyvo_sim INTERFACE tyvo_platform_x11_events)",
             "tyvo_sim (sim/) links the window modules (tyvo_juce)"),
            ("add_library(tyvo_platform_more INTERFACE platform/Clock.h)\n"
             "target_link_libraries(tyvo_platform_more INTERFACE tyvo_juce)",
             "tyvo_platform_more (platform/) links the window modules"),
            ("target_link_libraries(tyvo_platform INTERFACE tyvo_device)", "tyvo_platform (platform/) links tyvo_device"),
        ]
        for planted, expected in cases:
            with self.subTest(planted=planted):
                with CheckTree() as tree:
                    tree.write("CMakeLists.txt", LINKS % planted)
                    result = subprocess.run(["cmake", "-S", tree.root, "-B", os.path.join(tree.root, "build")],
                                            capture_output=True, text=True, timeout=60)
                    output = " ".join((result.stdout + result.stderr).split())
                    if expected is None:
                        self.assertEqual(result.returncode, 0, output)
                    else:
                        self.assertNotEqual(result.returncode, 0, output)
                        self.assertIn(expected, output)

    def test_the_windowed_sources_are_declared_once(self):
        # Without its windowed line, the x11 events library links the window modules against its layer.
        with CheckTree() as tree:
            with open(os.path.join(tree.root, "scripts", "layers.txt"), encoding="utf-8") as f:
                declaration = f.read()
            tree.write("scripts/layers.txt", "".join(line for line in declaration.splitlines(True)
                                                     if not line.startswith("windowed ")))
            tree.write("CMakeLists.txt", LINKS % "")
            result = subprocess.run(["cmake", "-S", tree.root, "-B", os.path.join(tree.root, "build")],
                                    capture_output=True, text=True, timeout=60)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("tyvo_platform_x11_events (platform/) links the window modules",
                          " ".join(result.stderr.split()))


class ListingTest(unittest.TestCase):
    def test_both_checks_fail_when_the_sources_cannot_be_listed(self):
        for script in ("check-layers.sh", "check-format.sh"):
            with self.subTest(script=script):
                with CheckTree() as tree:
                    shutil.rmtree(os.path.join(tree.root, ".git"))
                    status, output = tree.run(script)
                    self.assertNotEqual(status, 0, output)


@unittest.skipUnless(shutil.which("clang-format-14") or shutil.which("clang-format"), "no clang-format")
class FormatCheckTest(unittest.TestCase):
    def test_a_misformatted_source_fails_where_it_counts(self):
        formatted = "int add (int a, int b)\n{\n    return a + b;\n}\n"
        misformatted = "int add(int a,int b){return a+b;}\n"
        # (file planted, its text, whether the check passes)
        cases = [
            ("device/Add.cpp", formatted, True),
            ("device/Add.cpp", misformatted, False),
            ("device/Add.hpp", misformatted, False),
            ("newfolder/Add.c", misformatted, False),
            ("build/Add.cpp", misformatted, True),
            ("device/Add.txt", misformatted, True),
        ]
        for planted, text, passes in cases:
            with self.subTest(planted=planted, text=text):
                with CheckTree() as tree:
                    tree.write(planted, text)
                    status, output = tree.run("check-format.sh")
                    self.assertEqual(status == 0, passes, output)
                    if not passes:
                        self.assertIn(planted, output)


if __name__ == "__main__":
    unittest.main()
