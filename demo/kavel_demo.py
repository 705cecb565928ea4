#!/usr/bin/env python3
"""Pieces shared by the demo, the end-to-end tests and the benchmark of the
installer: demo images, the local HTTPS server, a private copy of the
installer with its own information dictionary, and the X display (window
lookup, screenshots, clicks, and reading the installer's state from the
pixels of its window).

Everything is written under <build>/demo/; nothing outside it is touched
except the processes it starts, which it ends.
"""
import fcntl
import json
import os
import plistlib
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BROWSER_BUNDLE = os.path.join(HERE, 'browser', 'QuorREL Kavel.app')
BUNDLE_NAME = 'QuorREL Kavel.app'
INSTALLER_NAME = 'VeskInstaller'
IMAGE_PATH = '/kavel/public/QuorREL_Kavel.dmg'
LAUNCH_RECORD_VARIABLE = 'KAVEL_DEMO_LAUNCH_RECORD'
# What the installer sets in its own environment for its window.
INSTALLER_DISPLAY_VARIABLES = ('GSK_RENDERER', 'GDK_DEBUG')


class Failure(Exception):
    pass


def wait_for(predicate, timeout, what, interval=0.05):
    """Polls predicate until it returns a true value; a guard against hangs,
    not a synchronisation delay."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure('timed out after %.0f s waiting for %s' % (timeout, what))
        time.sleep(interval)


class Build:
    def __init__(self, build_dir):
        self.dir = os.path.abspath(build_dir)
        self.bin = os.path.join(self.dir, 'bin')
        self.installer = os.path.join(self.bin, INSTALLER_NAME)
        self.hdiutil = os.path.join(self.bin, 'hdiutil')
        self.root = os.path.join(self.dir, 'demo')
        self.images = os.path.join(self.root, 'images')
        self.certs = os.path.join(self.root, 'certs')

    def check(self):
        for path in (self.installer, self.hdiutil):
            if not os.access(path, os.X_OK):
                raise Failure('missing %s: build the VeskInstaller and hdiutil targets first' % path)

    def locked(self):
        """An exclusive lock over the shared demo files (images and
        certificates), which tests running in parallel make on first use."""
        os.makedirs(self.root, exist_ok=True)
        handle = open(os.path.join(self.root, '.lock'), 'w')
        fcntl.flock(handle, fcntl.LOCK_EX)
        return handle

    def certificates(self):
        with self.locked():
            subprocess.run(['sh', os.path.join(HERE, '..', 'tools', 'make-test-certificates.sh'), self.certs], check=True)
        return {name: os.path.join(self.certs, name + '.pem') for name in ('ca', 'other-ca', 'server')} | {
            'key': os.path.join(self.certs, 'server.key')}

    def image(self, kind='browser', size_mb=0, chunks='zlib'):
        """A cached demo image: 'browser' (the demo bundle, optionally padded
        to size_mb), 'empty' (a volume without a bundle), 'linked' (the
        bundle of linked_bundle()), 'many' (that of many_files_bundle()), 'app-link' (the bundle's name is a link
        to the demo bundle outside the volume) or 'no-executable' (the demo
        bundle without its executable), its chunks compressed as chunks says
        (see tools/make-dmg.py). Rebuilt when a source is newer."""
        name = '%s-%dMB' % (kind, size_mb) if size_mb else kind
        name += '.dmg' if chunks == 'zlib' else '-%s.dmg' % chunks
        out = os.path.join(self.images, name)
        sources = [os.path.join(HERE, 'image', 'make-image.sh'), os.path.join(HERE, '..', 'tools', 'make-dmg.py'),
                   os.path.join(HERE, 'image', 'make-payload.py'), os.path.abspath(__file__)]
        for base, _, files in os.walk(BROWSER_BUNDLE):
            sources += [os.path.join(base, f) for f in files]
        with self.locked():
            if os.path.exists(out) and os.path.getmtime(out) >= max(os.path.getmtime(s) for s in sources):
                return out
            self._make_image(out, kind, size_mb, chunks)
        return out

    def linked_bundle(self):
        """The demo browser with what real bundles hold: a framework with
        relative links (".." included), absolute links, links that lead out
        of the bundle and of the volume, and files and folders of various
        modes, one with set-user-ID. Made afresh by image('linked')."""
        return os.path.join(self.images, 'linked', BUNDLE_NAME)

    def many_files_bundle(self):
        """The demo browser with 10,000 more small files in 100 folders, a
        bundle whose copy takes a while. Made afresh by image('many')."""
        return os.path.join(self.images, 'many', BUNDLE_NAME)

    def _make_many_files_bundle(self):
        bundle = self.many_files_bundle()
        shutil.rmtree(os.path.dirname(bundle), ignore_errors=True)
        shutil.copytree(BROWSER_BUNDLE, bundle, symlinks=True)
        for folder in range(100):
            path = os.path.join(bundle, 'Contents', 'Resources', 'many', 'f%03d' % folder)
            os.makedirs(path)
            for n in range(100):
                with open(os.path.join(path, 'r%03d.txt' % n), 'w') as f:
                    f.write('resource %d of folder %d\n' % (n, folder))
        return bundle

    def outside_of_linked(self):
        """Where links of the linked bundle lead outside the volume; nothing
        may ever be made there."""
        return os.path.join(self.images, 'linked-outside')

    def _make_linked_bundle(self):
        bundle = self.linked_bundle()
        shutil.rmtree(os.path.dirname(bundle), ignore_errors=True)
        shutil.copytree(BROWSER_BUNDLE, bundle, symlinks=True)
        contents = os.path.join(bundle, 'Contents')
        framework = os.path.join(contents, 'Frameworks', 'Kavel Core.framework')
        os.makedirs(os.path.join(framework, 'Versions', 'A', 'Resources'))
        with open(os.path.join(framework, 'Versions', 'A', 'Kavel Core'), 'w') as f:
            f.write('core library\n')
        with open(os.path.join(framework, 'Versions', 'A', 'Resources', 'Info.plist'), 'w') as f:
            f.write('<plist><dict/></plist>\n')
        outside = self.outside_of_linked()
        links = {
            os.path.join(framework, 'Versions', 'Current'): 'A',
            os.path.join(framework, 'Kavel Core'): 'Versions/Current/Kavel Core',
            os.path.join(framework, 'Resources'): 'Versions/Current/Resources',
            os.path.join(contents, 'MacOS', 'Kavel Core'): '../Frameworks/Kavel Core.framework/Kavel Core',
            os.path.join(contents, 'Helpers'): '../../QuorREL Kavel.app/Contents/Frameworks',
            os.path.join(contents, 'Resources', 'escape'): '../' * 24 + outside.lstrip('/') + '/escape',
            os.path.join(contents, 'Resources', 'absolute'): outside + '/absolute',
            os.path.join(contents, 'Resources', 'system'): '/usr/share',
        }
        for link, target in links.items():
            os.makedirs(os.path.dirname(link), exist_ok=True)
            os.symlink(target, link)
        modes = {
            os.path.join(contents, 'Resources', 'user-data'): (0o664, False),
            os.path.join(contents, 'Resources', 'private'): (0o600, False),
            os.path.join(contents, 'Resources', 'sealed.txt'): (0o444, False),
            os.path.join(contents, 'MacOS', 'kavel-helper'): (0o4755, False),
            os.path.join(contents, 'Library'): (0o700, True),
            os.path.join(contents, 'Shared'): (0o2775, True),
        }
        for path, (mode, folder) in modes.items():
            if folder:
                os.makedirs(path)
                with open(os.path.join(path, 'inside'), 'w') as f:
                    f.write('inside\n')
            else:
                with open(path, 'w') as f:
                    f.write(os.path.basename(path) + '\n')
            os.chmod(path, mode)
        return bundle

    def _make_hostile_bundle(self, kind):
        """What make-image.sh copies to the volume's root as the bundle: a
        link (copied as a link) or a bundle without its executable."""
        bundle = os.path.join(self.images, kind, BUNDLE_NAME)
        shutil.rmtree(os.path.dirname(bundle), ignore_errors=True)
        os.makedirs(os.path.dirname(bundle))
        if kind == 'app-link':
            os.symlink(BROWSER_BUNDLE, bundle)
        else:
            shutil.copytree(BROWSER_BUNDLE, bundle, symlinks=True)
            os.remove(os.path.join(bundle, 'Contents', 'MacOS', 'QuorREL Kavel'))
        return bundle

    def _make_image(self, out, kind, size_mb, chunks):
        args = [os.path.join(HERE, 'image', 'make-image.sh'), '--out', out, '--chunks', chunks]
        if kind == 'empty':
            args.append('--no-bundle')
        if kind == 'linked':
            args += ['--bundle', self._make_linked_bundle()]
        if kind == 'many':
            args += ['--bundle', self._make_many_files_bundle()]
        if kind in ('app-link', 'no-executable'):
            args += ['--bundle', self._make_hostile_bundle(kind)]
        if size_mb:
            args += ['--size-mb', str(size_mb)]
        os.makedirs(self.images, exist_ok=True)
        subprocess.run(args, check=True)


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Server:
    """The demo HTTPS server in its own process."""

    def __init__(self, build, image, mode='ok', log=None, slow_rate=None):
        self.certs = build.certificates()
        self.log = log
        port_file = (log or os.path.join(build.root, 'server')) + '.port'
        if os.path.exists(port_file):
            os.remove(port_file)
        args = [sys.executable, os.path.join(HERE, 'server', 'dmg_server.py'), '--image', image,
                '--cert', self.certs['server'], '--key', self.certs['key'], '--mode', mode,
                '--port-file', port_file]
        if log:
            args += ['--log', log]
        if slow_rate:
            args += ['--slow-rate', str(slow_rate)]
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL)
        try:
            wait_for(lambda: os.path.exists(port_file) or self.process.poll() is not None, 30, 'the server')
            if self.process.poll() is not None:
                raise Failure('the server did not start')
            with open(port_file) as f:
                self.port = int(f.read())
        except BaseException:
            self.stop()
            raise
        if mode == 'refuse':
            self.stop()

    def entries(self):
        """The log as (time ns, request number, word, rest) tuples."""
        if not self.log or not os.path.exists(self.log):
            return []
        out = []
        with open(self.log) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 3:
                    out.append((int(parts[0]), int(parts[1]), parts[2], parts[3:]))
        return out

    def requests(self):
        return [e for e in self.entries() if e[2] not in ('done', 'aborted')]

    def finished(self, n):
        return [e for e in self.entries() if e[1] == n and e[2] in ('done', 'aborted')]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class TelemetryServer:
    """The loopback stand-in of every telemetry back-end
    (server/telemetry_server.py) in its own process."""

    # The values that point every back-end at it; the keys and tokens are
    # placeholders the fake accepts.
    WRITE_KEY = 'demo-write-key'
    CLIENT_TOKEN = 'demo-client-token'
    STATSIG_KEY = 'client-demo-key'

    def __init__(self, build, log, mode='ok', delay=5.0, certificate=None):
        """mode: as server/telemetry_server.py takes it, or 'refuse' (the
        port is closed again at once, so connections are refused);
        certificate: (certificate, key) files instead of the build's."""
        certs = build.certificates()
        self.log = log
        port_file = log + '.port'
        self.connections_log = log + '.connections'
        for path in (log, port_file, self.connections_log):
            if os.path.exists(path):
                os.remove(path)
        cert, key = certificate or (certs['server'], certs['key'])
        args = [sys.executable, os.path.join(HERE, 'server', 'telemetry_server.py'), '--cert', cert,
                '--key', key, '--port-file', port_file, '--log', log, '--connections-log', self.connections_log,
                '--delay', str(delay),
                '--mode', 'ok' if mode == 'refuse' else mode]
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL)
        try:
            wait_for(lambda: os.path.exists(port_file) or self.process.poll() is not None, 30, 'the telemetry fake')
            if self.process.poll() is not None:
                raise Failure('the telemetry fake did not start')
            with open(port_file) as f:
                self.port = int(f.read())
        except BaseException:
            self.stop()
            raise
        if mode == 'refuse':
            self.stop()

    def info(self):
        host = '127.0.0.1:%d' % self.port
        dsn = 'https://demo-public-key@%s/1' % host
        return {
            'NVKAPIHost': host,
            'NVKSegmentWriteKey': self.WRITE_KEY,
            'NVKSentryDSN': dsn,
            'NVKSentryBrowserDSN': dsn,
            'NVKSentryBrowserInstallerDSN': dsn,
            'NVKDatadogChatClientToken': self.CLIENT_TOKEN,
            'NVKDatadogBrowserClientToken': self.CLIENT_TOKEN,
            'NVKDatadogIntakeHost': host,
            'NVKStatsigClientKey': self.STATSIG_KEY,
            'NVKStatsigHost': host,
        }

    def requests(self):
        """Every request so far as a dict: time (unix ns), method, path, body."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.endswith('\n')]

    def attempts(self, since_ns, until_ns):
        """(requests, connections) that arrived between the two unix times:
        what the back-ends tried, whether or not a request got through."""
        requests = sum(1 for request in self.requests() if since_ns <= request['time'] <= until_ns)
        connections = 0
        if os.path.exists(self.connections_log):
            with open(self.connections_log) as f:
                connections = sum(1 for line in f if line.endswith('\n') and since_ns <= int(line) <= until_ns)
        return requests, connections

    def events(self):
        """The names of the product-analytics events that arrived, in order."""
        return [event.get('event') for request in self.requests() if request['path'].endswith('/batch')
                for event in (request['body'] or {}).get('batch', []) if event.get('type') == 'track']

    def log_count(self, text):
        """How many records at the log intake have text in their message."""
        return sum(1 for request in self.requests() if request['path'].endswith('/logs')
                   for record in (request['body'] if isinstance(request['body'], list) else [])
                   if text in str(record.get('message', '')))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Installer:
    """A private copy of the installer executable in <dir>/installer/, with
    its resources and an information dictionary of its own, so that runs
    with different settings never share one. With a telemetry fake every
    back-end points at it; without one they have no keys and send nothing."""

    def __init__(self, build, directory, port, certificate_authority, tool, applications, user_applications,
                 telemetry=None, environment=None):
        self.build = build
        self.dir = directory
        self.app_dir = os.path.join(directory, 'installer')
        self.tmp = os.path.join(directory, 'tmp')
        self.record = os.path.join(directory, 'launch-record.txt')
        os.makedirs(self.app_dir, exist_ok=True)
        os.makedirs(self.tmp, exist_ok=True)
        self.executable = os.path.join(self.app_dir, INSTALLER_NAME)
        if os.path.exists(self.executable):
            os.remove(self.executable)
        try:
            os.link(build.installer, self.executable)
        except OSError:
            shutil.copy2(build.installer, self.executable)
        # The build's own information dictionary and resources, from beside
        # the executable or from its share folder, seed the copy's.
        info = {}
        for folder in (os.path.join(build.dir, 'share', INSTALLER_NAME), build.bin):
            if not os.path.isdir(folder):
                continue
            base_info = os.path.join(folder, 'Info.plist')
            if os.path.exists(base_info):
                with open(base_info, 'rb') as f:
                    info.update(plistlib.load(f))
            for entry in os.listdir(folder):
                source = os.path.join(folder, entry)
                target = os.path.join(self.app_dir, entry)
                wanted = entry.endswith('.bundle') or entry == 'Resources' or folder != build.bin
                if wanted and entry != 'Info.plist' and not os.path.exists(target):
                    if os.path.isdir(source):
                        shutil.copytree(source, target, symlinks=True)
                    else:
                        shutil.copy2(source, target)
        info.update({
            'NVKStaticContentHost': '127.0.0.1:%d' % port,
            'NVKDiskImageToolPath': tool,
            'NVKApplicationsDirectory': applications,
            'NVKUserApplicationsDirectory': user_applications,
        })
        if certificate_authority:
            info['NVKExtraCertificateAuthorityFile'] = certificate_authority
        self.extra_environment = dict(environment or {})
        self.telemetry = telemetry
        if telemetry:
            info.update(telemetry.info())
        with open(os.path.join(self.app_dir, 'Info.plist'), 'wb') as f:
            plistlib.dump(info, f)
        self.process = None

    def environment(self):
        env = dict(os.environ)
        # The installer's own display settings must not reach the browser;
        # the user's environment here has none of them.
        for name in INSTALLER_DISPLAY_VARIABLES:
            env.pop(name, None)
        env['TMPDIR'] = self.tmp
        # The back-ends' spools, caches and settings stay in this run's folder.
        for name, folder in (('XDG_DATA_HOME', 'data'), ('XDG_CACHE_HOME', 'cache'), ('XDG_CONFIG_HOME', 'config')):
            env[name] = os.path.join(self.dir, 'xdg', folder)
        # Keeps the disk-image tool's mount points under this run's TMPDIR.
        env.pop('XDG_RUNTIME_DIR', None)
        env[LAUNCH_RECORD_VARIABLE] = self.record
        # A variable given as None is left out.
        for name, value in self.extra_environment.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        env.setdefault('GDK_BACKEND', 'x11')
        return env

    def start(self, log_file=None):
        self.started_ns = time.time_ns()
        out = open(log_file, 'wb') if log_file else subprocess.DEVNULL
        self.process = subprocess.Popen([self.executable], env=self.environment(), stdout=out,
                                        stderr=subprocess.STDOUT, cwd=self.dir)
        return self.process

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure('the installer did not end within %.0f s' % timeout)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def launch_record(self):
        if not os.path.exists(self.record):
            return None
        bundle, args = None, []
        with open(self.record) as f:
            for line in f.read().splitlines():
                key, _, value = line.partition('=')
                if key == 'bundle':
                    bundle = value
                elif key == 'arg':
                    args.append(value)
        return bundle, args

    def launch_environment(self):
        """The names of the variables the launched browser was started with."""
        if not os.path.exists(self.record):
            return None
        with open(self.record) as f:
            return {line[len('env='):].partition('=')[0] for line in f.read().splitlines()
                    if line.startswith('env=')}

    def log_count(self, text):
        """How many of the installer's log records contain text: those that
        reached the log intake of the telemetry fake (the log back-end
        uploads every few seconds), or else lines of its output."""
        if self.telemetry:
            return self.telemetry.log_count(text)
        path = os.path.join(self.dir, 'installer.log')
        if not os.path.exists(path):
            return 0
        with open(path, errors='replace') as f:
            return sum(1 for line in f if text in line)

    def downloads(self, prefix):
        """The files named prefix... in the installers' run folders
        (nvk-installer-run-*, where each run keeps its downloads), as paths
        relative to the temporary directory."""
        found = []
        for run in sorted(os.listdir(self.tmp)) if os.path.isdir(self.tmp) else []:
            folder = os.path.join(self.tmp, run)
            if run.startswith('nvk-installer-run-') and os.path.isdir(folder):
                try:
                    found += [os.path.join(run, n) for n in sorted(os.listdir(folder)) if n.startswith(prefix)]
                except FileNotFoundError:
                    pass
        return found

    def leftovers(self, running=False):
        """Whatever the installation left in its temporary directory, which
        must end empty: downloads, mount points and the disk-image tool's
        mount root. running: the installer still runs, and its run folder
        (nvk-installer-run-*, empty between downloads) is left out."""
        found = []
        for base, dirs, files in os.walk(self.tmp):
            rel = os.path.relpath(base, self.tmp)
            found += [os.path.normpath(os.path.join(rel, name)) for name in files]
            found += [os.path.normpath(os.path.join(rel, name)) + '/' for name in dirs]
        if running:
            found = [f for f in found if not f.startswith('nvk-installer-')]
        return sorted(found)


# ---- The X display

def have_display():
    return bool(os.environ.get('DISPLAY'))


def run_text(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def find_window(process, timeout=60):
    """The installer's visible window, or None when the installer ended
    first: a fast install can hide its window and quit before it is seen."""
    def lookup():
        r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(process.pid)],
                           capture_output=True, text=True)
        ids = r.stdout.split()
        if ids:
            return ids[-1]
        return 'ended' if process.poll() is not None else None
    window = wait_for(lookup, timeout, 'the installer window', interval=0.1)
    if window == 'ended':
        return None
    # Without a window manager every window opens at 0,0; moving this one
    # aside keeps windows of other programs on the display from covering it
    # in screenshots and clicks.
    subprocess.run(['xdotool', 'windowmove', '--sync', window, '690', '420'], capture_output=True, timeout=10)
    subprocess.run(['xdotool', 'windowraise', window], capture_output=True, timeout=10)
    return window


def window_geometry(window):
    values = {}
    for line in run_text(['xdotool', 'getwindowgeometry', '--shell', window]).splitlines():
        key, _, value = line.partition('=')
        values[key] = int(value) if value.lstrip('-').isdigit() else value
    return values['X'], values['Y'], values['WIDTH'], values['HEIGHT']


def screenshot(window, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(['import', '-silent', '-window', window, path], check=True, capture_output=True)
    return path


def capture(window):
    """The window's pixels as (width, height, rgb bytes)."""
    data = subprocess.run(['import', '-silent', '-window', window, '-depth', '8', 'ppm:-'], check=True,
                          capture_output=True).stdout
    return parse_ppm(data)


