# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Tests of what tools/install-deps decides before it asks apt to act: what
each purpose needs on each Debian release, what of it a machine lacks and
the architectures to add, which versions of --exact it names, leaves out or
refuses, what it reads of apt's and dpkg's words, what a removal takes of
what it brought, and that the release's check of what it needs reads the
same purposes. tools/install-deps itself is run in fresh roots by
.ci/check-install-deps."""

from __future__ import annotations

import unittest
import unittest.mock

from .. import install_deps, release, targets
from ..commands import Failure
from ..install_deps import Plan, UnknownPurpose


class Purposes(unittest.TestCase):
    """What a purpose needs: its own packages, those of the purposes it
    builds on, a target's own beside its purpose's, and on Debian 12 none of
    what it lacks."""

    def test_what_each_purpose_needs(self) -> None:
        cases = {
            # case: (purpose, Debian release, all of these, none of these)
            "program, python3 first": ("program", "trixie", ["python3", "cmake", "ninja-build", "g++"], ["valgrind"]),
            "test builds on program": ("test", "trixie", ["cmake", "libgtest-dev", "valgrind"], ["clang"]),
            "a target: its purpose's and its own, not the others'":
                ("linux-static-armv5", "trixie", ["cmake", "qemu-user", "g++-arm-linux-gnueabi", "musl-dev:armel"],
                 ["g++-aarch64-linux-gnu", "wine"]),
            "one target's release: what writes its packages alone":
                ("release-windows-x86", "trixie", ["dpkg-dev", "python3-pefile", "zip", "wixl", "wine32:i386"],
                 ["rpm", "qemu-user", "python3-cyclonedx-lib"]),
            "the release, its architectures and the SBOM's library":
                ("release", "trixie", ["rpm", "wixl", "arch:i386", "python3-cyclonedx-lib"], []),
            "the release on Debian 12, which lacks CycloneDX's library":
                ("release", "bookworm", ["rpm", "wixl"], ["python3-cyclonedx-lib"]),
            "the package checks on Debian 12, which lacks Debian 13's lint":
                ("package-checks", "bookworm", ["piuparts", "rpm"], ["pylint", "python3-jsonschema"]),
            "the package checks on Debian 13": ("package-checks", "trixie", ["pylint", "python3-jsonschema"], []),
        }
        for case, (purpose, codename, present, absent) in cases.items():
            with self.subTest(case):
                found = install_deps.needs(purpose, codename)
                self.assertEqual(found[0], "python3")
                self.assertEqual(len(found), len(set(found)), found)
                self.assertEqual([package for package in present if package not in found], [])
                self.assertEqual([package for package in absent if package in found], [])
        self.assertEqual(install_deps.needs("program", "trixie"), ["python3", "cmake", "ninja-build", "g++"])

    def test_a_word_that_is_no_purpose(self) -> None:
        for word in ("bogus", "verify", "release-bogus", "release-release", "linux-bogus", "windows-"):
            with self.subTest(word), self.assertRaises(UnknownPurpose):
                install_deps.needs(word, "trixie")

    def test_every_target_is_one_to_make_again(self) -> None:
        # As a check of a download of some of the release's files asks.
        for target in targets.targets():
            with self.subTest(target.preset):
                self.assertIn("dpkg-dev", install_deps.needs(f"release-{target.preset}", "trixie"))


class Lacking(unittest.TestCase):
    """What of the purposes' packages a machine lacks, each once, and the
    architectures of theirs that dpkg knows not yet."""

    def test_what_a_machine_lacks(self) -> None:
        cases = {
            # case: (what each purpose needs, installed, foreign architectures, python3 installed first,
            #        what is then lacking)
            "what is installed is not installed again":
                ({"program": ["python3", "cmake", "g++"]}, {"python3", "cmake"}, [], False,
                 Plan({"program": ["g++"]}, ["g++"], [])),
            "all installed": ({"program": ["python3", "cmake"]}, {"python3", "cmake"}, [], False,
                              Plan({"program": []}, [], [])),
            "python3 installed first this run is the purpose's":
                ({"program": ["python3", "cmake"]}, {"python3", "cmake"}, [], True,
                 Plan({"program": ["python3"]}, ["python3"], [])),
            "a package two purposes need, lacking for each, once in all":
                ({"test": ["python3", "cmake"], "linux": ["python3", "cmake", "qemu-user"]}, {"python3"}, [], False,
                 Plan({"test": ["cmake"], "linux": ["cmake", "qemu-user"]}, ["cmake", "qemu-user"], [])),
            "an architecture asked for, and one of a package's, each once":
                ({"release": ["python3", "arch:i386", "musl-dev:armel", "wine32:i386", "arch:amd64"]}, {"python3"},
                 [], False, Plan({"release": ["musl-dev:armel", "wine32:i386"]}, ["musl-dev:armel", "wine32:i386"],
                                 ["i386", "armel"])),
            "an architecture that dpkg knows, installed or not":
                ({"linux": ["python3", "musl-dev:armel", "arch:i386"]}, {"python3", "musl-dev:armel"}, ["i386"],
                 False, Plan({"linux": []}, [], ["armel"])),
        }
        for case, (wanted, installed, foreign, bootstrapped, expected) in cases.items():
            with self.subTest(case):
                self.assertEqual(install_deps.plan(wanted, installed, "amd64", foreign, bootstrapped), expected)


class Exact(unittest.TestCase):
    """The versions of --exact: of one package of one architecture, and of
    a package that is installed or that the purposes bring, left out where
    only those of --made-by bring it, refused otherwise."""

    def test_what_is_a_version_of_one_package(self) -> None:
        cases = {
            # word: whether it is one
            "libc6=2.41-12": True,
            "libc6:i386=2.41-12": True,
            "g++-14=14.2.0-19": True,
            "libc6=1:2.41~rc1+b2": True,
            "libc6:any=2.41-12": False,
            "libc6:all=2.41-12": False,
            "libc6:native=2.41-12": False,
            "libc6:linux-any=2.41-12": False,
            "libc6=": False,
            "=2.41-12": False,
            "--option=1": False,
            "Libc6=2.41-12": False,
            "libc6=2.41-12\n": False,
            "libc6=2.41-12\nsl=5.02-1": False,
            "hello=1;touch": False,
        }
        for word, valid in cases.items():
            with self.subTest(word):
                self.assertEqual(install_deps.valid_pin(word), valid)

    def test_which_versions_go_to_apt(self) -> None:
        cases = {
            # case: (versions, installed or brought, what --made-by brings, named to apt, refused)
            "installed, or brought by the purposes": (["hello=1", "cmake=3"], {"hello", "cmake"}, set(),
                                                      ["hello=1", "cmake=3"], []),
            "of this machine's architecture, named so": (["hello:amd64=1"], {"hello"}, set(), ["hello:amd64=1"], []),
            "of another architecture, installed": (["libc6:i386=2"], {"libc6:i386"}, set(), ["libc6:i386=2"], []),
            "of another architecture than the one installed": (["libc6:i386=2"], {"libc6"}, set(), [],
                                                                ["libc6:i386"]),
            "brought by --made-by alone: left out": (["musl-dev:i386=1", "hello=1"], {"hello"}, {"musl-dev:i386"},
                                                     ["hello=1"], []),
            "of this machine's architecture, brought by --made-by alone": (["musl-dev:amd64=1"], set(), {"musl-dev"},
                                                                         [], []),
            "brought by none: refused": (["sl=5", "hello=1"], {"hello"}, {"musl-dev"}, ["hello=1"], ["sl"]),
        }
        for case, (pins, have, made, mine, beyond) in cases.items():
            with self.subTest(case):
                self.assertEqual(install_deps.split_pins(pins, "amd64", have, made), (mine, beyond))


class AptsWords(unittest.TestCase):
    """What install-deps reads of apt's simulations and records."""

    def test_what_a_simulation_acts_on(self) -> None:
        simulation = ("NOTE: This is only a simulation!\n"
                      "Remv conflicts-with-ninja [1.0]\n"
                      "Inst ninja-build (1.12.1-1 Debian:13/stable [amd64])\n"
                      "Inst libc6:i386 (2.41-12 Debian:13/stable [i386])\n"
                      "Purg hello [2.10-5]\n"
                      "Conf ninja-build (1.12.1-1 Debian:13/stable [amd64])\n")
        for actions, found in ((("Inst",), ["libc6:i386", "ninja-build"]), (("Remv",), ["conflicts-with-ninja"]),
                               (("Remv", "Purg"), ["conflicts-with-ninja", "hello"])):
            with self.subTest(actions):
                self.assertEqual(install_deps.acted_on(simulation, *actions), found)

    def test_the_forms_that_name_a_record(self) -> None:
        records = ("Package: hello\nVersion: 2.10-5\nArchitecture: amd64\nDescription: says hello\n"
                   " Package: not-a-field\n\n"
                   "Package: libc6\nArchitecture: i386\nVersion: 2.41-12\n\n"
                   "Package: tzdata\nVersion: 2025b-4\nArchitecture: all\n\n")
        self.assertEqual(install_deps.record_forms(records, "amd64"),
                         {"hello", "hello=2.10-5", "hello:amd64", "hello:amd64=2.10-5",
                          "libc6:i386", "libc6:i386=2.41-12",
                          "tzdata", "tzdata=2025b-4", "tzdata:all", "tzdata:all=2025b-4"})

    def test_what_a_removal_takes_that_apt_left(self) -> None:
        brought = ["adduser", "gcc-14", "libc6:i386", "ninja-build", "passwd"]
        self.assertEqual(install_deps.leftovers(brought, installed={"adduser", "gcc-14", "libc6:i386", "ninja-build"},
                                                automatic={"adduser", "gcc-14", "libc6:i386"}, needed={"gcc-14"}),
                         ["adduser"])


class ReleaseRequirements(unittest.TestCase):
    """The release's check of what it needs asks for what install-deps
    installs to make the targets chosen, and names those purposes."""

    def test_it_asks_for_what_the_purposes_of_the_targets_bring(self) -> None:
        windows = targets.target("windows-x86")
        cases = {
            # case: (targets chosen, named, not named, the purposes it names)
            "a Windows target": ((windows,), ["wixl", "cmake", "sh"], ["rpmbuild"], "release-windows-x86"),
            "every target": (targets.targets(), ["wixl", "rpmbuild", "bsdtar", "cmake"], [], "release"),
        }
        for case, (chosen, named, unnamed, purposes) in cases.items():
            with self.subTest(case), unittest.mock.patch("shutil.which", return_value=None), \
                    self.assertRaises(Failure) as raised:
                release.check_requirements(tuple(chosen))
            said = str(raised.exception)
            self.assertEqual([command for command in named if f"{command} (Debian's" not in said], [])
            self.assertEqual([command for command in unnamed if f"{command} (Debian's" in said], [])
            self.assertIn(f"`sudo tools/install-deps {purposes}` installs it all", said)
