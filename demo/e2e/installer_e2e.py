#!/usr/bin/env python3
"""End-to-end tests of the installer: a real installer process in a real
window on the X display, downloading a real disk image from the local
HTTPS server, attaching it with the project's disk-image tool and launching
the demo browser it installed.

usage: installer_e2e.py --build-dir DIR CASE

Each case runs in <build>/demo/e2e/<case>/ (made afresh) and checks the
outcome on disk, the launched browser's recorded arguments, and that no
download, mount point or partial bundle is left behind. Screenshots of the
states it passes through land in <case>/screens/. Exit status 77 means
skipped (no display, or no xdotool/import to drive it).
"""
import argparse
import base64
import gzip
import json
import os
import pwd
import resource
import shutil
import signal
import stat
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import kavel_demo as kd  # noqa: E402

SKIP = 77
RUN_TIMEOUT = 120
# How long a "slow" telemetry service takes to answer, and the Retry-After
# of a "429" one: longer than the whole installation.
TELEMETRY_DELAY = 30
# The installer ends at most the termination flush's 2 s later with failing
# telemetry services than with working ones, plus slack for the machine's
# load: the working run's own ending time again, and never less than
# ENDING_SLACK, since on a loaded 2-core machine one ending (the sanitizers'
# checks at exit included) can take 5 s longer than the one before however
# the services answer. A service that held up the end would do so for a
# request's time-out (30 s and more), well past either.
TELEMETRY_FLUSH = 2.0
ENDING_SLACK = 10.0
# The most requests, and the most connections, the telemetry services may
# see between the browser's launch and the installer's end: every back-end's
# last flush, its retries after back-off and the halves of batches a "413"
# service refuses (about 20 requests) fit in it; a retry loop against a
# failing service makes hundreds in that time.
ENDING_ATTEMPTS = 64


def latest_end(reference_end):
    return reference_end + TELEMETRY_FLUSH + max(reference_end + 1.5, ENDING_SLACK)
# Telemetry never holds up the installation. A service that held it up
# would do so for a request's time-out (30 s and more); the rest is slack
# for a loaded machine, where one install can take 6 s longer than the
# next however the services answer (every window test starting at once).
TELEMETRY_INSTALL_ALLOWANCE = 15.0