def parse_ppm(data):
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


def controls(window):
    """The clusters of drawn columns in the window's bottom row (the row of
    the status text and the Cancel and Retry buttons), as (x0, x1, y0, y1)
    boxes in window coordinates, left to right. Columns count as drawn when
    they differ from the background colour taken at the top-right corner;
    the application icon at the left is left out."""
    width, height, rgb = capture(window)
    if width == 0 or height == 0:
        return []

    def pixel(x, y):
        i = (y * width + x) * 3
        return rgb[i], rgb[i + 1], rgb[i + 2]

    # The right edge halfway down is padding in every state (the top right
    # holds the window controls).
    background = pixel(width - 2, height // 2)
    # Right of the 64-point icon and its padding and spacing (16 + 64 + 16).
    left_edge = min(88, width // 4)

    def differs(x, y):
        return sum(abs(a - b) for a, b in zip(pixel(x, y), background)) > 24

    # The bottom row sits above the 16-point bottom padding.
    bottom = height - 8
    top = max(height // 2, height - 56)
    rows = [y for y in range(top, bottom) if any(differs(x, y) for x in range(left_edge, width - 8, 2))]
    if not rows:
        return []
    # Only the last band of drawn rows: the bottom row.
    band = [rows[-1]]
    for y in reversed(rows[:-1]):
        if band[-1] - y > 3:
            break
        band.append(y)
    y0, y1 = min(band), max(band)
    columns = [x for x in range(left_edge, width - 8) if any(differs(x, y) for y in range(y0, y1 + 1))]
    boxes = []
    for x in columns:
        if boxes and x - boxes[-1][1] <= 6:
            boxes[-1][1] = x
        else:
            boxes.append([x, x])
    return [(a, b, y0, y1) for a, b in boxes]


def state_of(window):
    """The installer's screen read from its pixels: 'failed' when the bottom
    row holds two controls at the right (Cancel and Retry), 'downloading'
    when it holds status text at the left and one control at the right
    (Cancel), 'installing' when it holds only status text."""
    _, _, width, _ = window_geometry(window)
    boxes = controls(window)
    right = [b for b in boxes if b[0] > width * 0.55]
    left = [b for b in boxes if b[1] < width * 0.55]
    if len(right) >= 2 and not left:
        return 'failed'
    if len(right) == 1 and left:
        return 'downloading'
    if not right and left:
        return 'installing'
    return 'unknown'


def title_controls(window):
    """The clusters of drawn columns in the strip over the window's top edge,
    right of its middle (the window controls), as (x0, x1, y0, y1) boxes in
    window coordinates, left to right."""
    width, height, rgb = capture(window)

    def differs(x, y):
        i = (y * width + x) * 3
        j = ((height // 2) * width + width - 2) * 3
        return sum(abs(a - b) for a, b in zip(rgb[i:i + 3], rgb[j:j + 3])) > 48

    rows = range(2, min(30, height))
    columns = [x for x in range(width // 2, width - 2) if any(differs(x, y) for y in rows)]
    boxes = []
    for x in columns:
        if boxes and x - boxes[-1][1] <= 4:
            boxes[-1][1] = x
        else:
            boxes.append([x, x])
    out = []
    for a, b in boxes:
        ys = [y for y in rows if any(differs(x, y) for x in range(a, b + 1))]
        out.append((a, b, min(ys), max(ys)))
    return out


def click_close(window, timeout=30):
    """Clicks the window's close control, the rightmost of its controls, once
    the window has drawn them (a window just mapped may not have yet)."""
    boxes = wait_for(lambda: title_controls(window), timeout, "the window's controls", interval=0.1)
    a, b, y0, y1 = boxes[-1]
    subprocess.run(['xdotool', 'mousemove', '--window', window, str((a + b) // 2), str((y0 + y1) // 2),
                    'click', '1'], check=True)


# A button takes clicks once its screen has been up this long (the window
# ignores clicks on a screen that has just replaced another); waited before
# each click, so that a click never depends on how soon a screen was seen.
SCREEN_SETTLE = 0.6


def click(window, which, times=1, interval_ms=120):
    """Clicks the Cancel or Retry button of the failure screen, or the
    Cancel button while downloading; times clicks interval_ms apart (2: a
    double click)."""
    time.sleep(SCREEN_SETTLE)
    boxes = [b for b in controls(window) if b[0] > window_geometry(window)[2] * 0.55]
    if not boxes:
        raise Failure('no button to click')
    box = boxes[-1] if which == 'retry' else (boxes[-2] if len(boxes) >= 2 else boxes[-1])
    x = (box[0] + box[1]) // 2
    y = (box[2] + box[3]) // 2
    subprocess.run(['xdotool', 'mousemove', '--window', window, str(x), str(y), 'click', '--repeat', str(times),
                    '--delay', str(interval_ms), '1'], check=True)


def tree_digest(path):
    """Relative path -> (kind, permission bits, content or link target) of a
    tree, its root included. Set-user-ID and set-group-ID bits are left
    out: an installed copy never carries them."""
    def mode(full):
        return stat.S_IMODE(os.lstat(full).st_mode) & ~(stat.S_ISUID | stat.S_ISGID)

    out = {'.': ('dir', mode(path))}
    for base, dirs, files in os.walk(path):
        for name in dirs + files:
            full = os.path.join(base, name)
            rel = os.path.relpath(full, path)
            if os.path.islink(full):
                out[rel] = ('link', os.readlink(full))
            elif os.path.isdir(full):
                out[rel] = ('dir', mode(full))
            else:
                with open(full, 'rb') as f:
                    out[rel] = ('file', mode(full), f.read())
    return out


def stop_all(*things):
    for thing in things:
        if thing is not None:
            try:
                thing.stop()
            except Exception:  # noqa: BLE001 - best effort at the end of a run
                pass


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
