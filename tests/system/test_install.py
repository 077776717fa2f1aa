"""An installed copy as a user gets it: `cmake --install` into a scratch
prefix, and the Debian package installed into a scratch root with dpkg;
each installed program is started and answers."""

import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import unittest

from lantana import Lantana, parse_answer

SOURCE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD = os.environ.get("LANTANA_BUILD_DIR", os.path.join(SOURCE, "build"))
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
INSTALLED_FILES = sorted(
    ["bin/lantanad", "share/lantana/site/index.html", "share/lantana/site/order.html",
     "share/applications/lantana.desktop", "share/man/man1/lantanad.1.gz", "lib/systemd/user/lantana.service",
     "share/doc/lantana/copyright", "share/doc/lantana/changelog.gz", "share/lintian/overrides/lantana"]
    + [f"share/icons/hicolor/{size}x{size}/apps/lantana.png" for size in ICON_SIZES])


# The class of the window on X11 (the window's test reads it there).
WINDOW_CLASS = "lantanad"


def files_under(root):
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, name), root) for name in names]
    return sorted(found)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def site_file(name):
    with open(os.path.join(SOURCE, "site", name), "rb") as f:
        return f.read()


def open_to_everyone(path):
    """Lets an ordinary user reach path through its parents."""
    while path != "/":
        os.chmod(path, os.stat(path).st_mode | 0o755)
        path = os.path.dirname(path)


class InstalledCopy:
    """A run of an installed executable as an ordinary user, with settings
    that name no site folder, so the installed default is served."""

    def __init__(self, exe, port):
        self.run = Lantana({"Port": str(port), "dns": "127.0.0.1"}, write=True)
        values = self.run.saved_settings()
        del values["DocDir"]
        with open(self.run.settings_file, "w") as f:
            f.write("[Data]\n" + "".join(f"{k}={v}\n" for k, v in values.items()))
        self.run.exe = exe
        self.run.run_as_nobody()

    def __enter__(self):
        return self.run

    def __exit__(self, *exc):
        self.run.cleanup()


class CmakeInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="lantana-prefix-")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_every_file_is_in_its_place(self):
        self.assertEqual(files_under(self.prefix), INSTALLED_FILES)
        self.assertTrue(os.access(os.path.join(self.prefix, "bin", "lantanad"), os.X_OK))
        for size in ICON_SIZES:
            with self.subTest(icon=size):
                self.assertEqual(png_size(f"{self.prefix}/share/icons/hicolor/{size}x{size}/apps/lantana.png"),
                                 (size, size))
        result = subprocess.run(["desktop-file-validate", f"{self.prefix}/share/applications/lantana.desktop"],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout), (0, ""))
        with open(f"{self.prefix}/share/applications/lantana.desktop") as f:
            entry = f.read().splitlines()
        self.assertIn("Exec=lantanad", entry)
        self.assertIn("Icon=lantana", entry)
        self.assertIn(f"StartupWMClass={WINDOW_CLASS}", entry)
        page = subprocess.run(["man", "-l", "-P", "cat", f"{self.prefix}/share/man/man1/lantanad.1.gz"],
                              capture_output=True, text=True, env={**os.environ, "MANWIDTH": "80"})
        self.assertEqual(page.returncode, 0, page.stderr)
        self.assertIn("--headless", page.stdout)
        self.assertIn("setcap cap_net_bind_service=+ep", page.stdout)

    def test_the_manual_and_the_readme_name_every_setting_and_variable(self):
        with open(os.path.join(SOURCE, "app", "Startup.cpp")) as f:
            keys = re.findall(r'Read(?:String|Integer)\(SettingsSection, "(\w+)"', f.read())
        with open(os.path.join(SOURCE, "app", "SettingKeys.cpp")) as f:
            keys += re.findall(r'^    \{"(\w+)",', f.read(), re.M)
        self.assertEqual(keys[:3], ["DocDir", "DefaultDoc", "Port"])
        self.assertGreater(len(keys), 11 + 20)
        variables = set()
        for folder in ("app", "platform", "server", "mail", "outbox", "feedback", "tracking", "acme"):
            for place, _, names in os.walk(os.path.join(SOURCE, folder)):
                for name in names:
                    if name.endswith(".cpp"):
                        with open(os.path.join(place, name)) as f:
                            variables.update(re.findall(r'getenv\("(\w+)"\)', f.read()))
        self.assertIn("LANTANA_RETRY_SECONDS", variables)
        page = subprocess.run(["man", "-l", "-P", "cat", f"{self.prefix}/share/man/man1/lantanad.1.gz"],
                              capture_output=True, text=True, env={**os.environ, "MANWIDTH": "200"}).stdout

        def section(name):
            return re.search(rf"^{name}\n(.*?)^\S", page, re.M | re.S).group(1)

        settings, environment = section("SETTINGS"), section("ENVIRONMENT")
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme_keys = " ".join(line.split("|")[1] for line in f if line.startswith("| ") and line.count("|") == 4)
        for key in keys:
            with self.subTest(key=key):
                self.assertRegex(settings, rf"(^|\s){key}\b")
                self.assertRegex(readme_keys, rf"\b{key}\b")
        for variable in variables:
            with self.subTest(variable=variable):
                self.assertRegex(environment, rf"\b{variable}\b")

    def test_the_user_unit_runs_the_installed_program_headless_and_verifies(self):
        unit = f"{self.prefix}/lib/systemd/user/lantana.service"
        with open(unit) as f:
            self.assertIn(f"ExecStart={self.prefix}/bin/lantanad --headless", f.read().splitlines())
        result = subprocess.run(["systemd-analyze", "verify", unit], capture_output=True, text=True,
                                env={**os.environ, "MANPATH": f"{self.prefix}/share/man"})
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_the_installed_copy_serves_the_installed_site_and_keeps_records_in_the_data_folder(self):
        open_to_everyone(self.prefix)
        with InstalledCopy(f"{self.prefix}/bin/lantanad", 8080) as run:
            run.args = ["--headless"]
            run.start(timeout=60)
            records = f"{run.root}/.local/share/lantana/records/"
            self.assertIn(f"Submissions are stored in {records}", run.lines)
            head, body = parse_answer(run.get("/"))
            self.assertEqual((head[0], body), ("HTTP/1.0 200 OK", site_file("index.html")))
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            self.assertIn(f"DocDir={self.prefix}/share/lantana/site/", run.read_settings())


