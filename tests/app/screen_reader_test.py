#!/usr/bin/python3
"""The real client under Xvfb as a screen reader meets it on the desktop's accessibility bus
(AT-SPI), driven by the keyboard alone, in each of the three languages:

- every control of the login window, of the eight toolbar panels and of the balance message
  that can take the focus has a name;
- keys alone sign in, dial 88880001, hang up, answer an incoming call, open the balance and
  close it;
- the sign-in result and the call states arrive on the bus as name changes of the status line.

    screen_reader_test.py BIN_DIR SIP_LINE

Exits 77 (skipped) when Xvfb, xdotool, the accessibility bus or its Python binding is missing.
"""
import configparser
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
LANGUAGES = ["简体中文", "繁體中文", "English"]
ACCOUNT, PASSWORD, NUMBER = "80000001", "123456", "88880001"
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


class Failure(Exception):
    pass


class Session:
    """Xvfb, a private session bus with its accessibility bus, the local platform and SIP
    line; everything started here is stopped by close()."""

    def __init__(self, bin_dir, sip_line):
        self.bin_dir, self.sip_line = bin_dir, sip_line
        self.work = tempfile.mkdtemp(prefix="talvoro-a11y.")
        self.processes = []
        self.line = None
        self.x_server = None

    def start(self, command, **kwargs):
        process = subprocess.Popen(command, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        if self.line:
            subprocess.run([self.sip_line, "stop", "-d", f"{self.work}/sip"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.work, ignore_errors=True)

    def first_line(self, command, pattern, seconds=10, **kwargs):
        """Starts `command` and returns the first line of its output holding `pattern`."""
        process = self.start(command, stdout=subprocess.PIPE, text=True, **kwargs)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            line = process.stdout.readline()
            if pattern in line:
                return line.strip()
            if not line and process.poll() is not None:
                break
        raise Failure(f"{command[0]} did not start")

    def display(self):
        # Xvfb chooses a free display itself and writes its number once it accepts clients, so
        # tests starting servers at the same moment never pick the same one. Without -noreset it
        # starts itself over whenever its last client leaves (keymap compiled anew, the root
        # window's properties gone), and a client arriving then could find no server.
        server = self.start(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten",
                             "tcp", "-noreset"], stdout=subprocess.PIPE,
                            stderr=open(f"{self.work}/xvfb.log", "w"), text=True)
        number = server.stdout.readline().strip()
        if not number.isdigit():
            skip("Xvfb did not start")
        os.environ["DISPLAY"] = f":{number}"
        self.x_server = server

    def accessibility_bus(self):
        # The bus starts the accessibility bus's launcher on the first question for it; what
        # the launcher starts stays in the bus's process group and ends with it.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.first_line(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"], "unix:",
            stderr=subprocess.DEVNULL)
        for _ in range(50):
            probe = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                 "org.a11y.Bus.GetAddress"], capture_output=True, text=True)
            if probe.returncode == 0:
                return
            time.sleep(0.1)
        skip("the accessibility bus did not start")

    def servers(self):
        # The line's first address is its plain UDP one.
        self.line = subprocess.run([self.sip_line, "start", "-d", f"{self.work}/sip", "-w", PASSWORD],
                                   capture_output=True, text=True, check=True).stdout.split()[0]
        # Over HTTPS, with a certificate of its own whose authority lands in tls/ beside the
        # database.
        address = self.first_line([f"{self.bin_dir}/talvoro-platformd", "--port", "0", "--sip",
                                   self.line, "--tls-self-signed", f"{self.work}/platform.db"],
                                  "https://")
        self.platform_url = address[address.index("https://"):].split()[0]

    def client(self, language):
        home = f"{self.work}/home-{LANGUAGES.index(language)}"
        os.makedirs(f"{home}/config/Talvoro")
        os.makedirs(f"{home}/run", mode=0o700)
        with open(f"{home}/config/Talvoro/settings.conf", "w", encoding="utf-8") as settings:
            settings.write(f"language={language}\nautoupgrade=0\n")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config",
                   XDG_DATA_HOME=f"{home}/data", XDG_RUNTIME_DIR=f"{home}/run",
                   TALVORO_PLATFORM_URL=self.platform_url,
                   TALVORO_PLATFORM_CA_FILE=f"{self.work}/tls/ca.pem",
                   TALVORO_UPDATE_URL="http://127.0.0.1:9",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        log = open(f"{self.work}/client-{LANGUAGES.index(language)}.log", "w")
        return self.start([f"{self.bin_dir}/talvoro"], env=env, stdout=log, stderr=log)