class Case:
    def __init__(self, build, name):
        self.build = build
        self.name = name
        self.dir = os.path.join(build.root, 'e2e', name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.apps = os.path.join(self.dir, 'Applications')
        self.user_apps = os.path.join(self.dir, 'home', 'Applications')
        self.screens = os.path.join(self.dir, 'screens')
        self.server = None
        self.installer = None
        self.certs = build.certificates()
        self.telemetry = None

    def serve(self, image, mode='ok', slow_rate=None):
        self.server = kd.Server(self.build, image, mode, log=os.path.join(self.dir, 'server.log'),
                                slow_rate=slow_rate)
        return self.server.port

    def start(self, port, ca='ca', tool=None, applications=None, telemetry_mode='ok', telemetry_certificate=None,
              environment=None):
        self.telemetry = kd.TelemetryServer(self.build, os.path.join(self.dir, 'telemetry.log'), telemetry_mode,
                                            delay=TELEMETRY_DELAY, certificate=telemetry_certificate)
        self.installer = kd.Installer(
            self.build, self.dir, port, self.certs[ca] if ca else None, tool or self.build.hdiutil,
            applications or self.apps, self.user_apps, telemetry=self.telemetry, environment=environment)
        self.installer.start(os.path.join(self.dir, 'installer.log'))
        self.window = kd.find_window(self.installer.process)
        return self.installer

    def shot(self, state):
        path = os.path.join(self.screens, state + '.png')
        kd.screenshot(self.window, path)
        return path

    def wait_state(self, state, timeout=RUN_TIMEOUT):
        def seen():
            if self.installer.process.poll() is not None:
                raise kd.Failure('the installer ended (status %s) while waiting for %s'
                                 % (self.installer.process.returncode, state))
            return kd.state_of(self.window) == state
        kd.wait_for(seen, timeout, 'the %s screen' % state, interval=0.1)

    def finish(self):
        kd.stop_all(self.installer, self.server, self.telemetry)


def expect(condition, message):
    if not condition:
        raise kd.Failure(message)


# ---- Checks

def check_installed(case, directory, record_timeout=30, reference=kd.BROWSER_BUNDLE, not_ours=()):
    """The bundle in directory holds what the image holds, byte for byte,
    with the image's modes (set-ID bits dropped) and its links as stored;
    the browser was opened with the launch argument and the user's
    environment; nothing is left in the temporary directory."""
    installer = case.installer
    status = installer.wait(RUN_TIMEOUT)
    expect(status == 0, 'the installer ended with status %d' % status)
    target = os.path.join(directory, kd.BUNDLE_NAME)
    expect(os.path.isdir(target), 'no bundle at %s' % target)
    installed, expected = kd.tree_digest(target), kd.tree_digest(reference)
    differing = sorted(k for k in set(installed) | set(expected) if installed.get(k) != expected.get(k))
    expect(not differing, 'the installed bundle differs from the one in the image: %s'
           % ['%s: %r, image %r' % (k, installed.get(k, ('missing',))[:2], expected.get(k, ('missing',))[:2])
              for k in differing[:8]])
    record = kd.wait_for(installer.launch_record, record_timeout, 'the browser to record its launch')
    expect(record == (target, ['installer']), 'the browser was launched as %r' % (record,))
    environment = installer.launch_environment()
    leaked = sorted(environment & set(kd.INSTALLER_DISPLAY_VARIABLES))
    expect(not leaked, "the installer's display settings reached the browser: %s" % leaked)
    expect(kd.LAUNCH_RECORD_VARIABLE in environment, "the user's environment did not reach the browser")
    left = [n for n in installer.leftovers() if n.split('/')[0] not in not_ours]
    expect(left == [], 'left behind in the temporary directory: %s' % left)
    partial = [n for n in os.listdir(directory) if n != kd.BUNDLE_NAME]
    expect(partial == [], 'unexpected entries in %s: %s' % (directory, partial))


def check_failed_then_cancel(case, installed_dirs=None):
    """Waits for the failure screen, saves it, clicks Cancel and checks that
    the installer ended with nothing installed, launched or left behind."""
    case.wait_state('failed')
    case.shot('failed')
    kd.click(case.window, 'cancel')
    status = case.installer.wait(RUN_TIMEOUT)
    expect(status == 0, 'the installer ended with status %d after Cancel' % status)
    for directory in installed_dirs or (case.apps, case.user_apps):
        expect(not os.path.exists(os.path.join(directory, kd.BUNDLE_NAME)),
               'a bundle was installed in %s' % directory)
    expect(case.installer.launch_record() is None, 'the browser was launched')
    expect(case.installer.leftovers() == [],
           'left behind in the temporary directory: %s' % case.installer.leftovers())


def check_nothing_done(case):
    """Nothing was installed or launched, and nothing is left behind."""
    for directory in (case.apps, case.user_apps):
        left = os.listdir(directory) if os.path.isdir(directory) else []
        expect(left == [], 'left in %s: %s' % (directory, left))
    expect(case.installer.launch_record() is None, 'the browser was launched')
    expect(case.installer.leftovers() == [],
           'left behind in the temporary directory: %s' % case.installer.leftovers())


def check_ended_cleanly(case):
    """After the window was closed: the installer ended on its own, nothing
    was installed or launched, and nothing is left behind."""
    status = case.installer.wait(RUN_TIMEOUT)
    expect(status == 0, 'the installer ended with status %d after its window closed' % status)
    check_nothing_done(case)


def held_tool(case, verb):
    """The project's disk-image tool behind a wrapper whose first run of
    verb waits until release() is called: the test acts while that step
    runs. Returns (path, started(), release())."""
    path = os.path.join(case.dir, 'held-hdiutil')
    marker = os.path.join(case.dir, verb + '-started')
    gate = os.path.join(case.dir, verb + '-released')
    with open(path, 'w') as f:
        f.write('#!/bin/sh\n'
                'if [ "$1" = %s ] && mkdir "%s" 2>/dev/null; then\n'
                '  while [ ! -e "%s" ]; do sleep 0.05; done\n'
                'fi\n'
                'exec "%s" "$@"\n' % (verb, marker, gate, case.build.hdiutil))
    os.chmod(path, 0o755)

    def release():
        with open(gate, 'w'):
            pass
    return path, (lambda: os.path.isdir(marker)), release


def slow_tool(case):
    """The project's disk-image tool behind a wrapper that holds attach for
    a moment, so the installing screen can be captured."""
    path = os.path.join(case.dir, 'slow-hdiutil')
    marker = os.path.join(case.dir, 'attach-started')
    with open(path, 'w') as f:
        f.write('#!/bin/sh\nif [ "$1" = attach ]; then : > "%s"; sleep 2; fi\nexec "%s" "$@"\n'
                % (marker, case.build.hdiutil))
    os.chmod(path, 0o755)
    return path, marker


# ---- Cases

def case_success(case):
    tool, marker = slow_tool(case)
    case.start(case.serve(case.build.image()), tool=tool)
    kd.wait_for(lambda: os.path.exists(marker) or case.installer.process.poll() is not None, RUN_TIMEOUT,
                'the attach step')
    if case.installer.process.poll() is None:
        case.shot('installing')
    check_installed(case, case.apps)
    expect(len(case.server.requests()) == 1, 'expected one download request')


def case_linked_bundle(case):
    # Frameworks link with ".." inside the bundle, images carry absolute
    # links, and the bundle's files have their own modes.
    outside = case.build.outside_of_linked()
    image = case.build.image('linked')
    shutil.rmtree(outside, ignore_errors=True)
    case.start(case.serve(image))
    check_installed(case, case.apps, reference=case.build.linked_bundle())
    expect(not os.path.lexists(outside), 'something was made outside the image at %s' % outside)


def case_retry_during_detach(case):
    # The first attempt finds no bundle and is still detaching its image
    # when Retry is clicked and the second download lands.
    tool, detaching, release = held_tool(case, 'detach')
    case.start(case.serve(case.build.image('empty')), tool=tool)
    kd.wait_for(detaching, RUN_TIMEOUT, 'the first detach')
    case.wait_state('failed')
    kd.click(case.window, 'retry')
    downloads = lambda: case.installer.downloads('KavelDownload-')  # noqa: E731
    kd.wait_for(lambda: len(downloads()) == 2, RUN_TIMEOUT, 'the second download')
    release()
    kd.wait_for(lambda: case.installer.log_count('Installation failed') == 2, RUN_TIMEOUT,
                'the second attempt to end')
    check_failed_then_cancel(case)
    expect(case.installer.log_count('Failed to clean up') == 0, 'a clean-up failed')
    expect(len(case.server.requests()) == 2, 'expected two download requests')


def case_close_while_downloading(case):
    case.start(case.serve(case.build.image(size_mb=8), 'slow', slow_rate=128 * 1024))
    kd.wait_for(lambda: case.server.requests(), RUN_TIMEOUT, 'the download request')
    case.wait_state('downloading')
    kd.click_close(case.window)
    check_ended_cleanly(case)
    kd.wait_for(lambda: case.server.finished(1), 30, 'the server to see the download end')
    expect(case.server.finished(1)[0][2] == 'aborted', 'the download ran on after the window closed')


def case_close_while_installing(case):
    tool, attaching, release = held_tool(case, 'attach')
    case.start(case.serve(case.build.image()), tool=tool)
    kd.wait_for(attaching, RUN_TIMEOUT, 'the attach step')
    case.wait_state('installing')
    kd.click_close(case.window)
    # The window is gone; the attach under way ends before the installer
    # does, and what it made is cleaned up.
    kd.wait_for(lambda: case.installer.log_count('Installer window closed') == 1, RUN_TIMEOUT,
                'the installer to see its window close')
    release()
    check_ended_cleanly(case)


def installer_events(case):
    """The installer's own analytics events that reached the fake, by
    display name ("Started", "Installed", ...)."""
    prefix = 'iOS: Kavel Installer: '
    return [e[len(prefix):] for e in case.telemetry.events() if e and e.startswith(prefix)]


def expect_told(case, logged, tracked):
    """How many log records contain each text of logged, and how many of
    the installer's events of each name arrived: as the dictionaries say."""
    for text, count in logged.items():
        found = case.installer.log_count(text)
        expect(found == count, 'logged "%s" %d times, not %d' % (text, found, count))
    events = installer_events(case)
    for name, count in tracked.items():
        expect(events.count(name) == count, 'tracked "%s" %d times, not %d: %s' % (name, events.count(name), count, events))


def padded_bundle(case, size_mb):
    """What image(size_mb=...) holds: the demo bundle with its payload, made
    the same way (the payload is the same for a size every time)."""
    bundle = os.path.join(case.dir, 'reference', kd.BUNDLE_NAME)
    shutil.copytree(kd.BROWSER_BUNDLE, bundle, symlinks=True)
    os.makedirs(os.path.join(bundle, 'Contents', 'Resources'), exist_ok=True)
    subprocess.run([sys.executable, os.path.join(kd.HERE, 'image', 'make-payload.py'), str(size_mb),
                    os.path.join(bundle, 'Contents', 'Resources', 'payload.bin')], check=True)
    return bundle


def check_refused_image(case, kind):
    """An image whose bundle is no application: the installation fails,
    nothing is installed, launched or left behind, and the bundle that was
    installed before stays as it was."""
    old = os.path.join(case.apps, kd.BUNDLE_NAME)
    shutil.copytree(kd.BROWSER_BUNDLE, old, symlinks=True)
    before = kd.tree_digest(old)
    case.start(case.serve(case.build.image(kind)))
    case.wait_state('failed')
    case.shot('failed')
    kd.click(case.window, 'cancel')
    status = case.installer.wait(RUN_TIMEOUT)
    expect(status == 0, 'the installer ended with status %d after Cancel' % status)
    expect(os.listdir(case.apps) == [kd.BUNDLE_NAME], 'left in %s: %s' % (case.apps, os.listdir(case.apps)))
    expect(not os.path.islink(old) and kd.tree_digest(old) == before, 'the installed bundle was changed')
    expect(not os.path.lexists(os.path.join(case.user_apps, kd.BUNDLE_NAME)), 'a bundle was installed for the user')
    expect(case.installer.launch_record() is None, 'the browser was launched')
    expect(case.installer.leftovers() == [], 'left behind in the temporary directory: %s' % case.installer.leftovers())
    expect_told(case, {'Installation failed': 1}, {'Extraction failed': 1, 'Installed': 0})


def case_app_link(case):
    # The volume's "QuorREL Kavel.app" is a link to a bundle elsewhere.
    check_refused_image(case, 'app-link')


def case_no_executable(case):
    check_refused_image(case, 'no-executable')


def stop_at_copy_start(case):
    """Starts the installer on a 32 MB image and stops it (SIGSTOP) as soon
    as its copy has begun; the caller sends SIGCONT."""
    phases = os.path.join(case.dir, 'phases.log')
    image = case.build.image(size_mb=32)
    case.start(case.serve(image), environment={'NVK_INSTALLER_PHASE_LOG': phases})
    copying = lambda: os.path.exists(phases) and 'copy.start ' in open(phases).read()  # noqa: E731
    kd.wait_for(copying, RUN_TIMEOUT, 'the copy to begin', interval=0.005)
    os.kill(case.installer.process.pid, signal.SIGSTOP)


def step_until(case, predicate, what):
    """Lets a stopped installer run in slivers (SIGCONT straight followed
    by SIGSTOP) until predicate holds, looked at while it is stopped: a
    state that lasts only while a step runs is caught however loaded the
    machine is. The installer is left stopped."""
    pid = case.installer.process.pid
    deadline = time.monotonic() + RUN_TIMEOUT
    while not predicate():
        expect(case.installer.process.poll() is None, 'the installer ended before %s' % what)
        expect(time.monotonic() < deadline, 'timed out waiting for %s' % what)
        os.kill(pid, signal.SIGCONT)
        os.kill(pid, signal.SIGSTOP)
        # Stopped once its state says so, before anything is looked at.
        kd.wait_for(lambda: stopped(pid), 30, 'the installer to stop', interval=0.001)


def stopped(pid):
    try:
        with open('/proc/%d/stat' % pid) as f:
            return f.read().rsplit(')', 1)[1].split()[0] in ('T', 't')
    except OSError:
        return True


def case_close_while_copying(case):
    """The window closed once the copy has begun: the installation runs to
    its end, and the log, the events, the exit status and the launched
    browser all say it was installed, as the disk shows. The installer is
    stopped from the copy's start until the close has been sent, so the
    close is handled while the copy runs; on a machine so loaded that the
    copy has ended and the window is hidden first, the close never arrives
    and the outcome is the same."""
    old = os.path.join(case.apps, kd.BUNDLE_NAME)
    shutil.copytree(kd.BROWSER_BUNDLE, old)
    with open(os.path.join(old, 'older.txt'), 'w') as f:
        f.write('from the older version\n')
    stop_at_copy_start(case)
    try:
        kd.click_close(case.window)
    finally:
        os.kill(case.installer.process.pid, signal.SIGCONT)
    check_installed(case, case.apps, reference=padded_bundle(case, 32))
    expect_told(case, {'Installation finished': 1, 'Installation cancelled': 0, 'Installation failed': 0},
                {'Installed': 1, 'Extraction failed': 0, 'Download cancelled': 0})
    closed = case.installer.log_count('Installer window closed')
    expect(closed <= 1, 'the close was logged %d times' % closed)
    print('the close was %s' % ('handled during the installation' if closed else 'not seen before the window hid'))


def case_retry_double_click(case):
    """Retry double-clicked (two clicks 120 ms apart): one retry. The
    second click lands where Cancel stands once the download runs, and is
    ignored there."""
    case.start(case.serve(case.build.image(size_mb=8), '404,slow', slow_rate=2 * 1024 * 1024))
    case.wait_state('failed')
    kd.click(case.window, 'retry', times=2)
    check_installed(case, case.apps, reference=padded_bundle(case, 8))
    expect(len(case.server.requests()) == 2, 'expected two download requests, got %d' % len(case.server.requests()))
    expect_told(case, {'Retrying download': 1, 'Cancelling download': 0}, {'Started': 2, 'Download cancelled': 0})


def case_retry_double_click_failing(case):
    """Two rounds of Retry double-clicked against a server that answers 404
    at once: a retry can fail before the window draws again, so the second
    click lands on a failure screen like the one it was aimed at. Each
    round retries once."""
    case.start(case.serve(case.build.image(), '404'))
    case.wait_state('failed')
    for round_ in (1, 2):
        kd.click(case.window, 'retry', times=2)
        kd.wait_for(lambda: len(case.server.requests()) >= round_ + 1, RUN_TIMEOUT, 'retry %d' % round_)
        case.wait_state('failed')
    # Cancel ends the installer after every click before it was handled.
    check_failed_then_cancel(case)
    expect(len(case.server.requests()) == 3, 'expected three download requests, got %d' % len(case.server.requests()))
    expect_told(case, {'Retrying download': 2}, {'Started': 3, 'Download failed': 3})


def signal_installer(case, signum):
    os.kill(case.installer.process.pid, signum)


def case_term_while_downloading(case):
    """SIGTERM while downloading ends the installer as closing its window
    does: the download is cancelled and its file removed."""
    case.start(case.serve(case.build.image(size_mb=8), 'slow', slow_rate=128 * 1024))
    case.wait_state('downloading')
    partial = lambda: case.installer.downloads('nvk-download-')  # noqa: E731
    kd.wait_for(partial, RUN_TIMEOUT, 'the partial download')
    signal_installer(case, signal.SIGTERM)
    check_ended_cleanly(case)
    expect_told(case, {'Installer ending on SIGTERM': 1, 'Download cancelled': 1}, {'Installed': 0})


def case_term_while_attaching(case):
    """SIGTERM while the image is being attached: the attach ends, the
    volume is detached and the download removed."""
    tool, attaching, release = held_tool(case, 'attach')
    case.start(case.serve(case.build.image()), tool=tool)
    kd.wait_for(attaching, RUN_TIMEOUT, 'the attach step')
    case.wait_state('installing')
    signal_installer(case, signal.SIGTERM)
    kd.wait_for(lambda: case.installer.log_count('Installer ending on SIGTERM') == 1, RUN_TIMEOUT,
                'the installer to take the signal')
    release()
    check_ended_cleanly(case)
    expect_told(case, {'Installation cancelled': 1}, {'Installed': 0})


def case_term_while_copying(case):
    """SIGTERM once the copy has begun: as with a closed window, the
    installation runs to its end, and nothing but the installed bundle is
    left (no partial copy, download or volume). The installer is stopped
    from the copy's start until the signal has been sent."""
    stop_at_copy_start(case)
    try:
        signal_installer(case, signal.SIGTERM)
    finally:
        os.kill(case.installer.process.pid, signal.SIGCONT)
    check_installed(case, case.apps, reference=padded_bundle(case, 32))
    expect_told(case, {'Installation finished': 1, 'Installation failed': 0}, {'Installed': 1})
    expect(case.installer.log_count('Installer ending on SIGTERM') <= 1, 'the signal was taken more than once')


def hidden_copies(directory):
    """The hidden copies of the bundle in an Applications folder (being
    made, or an installed one set aside)."""
    if not os.path.isdir(directory):
        return []
    prefix = '.' + kd.BUNDLE_NAME + '.'
    return [n for n in os.listdir(directory) if n.startswith(prefix)]


def mount_containers(tmp):
    """The disk-image tool's mounts under the temporary directory tmp."""
    found = []
    for name in os.listdir(tmp) if os.path.isdir(tmp) else []:
        if name.startswith('nvk-hdiutil-'):
            found += [n for n in os.listdir(os.path.join(tmp, name)) if n.startswith('disk-')]
    return found


def case_sweep_after_kill(case):
    """SIGKILL leaves everything behind; the next run removes what the
    killed one left before it installs: a run killed while downloading
    leaves its partial download, which the next run removes; that one,
    killed while copying, leaves its download, the attached volume and the
    hidden partial copy, which a third run removes before installing."""
    tmp = os.path.join(case.dir, 'tmp')
    partial = lambda: case.installer.downloads('nvk-download-')  # noqa: E731
    hidden = lambda: hidden_copies(case.apps)  # noqa: E731

    def mounts():
        return mount_containers(tmp)

    def kill():
        case.installer.process.kill()
        case.installer.process.wait()
        kd.stop_all(None, case.server, case.telemetry)

    case.start(case.serve(case.build.image(size_mb=8), 'slow', slow_rate=128 * 1024))
    kd.wait_for(partial, RUN_TIMEOUT, 'the partial download')
    kill()
    first = partial()
    expect(first, 'the killed download left nothing to sweep')

    image = case.build.image(size_mb=32)
    stop_at_copy_start(case)
    step_until(case, hidden, 'the partial copy')
    kill()
    expect(not set(first) & set(partial()), 'the partial download of the first run is still there: %s' % first)
    left = case.installer.leftovers()
    expect(any('/KavelDownload-' in n for n in left), 'no download was left: %s' % left)
    expect(mounts(), 'no mounted volume was left: %s' % left)
    expect(hidden(), 'no partial copy was left')

    case.start(case.serve(image))
    check_installed(case, case.apps, reference=padded_bundle(case, 32))
    expect(case.installer.log_count('Removed what an ended installer left') >= 2,
           'the sweep was not logged')


def phase_seen(path, *names):
    """Whether the phase log at path holds a line of one of names."""
    if not os.path.exists(path):
        return False
    with open(path) as f:
        return any(line.split(' ')[0] in names for line in f)


def outcome(case):
    """Waits until the installer has ended or shows its failure screen
    (where Cancel ends it); returns whether it installed, as its exit
    status and its log say alike."""
    installer = case.installer
    # The window is looked at only once the log tells of a failure: one
    # that is being hidden on success is not captured.
    kd.wait_for(lambda: installer.process.poll() is not None or installer.log_count('Installation failed'),
                RUN_TIMEOUT, 'the installer to end or fail', interval=0.1)
    if installer.process.poll() is None:
        case.wait_state('failed')
        case.shot('failed')
        kd.click(case.window, 'cancel')
        expect(installer.wait(RUN_TIMEOUT) == 0, 'the installer ended with a failure status after Cancel')
        expect(installer.log_count('Installation finished') == 0, 'a failed installation was logged as finished')
        return False
    status = installer.wait(RUN_TIMEOUT)
    finished = installer.log_count('Installation finished')
    expect((status == 0) == (finished == 1), 'exit status %d with %d "Installation finished"' % (status, finished))
    return status == 0


def case_two_installers(case):
    """Two installers of one user from different environments (each its
    own TMPDIR; XDG_RUNTIME_DIR set for the second only), the second started
    while the first copies a bundle of 10,000 files into the Applications
    folder both install to. Each reports a failure or installs every file:
    the bundle is the image's whenever an installer has ended with success,
    and nothing either made is left."""
    image = case.build.image('many')
    reference = kd.tree_digest(case.build.many_files_bundle())
    installed = os.path.join(case.apps, kd.BUNDLE_NAME)
    phases = os.path.join(case.dir, 'phases.log')
    case.start(case.serve(image), environment={'NVK_INSTALLER_PHASE_LOG': phases})
    # The first is stopped with its copy under way, until the second has
    # looked at the Applications folder.
    kd.wait_for(lambda: phase_seen(phases, 'copy.start'), RUN_TIMEOUT, 'the first copy', interval=0.005)
    os.kill(case.installer.process.pid, signal.SIGSTOP)
    second = Case(case.build, case.name + '/second')
    runtime = os.path.join(second.dir, 'runtime')
    os.makedirs(runtime, mode=0o700)
    try:
        step_until(case, lambda: hidden_copies(case.apps), 'the first copy to begin')
        second.start(second.serve(image), applications=case.apps, environment={'XDG_RUNTIME_DIR': runtime})
        kd.wait_for(lambda: second.installer.log_count('Another installer is copying')
                    or second.installer.process.poll() is not None, RUN_TIMEOUT,
                    'the second installer to see the first copy')
    finally:
        os.kill(case.installer.process.pid, signal.SIGCONT)
    try:
        copying_at_second_start = second.installer.log_count('Another installer is copying') > 0
        first_installed = outcome(case)
        if first_installed:
            expect(kd.tree_digest(installed) == reference, 'the first installer reported success with a partial bundle')
        second_installed = outcome(second)
        if second_installed:
            expect(kd.tree_digest(installed) == reference, 'the second installer reported success with a partial bundle')
    finally:
        second.finish()
    print('first installer: %s, second: %s' % ('installed' if first_installed else 'failed',
                                               'installed' if second_installed else 'failed'))
    expect(copying_at_second_start, "the second installer's start did not see the first one copying")
    expect(first_installed or second_installed, 'neither installer installed')
    expect(os.listdir(case.apps) == [kd.BUNDLE_NAME], 'left in %s: %s' % (case.apps, os.listdir(case.apps)))
    for run in (case, second):
        expect(run.installer.leftovers() == [], 'left behind in %s: %s' % (run.installer.tmp, run.installer.leftovers()))
    expect(os.listdir(runtime) == [], 'left in the second installer\'s runtime folder: %s' % os.listdir(runtime))


def children(pid):
    """The process IDs of a live process's children, whichever of its
    threads started them."""
    found = []
    try:
        tasks = os.listdir('/proc/%d/task' % pid)
    except OSError:
        return found
    for task in tasks:
        try:
            with open('/proc/%d/task/%s/children' % (pid, task)) as f:
                found += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return found


def start_time(pid):
    """A process's start time (clock ticks since boot), None once it is gone."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
    except OSError:
        return None
    return None if fields[0] == 'Z' else int(fields[19])


def case_kill_while_attaching(case):
    """SIGKILL while the disk-image tool extracts the image, then a second
    installation: it completes, and once the first run's tool has ended
    nothing of the first run is left in the temporary directory (the tool
    removes the mount whose owner ended, the second run's start removes the
    first run's download)."""
    phases = os.path.join(case.dir, 'phases.log')
    image = case.build.image(size_mb=32)
    case.start(case.serve(image), environment={'NVK_INSTALLER_PHASE_LOG': phases})
    kd.wait_for(lambda: phase_seen(phases, 'hdiutil.decode.start', 'hdiutil.list.start', 'hdiutil.extract.start'),
                RUN_TIMEOUT, 'the tool to extract the image', interval=0.005)
    tools = [(pid, start_time(pid)) for pid in children(case.installer.process.pid)]
    expect(tools, 'no disk-image tool runs under the installer')
    case.installer.process.kill()
    case.installer.process.wait()
    kd.stop_all(case.server, case.telemetry)

    case.start(case.serve(image))
    status = case.installer.wait(RUN_TIMEOUT)
    expect(status == 0, 'the second installer ended with status %d' % status)
    kd.wait_for(lambda: all(start_time(pid) != started for pid, started in tools), RUN_TIMEOUT,
                'the first run\'s tool to end')
    check_installed(case, case.apps, reference=padded_bundle(case, 32))
    with open(phases) as f:
        ends = [line.split(' ')[0] for line in f if line.startswith('hdiutil.')]
    print('the first run\'s tool got as far as %s' % ends[-1:])


def case_kill_before_attach(case):
    """SIGKILL while the disk-image tool is started, before it has run: the
    tool, named the killed installer as its owner, makes nothing, and
    nothing of the installation is left once a second one has run."""
    tool, attaching, release = held_tool(case, 'attach')
    case.start(case.serve(case.build.image()), tool=tool)
    kd.wait_for(attaching, RUN_TIMEOUT, 'the attach step')
    held = [(pid, start_time(pid)) for pid in children(case.installer.process.pid)]
    expect(held, 'no disk-image tool runs under the installer')
    case.installer.process.kill()
    case.installer.process.wait()
    kd.stop_all(None, case.server, case.telemetry)
    release()
    kd.wait_for(lambda: all(start_time(pid) != started for pid, started in held), RUN_TIMEOUT,
                'the killed run\'s tool to end')
    tmp = os.path.join(case.dir, 'tmp')
    expect(mount_containers(tmp) == [], 'the killed run\'s attach left mounts: %s' % mount_containers(tmp))

    case.start(case.serve(case.build.image()))
    check_installed(case, case.apps)


def case_script_mount_kept(case):
    """A script of the same user attaches an image, taking the mount point
    through a pipeline in a command substitution, while an installer runs
    from start to end (its start-up sweep, its own attach and detach): the
    script's mount stays, and the script detaches it."""
    tmp = os.path.join(case.dir, 'tmp')
    os.makedirs(tmp, exist_ok=True)
    told, gate = os.path.join(case.dir, 'mount-point'), os.path.join(case.dir, 'script-go-on')
    script = ('mp=$("$0" attach "$1" -nobrowse | awk -F "\\t" \'$3 != "" { print $3 }\')\n'
              'printf "%s\\n" "$mp" > "$2.new"; mv "$2.new" "$2"\n'
              'until [ -e "$3" ]; do sleep 0.05; done\n'
              '[ -f "$mp/$4/Contents/Info.plist" ] || exit 3\n'
              'exec "$0" detach "$mp"\n')
    env = dict(os.environ, TMPDIR=tmp)
    env.pop('XDG_RUNTIME_DIR', None)
    user = subprocess.Popen(['/bin/sh', '-c', script, case.build.hdiutil, case.build.image(), told, gate, kd.BUNDLE_NAME],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        kd.wait_for(lambda: os.path.exists(told) or user.poll() is not None, RUN_TIMEOUT, 'the script\'s attach')
        if not os.path.exists(told):
            raise kd.Failure('the script ended early: %r' % user.communicate()[0])
        with open(told) as f:
            mount_point = f.read().rstrip('\n')
        expect(os.path.isdir(os.path.join(mount_point, kd.BUNDLE_NAME)), 'the script has no mount: %r' % mount_point)

        case.start(case.serve(case.build.image()))
        ours = os.path.relpath(os.path.dirname(os.path.dirname(mount_point)), tmp)
        check_installed(case, case.apps, not_ours=(ours,))
        expect(os.path.isdir(os.path.join(mount_point, kd.BUNDLE_NAME)),
               'the script\'s mount went with the installer')
    finally:
        with open(gate, 'w'):
            pass
    output = user.communicate(timeout=RUN_TIMEOUT)[0]
    expect(user.returncode == 0, 'the script could not use or detach its mount (status %d): %r'
           % (user.returncode, output))
    expect(mount_containers(tmp) == [], 'left mounted: %s' % mount_containers(tmp))


def case_missing_tmpdir(case):
    """TMPDIR names a missing folder: the installer and the disk-image tool
    both use /tmp, and the installation completes."""
    missing = os.path.join(case.dir, 'missing')
    case.start(case.serve(case.build.image()), environment={'TMPDIR': missing})
    check_installed(case, case.apps)
    expect(not os.path.exists(missing), '%s was made' % missing)


# What a bare start keeps of the test's environment: the display, and the
# instruments of the test and of the sanitized build.
BARE_KEPT = ('DISPLAY', 'GDK_BACKEND', kd.LAUNCH_RECORD_VARIABLE,
             'ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS', 'TSAN_OPTIONS')


def sanitizer_files(environment):
    """The absolute paths the sanitizers' options in environment name
    (suppression files, log paths)."""
    paths = []
    for name in ('ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS', 'TSAN_OPTIONS'):
        for option in environment.get(name, '').split(':'):
            value = option.partition('=')[2]
            if value.startswith('/'):
                paths.append(value)
    return paths


def entries_under(folder, paths):
    """The names in folder under which the paths lie (links resolved)."""
    folder = os.path.realpath(folder).rstrip('/') + '/'
    return sorted({os.path.relpath(real, folder).split(os.sep)[0]
                   for real in map(os.path.realpath, paths) if real.startswith(folder)})


def start_bare(case, directory, port, tmpdir):
    """Starts the installer as a service or a bare session would (`env -i`:
    no HOME, no XDG_* folders) with TMPDIR as given, in a mount namespace
    of its own where the home the user database names and /tmp are folders
    in directory (the display's socket folder stays reachable). Whatever
    the run needs that lies in the home or in /tmp (the build, the sources,
    the sanitizers' files: a clone in /tmp or in the home) stays reachable
    at its own path: its entry is bound into the private folder under the
    same name. Returns the private folders and those entries' names."""
    home = pwd.getpwuid(os.getuid()).pw_dir
    private = {'home': os.path.join(directory, 'home'), 'tmp': os.path.join(directory, 'tmp-root')}
    for folder in private.values():
        os.makedirs(folder)
    os.chmod(private['tmp'], 0o1777)
    os.makedirs(os.path.join(private['tmp'], '.X11-unix'))
    case.installer = kd.Installer(case.build, directory, port, case.certs['ca'], case.build.hdiutil,
                                  os.path.join(directory, 'Applications'), os.path.join(directory, 'user-apps'))
    environment = case.installer.environment()
    bare = {name: environment[name] for name in BARE_KEPT if name in environment}
    if os.environ.get('XAUTHORITY'):
        bare['XAUTHORITY'] = os.path.join(directory, 'Xauthority')
        shutil.copy(os.environ['XAUTHORITY'], bare['XAUTHORITY'])
    if tmpdir is not None:
        bare['TMPDIR'] = tmpdir
    needed = [case.build.dir, directory, case.installer.executable, os.path.dirname(kd.HERE)] + sanitizer_files(bare)
    kept = {'home': entries_under(home, needed), 'tmp': entries_under('/tmp', needed)}
    # The home first, while its private folder is surely reachable (it may
    # lie in /tmp), then /tmp. Both with their submounts: the kept entries.
    script = ('set -e\n'
              'home=$1 tmp=$2 user_home=$3 installer=$4\n'
              'shift 4\n'
              'while [ "$1" != -- ]; do\n'
              '  mkdir "$home/$1"; mount --bind "$user_home/$1" "$home/$1"; shift\n'
              'done\n'
              'shift\n'
              'mount --rbind "$home" "$user_home"\n'
              'if [ -d /tmp/.X11-unix ]; then mount --bind /tmp/.X11-unix "$tmp/.X11-unix"; fi\n'
              'for name; do mkdir "$tmp/$name"; mount --bind "/tmp/$name" "$tmp/$name"; done\n'
              'mount --rbind "$tmp" /tmp\n'
              'exec "$installer"\n')
    log = open(os.path.join(directory, 'installer.log'), 'wb')
    # unshare and the shell exec in turn: the process is the installer.
    case.installer.process = subprocess.Popen(
        ['/usr/bin/unshare', '--mount', '--propagation', 'private', '/bin/sh', '-c', script, 'bare',
         private['home'], private['tmp'], home, case.installer.executable] + kept['home'] + ['--'] + kept['tmp'],
        env=bare, stdout=log, stderr=subprocess.STDOUT, cwd=directory)
    case.window = kd.find_window(case.installer.process)
    return private, kept


def check_bare_tmp_empty(private, kept):
    """Nothing is left in the private /tmp but the display's socket folder
    and the kept entries' mount points, which hold nothing of their own."""
    left = sorted(os.listdir(private['tmp']))
    expect(left == sorted(['.X11-unix'] + kept['tmp']), 'left in /tmp: %s' % left)
    for name in kept['tmp']:
        inside = os.listdir(os.path.join(private['tmp'], name))
        expect(inside == [], 'left in /tmp/%s: %s' % (name, inside))


def check_bare_installed(case):
    """A bare start ended well: the browser is in the case's applications
    folder and was launched from there."""
    status = case.installer.wait(RUN_TIMEOUT)
    expect(status == 0, 'the installer ended with status %d' % status)
    target = os.path.join(case.dir, 'Applications', kd.BUNDLE_NAME)
    expect(os.path.isdir(target), 'nothing installed')
    record = kd.wait_for(case.installer.launch_record, 30, 'the browser to record its launch')
    expect(record == (target, ['installer']), 'the browser was launched as %r' % (record,))


def bare_environment(case, variant):
    """Started with `env -i` (a service, a bare session) and TMPDIR missing,
    a file or a link to a file: the settings go to the home the user
    database names, the downloads to /tmp; the installer installs and
    launches the browser, ends normally (never aborts) and leaves nothing
    in /tmp."""
    if os.geteuid() != 0 or not shutil.which('unshare'):
        print('skipped: a private home and /tmp for the installer need root')
        return SKIP
    port = case.serve(case.build.image())
    with open(os.path.join(case.dir, 'a-file'), 'w') as f:
        f.write('not a folder')
    os.symlink('a-file', os.path.join(case.dir, 'a-link'))
    tmpdir = os.path.join(case.dir, {'missing': 'missing', 'file': 'a-file', 'link': 'a-link'}[variant])
    private, kept = start_bare(case, case.dir, port, tmpdir)
    check_bare_installed(case)
    check_bare_tmp_empty(private, kept)
    settings = os.listdir(os.path.join(private['home'], '.config'))
    expect(any(name.endswith('.plist') for name in settings), 'no settings in the home folder: %s' % settings)
    expect(not os.path.exists(os.path.join(case.dir, 'missing')), 'a missing TMPDIR was made')
    expect(open(os.path.join(case.dir, 'a-file')).read() == 'not a folder', 'the file TMPDIR names was changed')


def case_bare_missing_tmpdir(case):
    return bare_environment(case, 'missing')


def case_bare_file_tmpdir(case):
    return bare_environment(case, 'file')


def case_bare_linked_file_tmpdir(case):
    return bare_environment(case, 'link')


def case_shared_tmpdir_without_sticky_bit(case):
    """TMPDIR names a folder every user may write that lacks the sticky bit,
    where a neighbour has put links named as this user's mount folder and
    settings folder would be, to folders of theirs: the installer and the
    disk-image tool keep nothing there (the run folder and the mounts go to
    /tmp, by the one rule), the installation completes, nothing is written
    through the links, and nothing is left in /tmp."""
    if os.geteuid() != 0 or not shutil.which('unshare'):
        print('skipped: a private /tmp and a neighbour\'s files need root')
        return SKIP
    neighbour = 65534
    shared = os.path.join(case.dir, 'shared')
    theirs = os.path.join(case.dir, 'theirs')
    os.makedirs(shared)
    os.chmod(shared, 0o777)
    planted = {}
    for name in ('nvk-hdiutil-%d' % os.geteuid(), 'nvk-user-defaults-%d' % os.geteuid()):
        target = os.path.join(theirs, name)
        os.makedirs(target)
        os.chmod(target, 0o777)
        os.chown(target, neighbour, neighbour)
        os.symlink(target, os.path.join(shared, name))
        os.lchown(os.path.join(shared, name), neighbour, neighbour)
        planted[name] = target
    private, kept = start_bare(case, case.dir, case.serve(case.build.image()), shared)
    # Watched while the installation runs, not only at its end.
    in_shared, in_tmp = set(), set()

    def ended():
        in_shared.update(os.listdir(shared))
        in_tmp.update(os.listdir(private['tmp']))
        return case.installer.process.poll() is not None
    kd.wait_for(ended, RUN_TIMEOUT, 'the installer to end', interval=0.02)
    check_bare_installed(case)
    expect(in_shared == set(planted), 'kept in the shared folder: %s' % sorted(in_shared - set(planted)))
    expect(any(name.startswith('nvk-installer-run-') for name in in_tmp),
           'the run folder was never seen in /tmp: %s' % sorted(in_tmp))
    for name, folder in planted.items():
        expect(os.readlink(os.path.join(shared, name)) == folder, 'the link %s was changed' % name)
        expect(os.listdir(folder) == [], 'written through the link %s: %s' % (name, os.listdir(folder)))
    check_bare_tmp_empty(private, kept)


def case_no_display(case):
    """Started without a display while its start-up sweep still runs (held
    by the tool): the installer ends with status 1, nothing installed or
    opened, and its run folder is gone with the rest: nothing is left in
    its temporary folder."""
    tool = os.path.join(case.dir, 'held-hdiutil')
    started, gate, ended = (os.path.join(case.dir, 'sweep-' + name) for name in ('started', 'released', 'ended'))
    # The held sweep removes nothing when let go.
    with open(tool, 'w') as f:
        f.write('#!/bin/sh\n'
                'if [ "$1" = sweep ]; then\n'
                '  : > "%s"\n'
                '  while [ ! -e "%s" ]; do sleep 0.05; done\n'
                '  : > "%s"\n'
                '  exit 0\n'
                'fi\n'
                'exec "%s" "$@"\n' % (started, gate, ended, case.build.hdiutil))
    os.chmod(tool, 0o755)
    # A download that cannot end first: one that had would go on to the
    # installation, which waits for the held sweep.
    port = case.serve(case.build.image(size_mb=8), 'slow', slow_rate=128 * 1024)
    case.installer = kd.Installer(case.build, case.dir, port, case.certs['ca'], tool, case.apps, case.user_apps,
                                  environment={'DISPLAY': None, 'WAYLAND_DISPLAY': None})
    case.installer.start(os.path.join(case.dir, 'installer.log'))
    try:
        status = case.installer.wait(RUN_TIMEOUT)
    finally:
        with open(gate, 'w'):
            pass
    if os.path.exists(started):
        kd.wait_for(lambda: os.path.exists(ended), RUN_TIMEOUT, 'the held sweep to end')
    expect(status == 1, 'the installer ended with status %d' % status)
    expect(case.installer.log_count('cannot open a display') == 1, 'no word of the missing display')
    check_nothing_done(case)


def case_squatted_tmp_folders(case):
    """Another user made the folders this user's would have in the temporary
    directory first (the disk-image tool's mount folder, and the name the
    installer once registered under): the installation completes in fresh
    private folders, and the other user's stay as they were."""
    if os.geteuid() != 0:
        print('skipped: making folders of another user needs root')
        return SKIP
    tmp = os.path.join(case.dir, 'tmp')
    os.makedirs(tmp, exist_ok=True)
    squatted = ['nvk-hdiutil-%d' % os.geteuid(), 'nvk-installer-%d' % os.geteuid()]
    for name in squatted:
        os.mkdir(os.path.join(tmp, name), 0o755)
        os.chown(os.path.join(tmp, name), 65534, 65534)
    case.start(case.serve(case.build.image()))
    check_installed(case, case.apps, not_ours=squatted)
    for name in squatted:
        st = os.lstat(os.path.join(tmp, name))
        expect(st.st_uid == 65534 and os.listdir(os.path.join(tmp, name)) == [], '%s was changed' % name)


def case_success_chunked(case):
    case.start(case.serve(case.build.image(), 'chunked'))
    check_installed(case, case.apps)


def case_replace_older(case):
    old = os.path.join(case.apps, kd.BUNDLE_NAME)
    shutil.copytree(kd.BROWSER_BUNDLE, old)
    os.makedirs(os.path.join(old, 'Contents', 'Resources'), exist_ok=True)
    with open(os.path.join(old, 'Contents', 'Resources', 'stale.txt'), 'w') as f:
        f.write('from the older version\n')
    with open(os.path.join(old, 'Contents', 'MacOS', 'QuorREL Kavel'), 'w') as f:
        f.write('#!/bin/sh\necho older\n')
    case.start(case.serve(case.build.image()))
    check_installed(case, case.apps)


def case_connection_dropped(case):
    case.start(case.serve(case.build.image(size_mb=8), 'drop'))
    check_failed_then_cancel(case)


def case_not_found(case):
    case.start(case.serve(case.build.image(), '404'))
    check_failed_then_cancel(case)


def case_untrusted_certificate(case):
    case.start(case.serve(case.build.image()), ca='other-ca')
    check_failed_then_cancel(case)
    entries = case.server.entries()
    expect(not any(e[2] == 'done' for e in entries), 'the image was served over an untrusted connection')


def case_connection_refused(case):
    case.start(kd.free_port())
    check_failed_then_cancel(case)


def case_no_bundle(case):
    case.start(case.serve(case.build.image('empty')))
    check_failed_then_cancel(case)


def case_tool_fails(case):
    tool = os.path.join(case.dir, 'failing-hdiutil')
    with open(tool, 'w') as f:
        f.write('#!/bin/sh\necho "hdiutil: attach failed - image not recognized" >&2\nexit 1\n')
    os.chmod(tool, 0o755)
    case.start(case.serve(case.build.image()), tool=tool)
    check_failed_then_cancel(case)


def case_applications_not_writable(case):
    # mkdir at the root of sysfs is refused (EPERM, or EACCES for a user)
    # even for root, which ignores permission bits: the file manager's
    # "no write permission", after which the installer uses the user's
    # folder.
    refused = '/sys/Applications'
    expect(not os.path.exists(refused), '%s exists' % refused)
    case.start(case.serve(case.build.image()), applications=refused)
    check_installed(case, case.user_apps)


def case_cancel_download(case):
    image = case.build.image(size_mb=8)
    case.start(case.serve(image, 'slow', slow_rate=128 * 1024))
    kd.wait_for(lambda: case.server.requests(), RUN_TIMEOUT, 'the download request')
    case.wait_state('downloading')
    case.shot('downloading')
    kd.click(case.window, 'cancel')
    # Cancelling a download shows the failure screen (nothing to retry
    # from yet is still a failure); Cancel there ends the installer.
    check_failed_then_cancel(case)
    kd.wait_for(lambda: case.server.finished(1), 30, 'the server to see the download end')
    expect(case.server.finished(1)[0][2] == 'aborted', 'the cancelled download ran to its end')


def case_retry(case):
    case.start(case.serve(case.build.image(), 'drop,ok'))
    case.wait_state('failed')
    case.shot('failed')
    expect(case.installer.leftovers(running=True) == [], 'the failed download was left behind')
    kd.click(case.window, 'retry')
    check_installed(case, case.apps)
    expect(len(case.server.requests()) == 2, 'expected two download requests')


def bus_reader(case):
    """The accessibility-bus reader the window tests build, when the bus
    and the reader are there."""
    reader = os.path.join(case.build.dir, 'platform', 'ui-gtk', 'platform_ui_gtk_atspi_reader')
    if not os.environ.get('DBUS_SESSION_BUS_ADDRESS') or not os.access(reader, os.X_OK):
        return None
    return reader


def bus_fields(reader, pid, role, title):
    """The installer's element of that role and title as a screen reader
    reads it from the bus: role, title, value, states, description (None
    when it is not there)."""
    r = subprocess.run([reader, str(pid), 'until', '%s\t%s\t' % (role, title)], capture_output=True, text=True,
                       timeout=60)
    for line in r.stdout.splitlines():
        fields = line.split('\t')
        if len(fields) >= 5 and fields[0] == role and fields[1] == title:
            return fields
    return None


def bus_states(reader, pid, role, title):
    """The states of that element (None when it is not there)."""
    fields = bus_fields(reader, pid, role, title)
    return fields[3].split(',') if fields else None


def case_keyboard_retry(case):
    """Keys alone: when the failure screen replaces the download, the
    keyboard focus a reader announces is on Retry without a key pressed,
    and Space there retries and installs."""
    reader = bus_reader(case)
    if not reader:
        print('skipped: no session bus or no accessibility reader')
        return SKIP
    case.start(case.serve(case.build.image(), 'drop,ok'))
    case.wait_state('failed')
    pid = case.installer.process.pid
    kd.wait_for(lambda: 'focused' in (bus_states(reader, pid, 'AXButton', 'Retry') or []), 60,
                'Retry to hold the keyboard focus')
    # The new screen's status goes with the focus, for a reader to announce.
    retry = bus_fields(reader, pid, 'AXButton', 'Retry')
    status = 'There was a problem installing QuorREL Kavel. Please try again.'
    expect(retry is not None and retry[4] == status, 'Retry does not carry the failure status: %r' % (retry,))
    case.shot('failed-focused')
    time.sleep(kd.SCREEN_SETTLE)
    # The window takes the keyboard without a click; Space acts on the focus.
    subprocess.run(['xdotool', 'mousemove', '--window', case.window, '5', '5', 'windowfocus', '--sync', case.window,
                    'key', 'space'], check=True, timeout=30)
    check_installed(case, case.apps)
    expect(len(case.server.requests()) == 2, 'expected two download requests')


def run_with_telemetry(case, mode, certificate=None):
    """One installation with every telemetry service behaving as mode says;
    returns (seconds from the start to the browser's launch, seconds from
    the launch to the installer's end, (requests, connections) that reached
    the telemetry services in between)."""
    started = time.monotonic()
    case.start(case.serve(case.build.image()), telemetry_mode=mode, telemetry_certificate=certificate)
    installer = case.installer
    kd.wait_for(installer.launch_record, RUN_TIMEOUT, 'the browser to record its launch', interval=0.01)
    launched = time.monotonic()
    launched_ns = time.time_ns()
    kd.wait_for(lambda: installer.process.poll() is not None, RUN_TIMEOUT, 'the installer to end', interval=0.01)
    finished = time.monotonic()
    finished_ns = time.time_ns()
    check_installed(case, case.apps)
    return launched - started, finished - launched, case.telemetry.attempts(launched_ns, finished_ns)


def check_telemetry_kept_privately(case):
    """What the back-ends keep (spools, crash record, settings) is the
    user's alone, and no key or token of a back-end is in it, in a file
    name or in the installer's output."""
    secrets = [kd.TelemetryServer.WRITE_KEY, kd.TelemetryServer.CLIENT_TOKEN, kd.TelemetryServer.STATSIG_KEY,
               base64.b64encode((kd.TelemetryServer.WRITE_KEY + ':').encode()).decode()]
    files = [os.path.join(case.dir, 'installer.log')]
    for base, dirs, names in os.walk(os.path.join(case.dir, 'xdg', 'data')):
        for name in dirs:
            mode = stat.S_IMODE(os.lstat(os.path.join(base, name)).st_mode)
            expect(mode == 0o700, '%s is a folder with mode %o' % (os.path.join(base, name), mode))
        for name in names:
            path = os.path.join(base, name)
            mode = stat.S_IMODE(os.lstat(path).st_mode)
            expect(mode == 0o600, '%s has mode %o' % (path, mode))
            files.append(path)
    for path in files:
        with open(path, 'rb') as f:
            data = f.read()
        if path.endswith('.batch') and b'gzip' in data.partition(b'\n')[0]:
            data = gzip.decompress(data.partition(b'\n')[2])
        for secret in secrets:
            expect(secret not in path and secret.encode() not in data, 'a back-end key is in %s' % path)


def untrusted_certificate(directory):
    """A certificate for 127.0.0.1 that no authority the installer trusts signed."""
    cert, key = os.path.join(directory, 'self-signed.pem'), os.path.join(directory, 'self-signed.key')
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
                    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def case_telemetry_down(case):
    """Every telemetry service failing in each of the ways networks fail:
    the installation takes as long as with working services, the installer
    ends at most the termination flush later, and no back-end retries in a
    loop while it waits for them."""
    reference = Case(case.build, case.name + '/ok')
    try:
        reference_install, reference_end, reference_attempts = run_with_telemetry(reference, 'ok')
    finally:
        reference.finish()
    for mode in ('hang', 'slow', 'close', '500', '429', '413', 'refuse', 'untrusted'):
        run = Case(case.build, case.name + '/' + mode)
        try:
            certificate = untrusted_certificate(run.dir) if mode == 'untrusted' else None
            install, end, (requests, connections) = run_with_telemetry(
                run, 'ok' if mode == 'untrusted' else mode, certificate)
            check_telemetry_kept_privately(run)
        finally:
            run.finish()
        print('%-9s installed in %.2f s, ended %.2f s later after %d requests on %d connections '
              '(working services: %.2f s, %.2f s, %d requests on %d connections)'
              % ((mode, install, end, requests, connections, reference_install, reference_end)
                 + tuple(reference_attempts)))
        expect(install <= reference_install + TELEMETRY_INSTALL_ALLOWANCE,
               'with telemetry "%s" the installation took %.2f s (working services: %.2f s)'
               % (mode, install, reference_install))
        expect(end <= latest_end(reference_end),
               'with telemetry "%s" the installer ended %.2f s after the launch (working services: %.2f s)'
               % (mode, end, reference_end))
        # Waiting for a failing service costs nothing: what the back-ends
        # try over the ending is their last flush and a retry or two after
        # their back-off, however long a busy machine makes the ending. A
        # retry loop tries dozens of times a second. (A refused connection
        # reaches no server and is not counted; its mode is held to the
        # ending's time above.)
        expect(requests <= ENDING_ATTEMPTS and connections <= ENDING_ATTEMPTS,
               'with telemetry "%s" the back-ends made %d requests on %d connections while the installer ended '
               '(at most %d each)' % (mode, requests, connections, ENDING_ATTEMPTS))


def close_at_once(case, mode):
    """Closes the window as soon as it is there, while the download and the
    experimentation client's start are under way; returns the seconds from
    the click to the installer's end."""
    case.start(case.serve(case.build.image(size_mb=8), 'slow', slow_rate=128 * 1024), telemetry_mode=mode)
    kd.click_close(case.window)
    clicked = time.monotonic()
    check_ended_cleanly(case)
    return time.monotonic() - clicked


def spooled_segment_events(case):
    """The product-analytics events the installer kept for its next start."""
    events = []
    for base, _, files in os.walk(os.path.join(case.dir, 'xdg')):
        if os.path.basename(base) != 'com.segment':
            continue
        for name in files:
            if name.endswith('.batch'):
                with open(os.path.join(base, name), 'rb') as f:
                    header, _, body = f.read().partition(b'\n')
                if header.endswith(b'gzip'):
                    body = gzip.decompress(body)
                events += json.loads(body)['batch']
    return events


def case_telemetry_down_close_early(case):
    """The window closed in the first moments with the telemetry services
    hanging or refusing: the installer ends cleanly, at most the
    termination flush later than with working services."""
    reference = Case(case.build, case.name + '/ok')
    try:
        reference_end = close_at_once(reference, 'ok')
        # What the run tracked and logged was sent before the end.
        expect(reference.telemetry.log_count('Installer window closed') == 1,
               'the log intake did not get the record of the closed window')
        expect(any(r['path'].endswith('/batch') for r in reference.telemetry.requests()),
               'no product-analytics batch arrived')
    finally:
        reference.finish()
    for mode in ('hang', 'refuse'):
        run = Case(case.build, case.name + '/' + mode)
        try:
            end = close_at_once(run, mode)
            expect(spooled_segment_events(run), 'no product-analytics event was kept for the next start')
        finally:
            run.finish()
        print('%-6s ended %.2f s after the click (working services: %.2f s)' % (mode, end, reference_end))
        expect(end <= latest_end(reference_end),
               'with telemetry "%s" the installer ended %.2f s after its window was closed (working services: %.2f s)'
               % (mode, end, reference_end))


CASES = {name[len('case_'):]: fn for name, fn in globals().items() if name.startswith('case_')}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build-dir', required=True)
    parser.add_argument('case', choices=sorted(CASES))
    args = parser.parse_args()
    if not kd.have_display():
        print('skipped: no DISPLAY')
        return SKIP
    for tool in ('xdotool', 'import'):
        if not shutil.which(tool):
            print('skipped: %s is not installed' % tool)
            return SKIP
    build = kd.Build(args.build_dir)
    build.check()
    case = Case(build, args.case)
    started = time.monotonic()
    try:
        if CASES[args.case](case) == SKIP:
            return SKIP
    except kd.Failure as failure:
        if case.installer and case.installer.process and case.installer.process.poll() is None:
            try:
                case.shot('at-failure')
            except Exception:  # noqa: BLE001
                pass
        print('FAILED %s: %s' % (args.case, failure))
        log = os.path.join(case.dir, 'installer.log')
        if os.path.exists(log):
            with open(log, errors='replace') as f:
                tail = f.read()[-4000:]
            print('--- installer output (last 4000 characters)\n' + tail)
        return 1
    finally:
        case.finish()
    print('passed %s in %.1f s (screens in %s)' % (args.case, time.monotonic() - started, case.screens))
    return 0


if __name__ == '__main__':
    sys.exit(main())
