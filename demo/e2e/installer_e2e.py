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
import os
import shutil
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import kavel_demo as kd  # noqa: E402

SKIP = 77
RUN_TIMEOUT = 120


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

    def serve(self, image, mode='ok', slow_rate=None):
        self.server = kd.Server(self.build, image, mode, log=os.path.join(self.dir, 'server.log'),
                                slow_rate=slow_rate)
        return self.server.port

    def start(self, port, ca='ca', tool=None, applications=None):
        self.installer = kd.Installer(
            self.build, self.dir, port, self.certs[ca] if ca else None, tool or self.build.hdiutil,
            applications or self.apps, self.user_apps)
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
        kd.stop_all(self.installer, self.server)


def expect(condition, message):
    if not condition:
        raise kd.Failure(message)


# ---- Checks

def check_installed(case, directory, record_timeout=30):
    installer = case.installer
    status = installer.wait(RUN_TIMEOUT)
    expect(status == 0, 'the installer ended with status %d' % status)
    target = os.path.join(directory, kd.BUNDLE_NAME)
    expect(os.path.isdir(target), 'no bundle at %s' % target)
    expect(kd.tree_digest(target) == kd.tree_digest(kd.BROWSER_BUNDLE),
           'the installed bundle differs from the one in the image')
    record = kd.wait_for(installer.launch_record, record_timeout, 'the browser to record its launch')
    expect(record == (target, ['installer']), 'the browser was launched as %r' % (record,))
    expect(installer.leftovers() == [], 'left behind in the temporary directory: %s' % installer.leftovers())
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
    expect(case.installer.leftovers() == [], 'the failed download was left behind')
    kd.click(case.window, 'retry')
    check_installed(case, case.apps)
    expect(len(case.server.requests()) == 2, 'expected two download requests')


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
        CASES[args.case](case)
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