class Reader:
    """What a screen reader hears of the client: its tree, the focus, the name changes."""

    def __init__(self, pyatspi, client):
        self.pyatspi, self.client, self.pid = pyatspi, client, client.pid
        self.focused = None
        self.names = []
        registry = pyatspi.Registry
        registry.registerEventListener(self.on_focus, "object:state-changed:focused")
        registry.registerEventListener(self.on_name, "object:property-change:accessible-name")

    def close(self):
        self.pyatspi.Registry.deregisterEventListener(self.on_focus, "object:state-changed:focused")
        self.pyatspi.Registry.deregisterEventListener(self.on_name,
                                                      "object:property-change:accessible-name")

    def ours(self, source):
        try:
            return source.get_process_id() == self.pid
        except Exception:
            return False

    def on_focus(self, event):
        if event.detail1 and self.ours(event.source):
            self.focused = event.source

    def on_name(self, event):
        if self.ours(event.source) and event.source.getRole() == self.pyatspi.ROLE_LABEL:
            self.names.append(event.source.name)

    def pump(self, seconds):
        from gi.repository import GLib
        deadline = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while time.monotonic() < deadline:
            while context.pending():
                context.iteration(False)
            time.sleep(0.02)

    def wait(self, condition, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.pump(0.1)
            if self.client.poll() is not None:
                raise Failure(f"the client ended (status {self.client.returncode}) before {what}")
            if condition():
                return
        raise Failure(f"waited in vain for {what}")

    def application(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and self.ours(app):
                return app
        return None

    def windows(self):
        """The client's windows on screen."""
        app = self.application()
        if app is None:
            return []
        state = self.pyatspi.STATE_SHOWING
        return [w for w in app if w is not None and w.getState().contains(state)]

    def largest_window(self):
        def area(window):
            box = window.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
            return box.width * box.height
        return max(self.windows(), key=area)

    def alert(self):
        """The message box on screen, if one is."""
        for window in self.windows():
            if window.getRole() == self.pyatspi.ROLE_ALERT:
                return window
        return None

    def unnamed(self, root):
        """The controls under `root` on screen that can take the focus but have no name."""
        p = self.pyatspi
        missing = []

        def walk(node, depth):
            if node is None or depth > 40:
                return
            states = node.getState()
            if not states.contains(p.STATE_SHOWING):
                return
            # The text field of an editable box is heard by the box's name; a page control
            # (a filler) hands its focus to its page tabs, which are named.
            in_box = node.getRole() == p.ROLE_TEXT and node.parent.getRole() == p.ROLE_COMBO_BOX
            if states.contains(p.STATE_FOCUSABLE) and node.getRole() not in (
                    p.ROLE_PAGE_TAB_LIST, p.ROLE_SCROLL_BAR, p.ROLE_FILLER) and not in_box \
                    and not node.name.strip():
                missing.append(f"{node.getRoleName()} in {node.parent.name or node.parent.getRoleName()}")
            for child in node:
                walk(child, depth + 1)

        walk(root, 0)
        return missing

    def heard(self, text, seconds=20):
        self.wait(lambda: any(name.startswith(text) for name in self.names), seconds,
                  f"the status line to announce {text!r}; heard {self.names}")


def give_focus(pid):
    """Gives the keyboard to the client's largest window, as a window manager would."""
    def area(window):
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                               capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in shape.split())
        return int(values.get("WIDTH", 0)) * int(values.get("HEIGHT", 0))
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           capture_output=True, text=True).stdout.split()
    if found:
        subprocess.run(["xdotool", "windowfocus", "--sync", max(found, key=area)], check=False)


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)


def typed(text):
    subprocess.run(["xdotool", "type", "--delay", "60", text], check=True)


