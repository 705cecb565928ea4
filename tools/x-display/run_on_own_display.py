#!/usr/bin/env python3
"""Runs a command on an X display of its own and returns its exit status.

    run_on_own_display.py COMMAND [ARG...]

Window tests click at screen positions, move the pointer and own the
clipboard, so two of them on one display disturb each other. Each gets a
virtual display (Xvfb, 1280x800 points, 24-bit) that Xvfb numbers itself
(-displayfd: no race between tests starting together), and the display is
stopped when the command ends, however it ends. Without Xvfb the command
runs on the display it was given. With GDK_SCALE=2 (or 3, 4) in the
environment GTK counts that many device pixels a point, and the display has
as many more pixels: the same screen in points, as a high-density display
of the same size.

The command runs as the installer does, without GL (GTK's Cairo renderer,
GDK_DEBUG=gl-disable): Xvfb offers only Mesa's software GL, which says little
of a user's driver, and the shipped configuration is the one to keep right.
NVK_WINDOW_TEST_GL=1 in the environment leaves GTK's choice of renderer as
the environment has it (GL where it starts).

The command reads desktop settings (colour scheme, animations, fonts) from
GSettings' memory backend, which starts at the schemas' defaults: what a
test sees must not depend on the dark theme or larger text of the user who
runs it. A GSETTINGS_BACKEND already in the environment is kept.

Key autorepeat starts only after the longest delay the server takes (about
65 s): a test presses and releases keys through xdotool, and on a loaded
machine the server can see the release more than the usual 0.66 s after the
press and repeat the key: one ctrl+v would paste twice.
"""
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys

SCREEN_POINTS = (1280, 800)
# Milliseconds before a held key repeats, and between repeats: the most XKB takes.
AUTOREPEAT_MS = '65535'
START_TIMEOUT = 30
PR_SET_PDEATHSIG = 1


def die_with_parent():
    """Ends the child with this process, even when this one is killed."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def main():
    command = sys.argv[1:]
    usage = 'usage: run_on_own_display.py COMMAND [ARG...]'
    if command and command[0] in ('-h', '--help'):
        print(usage + '\nRuns COMMAND on a virtual X display of its own (Xvfb), without GL unless '
              'NVK_WINDOW_TEST_GL=1, and exits with its status.')
        return
    if not command:
        print('run_on_own_display.py: no command given (--help for usage)', file=sys.stderr)
        sys.exit(2)
    environment = dict(os.environ)
    if environment.get('NVK_WINDOW_TEST_GL') != '1':
        without_gl(environment)
    environment.setdefault('GSETTINGS_BACKEND', 'memory')
    xvfb = shutil.which('Xvfb')
    if not xvfb:
        os.execvpe(command[0], command, environment)

    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        [xvfb, '-displayfd', str(write_end), '-screen', '0', screen(environment), '-nolisten', 'tcp', '-noreset',
         '-ardelay', AUTOREPEAT_MS, '-arinterval', AUTOREPEAT_MS],
        pass_fds=(write_end,), preexec_fn=die_with_parent, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        number = read_display_number(read_end, server)
        os.close(read_end)
        environment['DISPLAY'] = ':%s' % number
        environment.pop('WAYLAND_DISPLAY', None)
        child = subprocess.Popen(command, env=environment, preexec_fn=die_with_parent)
        # CTest stops a test that ran out of time with SIGTERM or SIGKILL;
        # pass a SIGTERM on so the test's own clean-up runs.
        signal.signal(signal.SIGTERM, lambda *_: child.terminate())
        status = child.wait()
    finally:
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    sys.exit(status if status >= 0 else 128 - status)


def screen(environment):
    """Xvfb's screen: SCREEN_POINTS at GTK's scale (GDK_SCALE, 1 to 4)."""
    scale = environment.get('GDK_SCALE', '1')
    scale = int(scale) if scale in ('1', '2', '3', '4') else 1
    return '%dx%dx24' % (SCREEN_POINTS[0] * scale, SCREEN_POINTS[1] * scale)


def without_gl(environment):
    """The installer's own renderer settings, added to what GDK_DEBUG holds."""
    flags = [f for f in environment.get('GDK_DEBUG', '').split(',') if f]
    if 'gl-disable' not in flags:
        flags.append('gl-disable')
    environment['GDK_DEBUG'] = ','.join(flags)
    environment['GSK_RENDERER'] = 'cairo'


def read_display_number(fd, server):
    """The number Xvfb writes once it accepts connections."""
    data = b''
    while not data.endswith(b'\n'):
        ready, _, _ = select.select([fd], [], [], START_TIMEOUT)
        chunk = os.read(fd, 16) if ready else b''
        if not chunk:
            server.kill()
            sys.exit('Xvfb did not start (status %s)' % server.poll())
        data += chunk
    return int(data)


if __name__ == '__main__':
    main()
