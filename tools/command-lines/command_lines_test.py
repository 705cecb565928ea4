#!/usr/bin/env python3
"""Every program and script the README and docs name answers --help with its
usage and exit status 0, and a bad argument with one line naming it and a
non-zero status, before doing any work. The gallery also fails cleanly when
it cannot write a picture, and starts without complaining about its string
tables.

  command_lines_test.py --source-dir DIR --hdiutil PATH --gallery PATH
                        [--fake-server PATH] --installer PATH
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

TIMEOUT = 120


def run(command, cwd):
    environment = dict(os.environ)
    # Nothing here may open a window.
    environment.pop('DISPLAY', None)
    environment.pop('WAYLAND_DISPLAY', None)
    result = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=TIMEOUT, env=environment)
    return result.returncode, result.stdout, result.stderr


def first_line(text):
    lines = text.strip('\n').splitlines()
    return lines[0] if lines else ''


def main():
    parser = argparse.ArgumentParser()
    for option in ('--source-dir', '--hdiutil', '--gallery', '--installer'):
        parser.add_argument(option, required=True)
    # Left out where the fake server is not built; its rows are then skipped.
    parser.add_argument('--fake-server')
    args = parser.parse_args()
    src = args.source_dir
    py = sys.executable

    def script(path):
        return ['bash', os.path.join(src, path)] if path.endswith('.sh') else [py, os.path.join(src, path)]

    rr = os.path.join(src, 'scripts/record-reference-images.sh')
    # (what is run, exit status, pattern its first line of output matches:
    # standard output for --help, standard error otherwise)
    cases = []
    for path, header in [
        ('scripts/run.sh', 'Sets up, builds and runs the main job'),
        ('scripts/test.sh', 'Sets up, builds from scratch'),
        ('scripts/setup.sh', 'Installs the Debian packages'),
        ('scripts/build-cost.sh', 'What a build spent'),
        ('scripts/check-headers.sh', 'Compiles every public header'),
        ('scripts/fuzz.sh', 'Builds the libFuzzer targets'),
        ('scripts/stress-tests.sh', 'Runs the chosen tests over and over'),
        ('demo/run-demo.sh', 'Demo of the installer'),
        ('demo/bench-install.sh', 'Benchmark of the installer'),
        ('demo/image/make-image.sh', 'Builds a demo disk image'),
    ]:
        name = os.path.basename(path)
        cases.append((script(path) + ['--help'], 0, re.escape(header)))
        if name != 'bench-install.sh':
            cases.append((script(path) + ['--bogus'], 2, re.escape(name) + r': unknown (option|argument) "--bogus"'))
    cases += [
        (['sh', rr, '--help'], 0, 'Remakes the reference images'),
        (['sh', rr, '--bogus'], 2, r'record-reference-images\.sh: unknown option "--bogus"'),
        (['sh', rr, '/missing/test'], 2, r'not an executable test binary: "/missing/test"'),
        (['sh', rr], 2, 'no test binary given'),
        (script('scripts/run.sh') + ['extra'], 2, r'run\.sh: takes no arguments, got "extra"'),
        (script('scripts/test.sh') + ['extra'], 2, r'test\.sh: takes no arguments, got "extra"'),
        (script('scripts/setup.sh') + ['Not_A!Package'], 2, r'not a Debian package name: "Not_A!Package"'),
        (script('scripts/build-cost.sh') + ['/missing/build'], 2, r'no build folder "/missing/build"'),
        (script('scripts/check-headers.sh') + ['abc'], 2, r'JOBS must be a whole number of at least 1, got "abc"'),
        (script('scripts/check-headers.sh') + ['2', 'a('], 2, r'REGEX is not a valid regular expression'),
        (script('scripts/fuzz.sh') + ['', 'soon'], 2, r'SECONDS must be a whole number, got "soon"'),
        (script('scripts/stress-tests.sh') + ['.', 'many'], 2, r'REPEATS must be a whole number of at least 1'),
        (script('demo/run-demo.sh') + ['/missing/build'], 2, r'no build folder "/missing/build"'),
        (script('demo/bench-install.sh') + ['/missing/build'], 2, r'no build folder "/missing/build"'),
        # Its options are the benchmark's, checked before anything starts.
        (script('demo/bench-install.sh') + [src, '--bogus'], 2, r'bench_install\.py: unrecognized arguments: --bogus'),
        (script('demo/image/make-image.sh') + ['--out', 'x.dmg', '--chunks', 'xz'], 2, r'--chunks must be'),
        (script('demo/image/make-image.sh') + ['--out'], 2, r'--out needs a value'),
        (script('demo/server/telemetry_server.py') + ['--help'], 0, 'usage: telemetry_server.py'),
        (script('demo/server/telemetry_server.py') + ['--cert', 'c', '--key', 'k', '--bogus'], 2,
         r'telemetry_server\.py: unrecognized arguments: --bogus'),
        (script('demo/server/telemetry_server.py') + ['--cert', '/missing', '--key', '/missing'], 2,
         r'--cert: no such file: /missing'),
        (script('demo/server/telemetry_server.py') + ['--cert', 'c', '--key', 'k', '--mode', 'sometimes'], 2,
         r"--mode: invalid choice: 'sometimes'"),
        (script('demo/bench_install.py') + ['--help'], 0, 'usage: bench_install.py'),
        (script('demo/bench_install.py') + ['--build-dir', '.', '--runs', 'two'], 2, r"--runs: invalid int value: 'two'"),
        (script('tools/make-dmg.py') + ['--chunks', 'xz', 'a', 'b'], 2, r"--chunks: invalid choice: 'xz'"),
        (script('tools/x-display/run_on_own_display.py') + ['--help'], 0, 'usage: run_on_own_display.py'),
        (script('tools/x-display/run_on_own_display.py'), 2, 'no command given'),
        # The build's generators and the keyring test wrapper the docs name.
        (script('localization/catalogue/generate_catalogue.py') + ['--help'], 0, r'usage: generate_catalogue\.py'),
        (script('localization/catalogue/generate_catalogue.py') + ['only-one'], 2,
         r'generate_catalogue\.py: the following arguments are required: out'),
        (script('Styleguide/tokens/generate_tokens.py') + ['--help'], 0, r"Generates the design system's token accessors"),
        (script('Styleguide/tokens/generate_tokens.py') + ['colors.tsv'], 2,
         r'generate_tokens\.py: expected COLORS TEST_COLORS IMAGES OUT_DIR, got 1 argument'),
        (['sh', os.path.join(src, 'platform/keychain/tests/with-throwaway-keyring.sh'), '--help'], 0,
         r'Runs a command on a private session bus'),
        (['sh', os.path.join(src, 'platform/keychain/tests/with-throwaway-keyring.sh')], 2, r'no command given'),
        ([args.hdiutil, '--help'], 0, 'Usage: hdiutil'),
        ([args.hdiutil, '-h'], 0, 'Usage: hdiutil'),
        ([args.hdiutil, 'mount', 'x'], 1, r'hdiutil: unknown verb "mount"'),
        ([args.hdiutil, 'sweep', '/tmp'], 1, r'hdiutil: sweep takes no argument, got "/tmp"'),
        ([args.hdiutil, 'attach', 'a.dmg', '-owner', 'soon'], 1, r'"-owner" takes PID:STARTTIME, not "soon"'),
        ([args.gallery, '--help'], 0, r'usage: styleguide_gallery \[--render DIR\]'),
        ([args.gallery, '--bogus'], 2, r'styleguide_gallery: unknown argument "--bogus"'),
        ([args.gallery, '--render'], 2, r'--render needs a folder'),
        ([args.installer, '--help'], 0, r'usage: VeskInstaller'),
        ([args.installer, '--bogus'], 2, r'VeskInstaller: unknown argument "--bogus"'),
    ]
    if args.fake_server:
        cases += [
            ([args.fake_server, '--help'], 0, r'usage: statsig-fake-server'),
            ([args.fake_server, '--bogus'], 2, r'unknown option "--bogus"'),
            ([args.fake_server, 'gate'], 2, r'expected NAME=true\|false or config:NAME=JSON, got "gate"'),
            ([args.fake_server, 'gate=maybe'], 2, r'the gate "gate" must be true or false, got "maybe"'),
            ([args.fake_server, 'config:x=notjson'], 2, r'the value of "config:x" is not a JSON object: notjson'),
        ]

    failures = []
    with tempfile.TemporaryDirectory() as work:
        def outcome(command):
            try:
                return run(command, work)
            except subprocess.TimeoutExpired:
                return None
        # A sanitized program takes a moment to start and to end: a few at once.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            outcomes = list(pool.map(outcome, [command for command, _, _ in cases]))
        for (command, status, pattern), result in zip(cases, outcomes):
            shown = ' '.join(os.path.relpath(c, src) if c.startswith(src) else c for c in command[-4:])
            if result is None:
                failures.append('%s: still running after %d s' % (shown, TIMEOUT))
                continue
            code, out, err = result
            line = first_line(out if status == 0 else err)
            if code != status or not re.search(pattern, line):
                failures.append('%s: exit %d, first line %r (wanted exit %d and %r)\n    stdout: %r\n    stderr: %r'
                                % (shown, code, line, status, pattern, out[:300], err[:300]))
            if status != 0 and out.strip() and command[0] not in (args.hdiutil,):
                failures.append('%s: a refusal printed to standard output: %r' % (shown, out[:200]))

        # The gallery cannot write its pictures into a folder of the process
        # file system: one line with the path and the reason, exit 1, no abort,
        # and no complaint about the string tables on the way.
        code, out, err = run([args.gallery, '--render', '/proc/self'], work)
        text = out + err
        if code != 1 or not re.search(r'styleguide_gallery: cannot write /proc/self/\S+\.png: \S', err):
            failures.append('gallery into /proc/self: exit %d, stderr %r' % (code, err[-500:]))
        for complaint in ('no string tables', 'Error loading localization'):
            if complaint in text:
                failures.append('gallery start: %r in its output: %r' % (complaint, text[-500:]))

    for failure in failures:
        print('FAIL ' + failure)
    print('%d command lines checked, %d failures' % (len(cases) + 1, len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