def texts(bin_dir, language):
    ini = configparser.RawConfigParser(strict=False, interpolation=None)
    ini.optionxform = str.lower
    ini.read(f"{bin_dir}/lang/{language}/{language}.ini", encoding="utf-8")
    return lambda section, name: ini.get(section, name.lower())


def tab_to(reader, name, attempts=80):
    """Presses Tab until the control named `name` has the focus."""
    for _ in range(attempts):
        if reader.focused is not None and reader.focused.name == name:
            return
        key("Tab")
        reader.pump(0.15)
    raise Failure(f"Tab never reached {name!r}")


def session_in(session, reader_class, pyatspi, language, incoming):
    text = texts(session.bin_dir, language)
    client = session.client(language)
    reader = reader_class(pyatspi, client)
    problems = []
    try:
        reader.wait(lambda: reader.windows(), 30, "the login window")
        login = reader.largest_window()
        problems += [f"login: {c}" for c in reader.unnamed(login)]

        # Sign in: the name box has the focus; Tab leads to the password; Enter signs in.
        reader.wait(lambda: give_focus(client.pid) or reader.focused is not None, 15,
                    "the focus in the login window")
        typed(ACCOUNT)
        tab_to(reader, text("Login", "password").strip())
        typed(PASSWORD)
        key("Return")
        reader.heard(text("sip", "SipHint01"), 30)
        main = reader.largest_window()
        give_focus(client.pid)

        for panel in range(1, 9):
            key(f"ctrl+{panel}")
            reader.pump(0.6)
            problems += [f"panel {panel}: {c}" for c in reader.unnamed(main)]

        # Dial with the keys, hear the call go through, hang up.
        key("ctrl+1")
        typed(NUMBER)
        key("Return")
        reader.heard(text("sip", "SipHint04"))
        key("ctrl+shift+Return")
        reader.heard(text("sip", "SipHint09"))

        if incoming:
            del reader.names[:]
            caller = subprocess.Popen([session.sip_line, "call", ACCOUNT, "-d", f"{session.work}/sip",
                                       "-t", "3"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            reader.heard(text("sip", "SipHint03") + ":13800138000")
            key("ctrl+Return")
            reader.heard(text("sip", "SipHint04"))
            reader.heard(text("sip", "SipHint09"))
            caller.wait(30)

        # The balance: Tab to its button, Space opens the message, Enter closes it.
        tab_to(reader, text("main", "hint8"))
        key("space")
        reader.wait(lambda: reader.alert() is not None, 15, "the balance message")
        problems += [f"balance: {c}" for c in reader.unnamed(reader.alert())]
        key("Return")
        reader.wait(lambda: reader.alert() is None, 10, "the balance message to close")
    finally:
        reader.close()
    return problems


def main():
    bin_dir, sip_line = sys.argv[1], sys.argv[2]
    # A time-out of the test runner ends the test through its clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    for tool in ("Xvfb", "xdpyinfo", "xdotool", "dbus-daemon", "dbus-send"):
        if shutil.which(tool) is None:
            skip(f"{tool} is missing")
    if not os.access(BUS_LAUNCHER, os.X_OK):
        skip("at-spi2-core is not installed")
    session = Session(bin_dir, sip_line)
    try:
        session.display()
        session.accessibility_bus()
        try:
            import pyatspi
        except ImportError:
            skip("python3-pyatspi is not installed")
        session.servers()
        problems = []
        for language in LANGUAGES:
            print(language, flush=True)
            problems += [f"{language} {p}" for p in session_in(
                session, Reader, pyatspi, language, incoming=language == LANGUAGES[0])]
            for process in session.processes[-1:]:
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(10)
        if problems:
            print("controls without a name:\n  " + "\n  ".join(problems), file=sys.stderr)
            return 1
        print("names, keys and announcements on the accessibility bus: ok")
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        if session.x_server is not None and session.x_server.poll() is not None:
            print(f"the X server ended (status {session.x_server.returncode})", file=sys.stderr)
        for name in sorted(os.listdir(session.work)):
            if name.startswith("client-") or name == "xvfb.log":
                with open(f"{session.work}/{name}") as log:
                    sys.stderr.write(log.read())
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