class DebianPackage(unittest.TestCase):
    """Made by CPack from a release build of its own, as a user would make it."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lantana-deb-")
        build = os.path.join(cls.work, "build")
        steps = [
            ["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DLANTANA_TESTS=OFF",
             f"-DLANTANA_DIST_DIR={build}/dist"],
            ["cmake", "--build", build, "-j", "4"],
            ["cpack", "-G", "DEB", "-B", cls.work, "--config", f"{build}/CPackConfig.cmake"],
        ]
        for step in steps:
            subprocess.run(step, check=True, capture_output=True)
        cls.deb = os.path.join(cls.work, "lantana_1.0_amd64.deb")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_the_package_holds_the_installed_files_and_names_its_libraries(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True, check=True).stdout
        files = sorted(line.split()[-1][len("./usr/"):] for line in listing.splitlines() if not line.startswith("d"))
        self.assertEqual(files, INSTALLED_FILES)
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        for library in ["libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "libcurl4",
                        "libsodium23", "libqrencode4", "libssl3", "libc6", "libstdc++6", "ca-certificates", "media-types"]:
            self.assertIn(library, depends)
        self.assertEqual([d for d in depends if "asan" in d or "ubsan" in d], [])
        self.assertEqual((self.field("Package"), self.field("Version")), ("lantana", "1.0"))
        # This machine has every dependency: dpkg would install it here.
        result = subprocess.run(["dpkg", "--dry-run", "-i", self.deb], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_lintian_finds_no_error_and_no_warning(self):
        result = subprocess.run(["lintian", "--display-info", "--show-overrides", self.deb],
                                capture_output=True, text=True)
        lines = result.stdout.splitlines()
        self.assertEqual([line for line in lines if line[:2] in ("E:", "W:")], [], result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # What a release build once left: unhardened calls and bindings, the compiler's notes.
        self.assertEqual([line for line in lines if "hardening" in line or "unneeded-section" in line], [])
        # Only the sample pages are GB2312, and their override is the one taken.
        self.assertEqual(sorted(line for line in lines if line.startswith("O:")),
                         [f"O: lantana: national-encoding [usr/share/lantana/site/{page}]"
                          for page in ("index.html", "order.html")])

    def test_the_installed_copy_is_the_hardened_stripped_release(self):
        listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", self.deb], capture_output=True, check=True).stdout
        root = os.path.join(self.work, "unpacked")
        os.makedirs(root)
        subprocess.run(["tar", "-x", "-C", root], input=listing, check=True)
        exe = os.path.join(root, "usr/bin/lantanad")
        dynamic = subprocess.run(["readelf", "-dW", exe], capture_output=True, text=True, check=True).stdout
        self.assertRegex(dynamic, r"FLAGS_1\)\s+Flags: NOW PIE")
        headers = subprocess.run(["readelf", "-lSW", exe], capture_output=True, text=True, check=True).stdout
        self.assertIn("GNU_RELRO", headers)
        for section in (".comment", ".symtab", ".debug_info"):
            self.assertNotRegex(headers, rf"\s{re.escape(section)}\s")
        imported = subprocess.run(["nm", "-D", exe], capture_output=True, text=True, check=True).stdout
        self.assertIn("__snprintf_chk", imported)
        changelog = subprocess.run(["zcat", os.path.join(root, "usr/share/doc/lantana/changelog.gz")],
                                   capture_output=True, text=True, check=True).stdout
        self.assertTrue(changelog.startswith(f"lantana ({self.field('Version')}) "), changelog)

    def test_installed_with_dpkg_into_a_scratch_root_the_program_starts_and_answers(self):
        root = os.path.join(self.work, "root")
        for folder in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
            os.makedirs(os.path.join(root, folder))
        for name in ("status", "available"):
            open(os.path.join(root, "var/lib/dpkg", name), "w").close()
        # The scratch root holds this package alone; its libraries are the machine's.
        result = subprocess.run(["dpkg", f"--root={root}", "--force-depends", "-i", self.deb],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        status = subprocess.run(["dpkg-query", f"--root={root}", "-W", "-f=${Status}", "lantana"],
                                capture_output=True, text=True, check=True).stdout
        self.assertEqual(status, "install ok installed")
        open_to_everyone(root)
        with InstalledCopy(f"{root}/usr/bin/lantanad", 8282) as run:
            run.start(timeout=60)
            head, body = parse_answer(run.get("/order.html"))
            self.assertEqual((head[0], body), ("HTTP/1.0 200 OK", site_file("order.html")))
            self.assertEqual(run.stop(signal.SIGTERM), 0)


if __name__ == "__main__":
    unittest.main()
