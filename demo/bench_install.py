#!/usr/bin/env python3
"""Benchmark of the whole installer against its plain-tool equivalent, all
measured in one run on this machine, side by side:

1. install time: the installer end to end (process start to exit) for an
   image of --size-mb on loopback HTTPS, against `curl -o` of the same file
   + `7zz x` of the image + `cp -a` of the bundle, for each chunk kind
   (goal: ratio <= 1.15). Each run prints the load average at its start
   and the time of each phase: the installer's from the marks it and the
   disk-image tool write to the file NVK_INSTALLER_PHASE_LOG names (with
   each 7-Zip pass of the attach apart), the tools' step by step; a table
   of medians by phase follows. --baseline-tool runs the installer with
   another build of the disk-image tool in the same alternation;
2. peak memory: the installer's peak resident set (VmHWM) and the peak of
   its whole process tree, tools included, as the image grows, for each
   chunk kind (goal: < 80 MB, flat);
3. start-up latency: from process start to the download request reaching
   the server, as logged by the server (goal: < 100 ms);
4. the same latency with every telemetry back-end configured (pointed at the
   loopback telemetry fake) against all of them off (no keys), alternating
   starts of a small image (goal: at most 10 ms more). --startup-only runs
   only this part.

The images' payload compresses like a real application's files; --chunks
names the chunk kinds to measure (tools/make-dmg.py).

usage: bench_install.py --build-dir DIR [--size-mb 200] [--runs 3]
                        [--memory-sizes 20,50,100,200,500] [--chunks zlib,bzip2,lzfse,raw]
                        [--startup-runs 15] [--startup-only] [--baseline-tool PATH]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kavel_demo as kd  # noqa: E402


def fresh_directory(path):
    """An empty directory at path. Installed bundles keep the image's modes,
    so folders without write permission are opened up before removal."""
    def open_up(function, target, _):
        # The launched stand-in browser may still be renaming its record
        # into place, so an entry can vanish between listing and removal.
        try:
            os.chmod(os.path.dirname(target), 0o755)
            if os.path.isdir(target) and not os.path.islink(target):
                os.chmod(target, 0o755)
            function(target)
        except FileNotFoundError:
            pass
    # The stand-in browser the last run launched may still be writing
    # there; a few attempts outlast it.
    for attempt in range(5):
        if not os.path.lexists(path):
            break
        try:
            shutil.rmtree(path, onerror=open_up)
        except OSError:
            if attempt == 4:
                raise
            time.sleep(0.2)
    os.makedirs(path)


def read_status(pid, missing=None):
    """The kB fields of /proc/PID/status, or missing once the process is gone."""
    try:
        with open('/proc/%d/status' % pid) as f:
            return {k: int(v.split()[0]) for k, v in (line.split(':', 1) for line in f) if v.strip().endswith('kB')}
    except (OSError, ValueError):
        return missing


def process_tree(pid):
    """The process and its descendants, leaving out a child that shares its
    parent's memory before it runs its own program (posix_spawn's vfork),
    which would count the parent's pages twice."""
    pids, pending = [], [(pid, None)]
    while pending:
        current, parent_exe = pending.pop()
        try:
            exe = os.readlink('/proc/%d/exe' % current)
        except OSError:
            continue
        if exe != parent_exe:
            pids.append(current)
        try:
            for task in os.listdir('/proc/%d/task' % current):
                with open('/proc/%d/task/%s/children' % (current, task)) as f:
                    pending += [(int(child), exe) for child in f.read().split()]
        except OSError:
            pass
    return pids


PHASE_LOG_VARIABLE = 'NVK_INSTALLER_PHASE_LOG'
INSTALL_TIMEOUT = 600
# The installer's phases in the order they run: (name, first mark, last
# mark); a phase whose marks are missing is left out.
INSTALLER_PHASES = [
    ('to request', 'start', 'request'),
    ('download', 'request', 'download.end'),
    ('hand-over', 'download.end', 'attach.start'),
    ('attach', 'attach.start', 'attach.end'),
    ('copy', 'attach.end', 'copy.end'),
    ('launch', 'copy.end', 'launch.end'),
    ('detach+clean-up', 'launch.end', 'remove.end'),
    ('exit', 'remove.end', 'end'),
]
# Parts of those, shown beside them: the disk-image tool's passes (7-Zip
# runs, side by side where they overlap) and the steps of the exit.
INSTALLER_PARTS = [
    ('attach', 'list', 'hdiutil.list.start', 'hdiutil.list.end'),
    ('attach', 'partition', 'hdiutil.partition.start', 'hdiutil.partition.end'),
    ('attach', 'decode', 'hdiutil.decode.start', 'hdiutil.decode.end'),
    ('attach', 'stream', 'hdiutil.stream.start', 'hdiutil.stream.end'),
    ('attach', 'extract', 'hdiutil.extract.start', 'hdiutil.extract.end'),
    ('attach', 'modes+links', 'hdiutil.tree.start', 'hdiutil.tree.end'),
    ('copy', 'copy', 'copy.start', 'copy.end'),
    ('detach+clean-up', 'detach', 'detach.start', 'detach.end'),
    ('exit', 'on-screen wait', 'remove.end', 'terminate'),
    ('exit', 'terminate', 'terminate', 'terminated'),
    ('exit', 'main loop end', 'terminated', 'exit'),
    ('exit', 'process end', 'exit', 'end'),
]
TOOL_PHASES = ['curl', '7zz x', 'cp -a', 'rm']


def installer_phases(phase_log, started_ns, request_ns, ended_ns):
    """Seconds of each phase (and part) of one run from the marks the
    installer and the disk-image tool wrote, the server's request time and
    the process's start and end as seen here."""
    marks = {'start': started_ns, 'request': request_ns, 'end': ended_ns}
    try:
        with open(phase_log) as f:
            for line in f:
                name, _, stamp = line.partition(' ')
                if stamp.strip().isdigit():
                    # The last removal is the download's; every other mark is taken once.
                    if name not in marks or name == 'remove.end':
                        marks[name] = int(stamp)
    except OSError:
        pass
    phases = {}
    for name, first, last in INSTALLER_PHASES:
        if first in marks and last in marks:
            phases[name] = (marks[last] - marks[first]) / 1e9
    for _, name, first, last in INSTALLER_PARTS:
        if first in marks and last in marks:
            phases[name] = (marks[last] - marks[first]) / 1e9
    return phases


def describe_installer(phases):
    parts = []
    for name, _, _ in INSTALLER_PHASES:
        if name not in phases:
            continue
        inner = ['%s %.2f' % (part, phases[part]) for phase, part, _, _ in INSTALLER_PARTS
                 if phase == name and part in phases and part != name]
        parts.append('%s %.2f' % (name, phases[name]) + (' (%s)' % ', '.join(inner) if inner else ''))
    return ' | '.join(parts)


def describe_tools(phases):
    return ' | '.join('%s %.2f' % (name, phases[name]) for name in TOOL_PHASES if name in phases)


def median_phases(runs, names):
    return {name: statistics.median(run[name] for run in runs) for name in names if all(name in run for run in runs)}


def load_average():
    return '%.1f %.1f %.1f' % os.getloadavg()


def run_installer(build, work, image, certs, telemetry=False, phases=None, tool=None):
    """One installation; returns (seconds, VmHWM MB, process tree peak MB, ms to request).
    With a dict as phases, fills it with the times of the run's phases
    (installer_phases); tool: another disk-image tool than the build's."""
    fresh_directory(work)
    phase_log = os.path.join(work, 'phases.log')
    server = kd.Server(build, image, 'ok', log=os.path.join(work, 'server.log'))
    installer = None
    fake = None
    try:
        if telemetry:
            fake = kd.TelemetryServer(build, os.path.join(work, 'telemetry.log'))
        installer = kd.Installer(build, work, server.port, certs['ca'], tool or build.hdiutil,
                                 os.path.join(work, 'Applications'), os.path.join(work, 'home', 'Applications'),
                                 telemetry=fake, environment={PHASE_LOG_VARIABLE: phase_log})
        hwm = [0]
        tree = [0]
        start = time.monotonic()
        process = installer.start(os.path.join(work, 'installer.log'))
        started_ns = installer.started_ns

        def sample():
            # The installer's own high-water mark, and the largest sum of
            # resident sets over the installer and all its descendants
            # (hdiutil, 7-Zip) seen at one time: an upper bound, as pages
            # shared between them (libraries) count once per process.
            while True:
                status = read_status(process.pid)
                if status is None:
                    return
                hwm[0] = max(hwm[0], status.get('VmHWM', 0))
                tree[0] = max(tree[0], sum(read_status(pid, {}).get('VmRSS', 0) for pid in process_tree(process.pid)))
                time.sleep(0.01)
        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        # A failed installation waits for Retry or Cancel: ended after a
        # while, and reported by its status.
        guard = threading.Timer(INSTALL_TIMEOUT, process.kill)
        guard.start()
        _, status, _ = os.wait4(process.pid, 0)
        guard.cancel()
        ended_ns = time.time_ns()
        process.returncode = os.waitstatus_to_exitcode(status)
        seconds = time.monotonic() - start
        sampler.join(1)
        if process.returncode != 0:
            raise kd.Failure('installer ended with status %d' % process.returncode)
        if not os.path.isdir(os.path.join(work, 'Applications', kd.BUNDLE_NAME)):
            raise kd.Failure('nothing installed')
        requests = server.requests()
        to_request_ms = (requests[0][0] - started_ns) / 1e6
        if phases is not None:
            phases.update(installer_phases(phase_log, started_ns, requests[0][0], ended_ns))
        if fake and not fake.requests():
            raise kd.Failure('nothing reached the telemetry fake')
        return seconds, hwm[0] / 1024, tree[0] / 1024, to_request_ms
    finally:
        kd.stop_all(installer, server, fake)


def run_tools(build, work, image, certs, phases=None):
    """The same job with curl, 7zz and cp; returns seconds, and with a dict
    as phases fills it with each tool's time."""
    fresh_directory(work)
    server = kd.Server(build, image, 'ok')
    try:
        start = time.monotonic()
        download = os.path.join(work, 'download.dmg')
        subprocess.run(['curl', '-sS', '--fail', '--cacert', certs['ca'], '-o', download,
                        'https://127.0.0.1:%d%s' % (server.port, kd.IMAGE_PATH)], check=True)
        downloaded = time.monotonic()
        subprocess.run(['7zz', 'x', '-y', '-bd', '-o' + os.path.join(work, 'volume'), download], check=True,
                       stdout=subprocess.DEVNULL)
        extracted = time.monotonic()
        os.makedirs(os.path.join(work, 'Applications'))
        subprocess.run(['cp', '-a', os.path.join(work, 'volume', kd.BUNDLE_NAME),
                        os.path.join(work, 'Applications')], check=True)
        copied = time.monotonic()
        os.remove(download)
        end = time.monotonic()
        if phases is not None:
            phases.update({'curl': downloaded - start, '7zz x': extracted - downloaded, 'cp -a': copied - extracted,
                           'rm': end - copied})
        return end - start
    finally:
        server.stop()


def startup_with_and_without_telemetry(build, work, certs, runs):
    image = build.image()
    on, off = [], []
    for _ in range(runs):
        off.append(run_installer(build, os.path.join(work, 'startup'), image, certs)[3])
        on.append(run_installer(build, os.path.join(work, 'startup'), image, certs, telemetry=True)[3])
    a, b = statistics.median(on), statistics.median(off)
    print('\n4. process start to download request, every telemetry back-end on loopback fakes vs all off')
    print('   back-ends on : median %.1f ms (min %.1f, max %.1f)' % (a, min(on), max(on)))
    print('   back-ends off: median %.1f ms (min %.1f, max %.1f)' % (b, min(off), max(off)))
    print('   difference of medians %+.1f ms over %d alternating pairs (goal: at most +10 ms)' % (a - b, runs),
          flush=True)


def file_system_of(path):
    """The file system type and mount point holding path (from /proc/mounts)."""
    path = os.path.realpath(path)
    best = ('?', '/')
    try:
        with open('/proc/mounts') as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 3 and (path == fields[1] or path.startswith(fields[1].rstrip('/') + '/')):
                    if len(fields[1]) >= len(best[1]):
                        best = (fields[2], fields[1])
    except OSError:
        pass
    return '%s (%s)' % best


def print_phase_table(summary):
    """Medians of each phase by chunk kind, installer beside the tools."""
    print('\n   medians by phase, seconds (installer | tools)')
    columns = [name for name, _, _ in INSTALLER_PHASES]
    print('   %-11s %6s %6s %5s | %s | %s' % ('chunks', 'ours', 'tools', 'ratio',
                                            ' '.join('%8s' % c[:8] for c in columns),
                                            ' '.join('%6s' % c for c in TOOL_PHASES)))
    for kind, ours, tools, phases, tool_phases in summary:
        print('   %-11s %6.2f %6.2f %5.2f | %s | %s' % (
            kind, ours, tools, ours / tools,
            ' '.join('%8s' % ('%.3f' % phases[c] if c in phases else '-') for c in columns),
            ' '.join('%6s' % ('%.3f' % tool_phases[c] if c in tool_phases else '-') for c in TOOL_PHASES)))
        parts = ['%s %.3f' % (part, phases[part]) for _, part, _, _ in INSTALLER_PARTS if part in phases]
        print('   %-11s parts: %s' % ('', ', '.join(parts)))


def main():
    parser = argparse.ArgumentParser()
    # A bad argument is one line naming it, not the whole usage first.
    parser.error = lambda message: (print('%s: %s (--help for usage)' % (parser.prog, message), file=sys.stderr), sys.exit(2))
    parser.add_argument('--build-dir', required=True)
    parser.add_argument('--size-mb', type=int, default=200)
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--memory-sizes', default='20,50,100,200')
    parser.add_argument('--chunks', default='zlib,bzip2,lzfse,raw')
    parser.add_argument('--startup-runs', type=int, default=15)
    parser.add_argument('--startup-only', action='store_true')
    parser.add_argument('--check-arguments', action='store_true', help='check the arguments and stop')
    parser.add_argument('--baseline-tool', help='another build of the disk-image tool (bin/hdiutil), run by the '
                        'installer in the same alternation as the build\'s own, to compare the two')
    args = parser.parse_args()
    if args.check_arguments:
        return 0
    build = kd.Build(args.build_dir)
    build.check()
    certs = build.certificates()
    work = os.path.join(build.root, 'bench')
    if args.startup_only:
        startup_with_and_without_telemetry(build, work, certs, args.startup_runs)
        shutil.rmtree(work, ignore_errors=True)
        return 0

    sizes = sorted({int(s) for s in args.memory_sizes.split(',')} | {args.size_mb})
    kinds = args.chunks.split(',')
    images = {}
    for kind in kinds:
        for size in sizes:
            print('making the %d MB image with %s chunks...' % (size, kind), flush=True)
            images[kind, size] = build.image(size_mb=size, chunks=kind)

    print('\n1. install of the %d MB image (%d runs each, alternating; median), TMPDIR of the runs on %s'
          % (args.size_mb, args.runs, file_system_of(work)))
    print('   per run: load average (1, 5, 15 min) at its start, then each phase in seconds')
    latency = []
    summary = []
    for kind in kinds:
        ours, tools, our_phases, tool_phases, baseline, baseline_phases = [], [], [], [], [], []
        for run in range(args.runs):
            if args.baseline_tool:
                load = load_average()
                phases = {}
                seconds, _, _, _ = run_installer(build, os.path.join(work, 'installer'), images[kind, args.size_mb],
                                                 certs, phases=phases, tool=os.path.abspath(args.baseline_tool))
                baseline.append(seconds)
                baseline_phases.append(phases)
                print('   %-6s run %d baseline  %.2f s, load %s: %s' % (kind, run + 1, seconds, load,
                                                                        describe_installer(phases)), flush=True)
            load = load_average()
            phases = {}
            seconds, _, _, to_request = run_installer(build, os.path.join(work, 'installer'),
                                                      images[kind, args.size_mb], certs, phases=phases)
            ours.append(seconds)
            our_phases.append(phases)
            latency.append(to_request)
            print('   %-6s run %d installer %.2f s, load %s: %s' % (kind, run + 1, seconds, load,
                                                                    describe_installer(phases)), flush=True)
            load = load_average()
            phases = {}
            tools.append(run_tools(build, os.path.join(work, 'tools'), images[kind, args.size_mb], certs,
                                   phases=phases))
            tool_phases.append(phases)
            print('   %-6s run %d tools     %.2f s, load %s: %s' % (kind, run + 1, tools[-1], load,
                                                                    describe_tools(phases)), flush=True)
        a, b = statistics.median(ours), statistics.median(tools)
        print('   %-6s installer %6.2f s (runs: %s); curl + 7zz x + cp -a %6.2f s (runs: %s); ratio %.2f (goal <= 1.15)'
              % (kind, a, ', '.join('%.2f' % x for x in ours), b, ', '.join('%.2f' % x for x in tools), a / b),
              flush=True)
        names = [name for name, _, _ in INSTALLER_PHASES] + [part for _, part, _, _ in INSTALLER_PARTS]
        if baseline:
            c = statistics.median(baseline)
            print('   %-6s with the baseline tool %6.2f s (runs: %s); ratio to the tools %.2f'
                  % (kind, c, ', '.join('%.2f' % x for x in baseline), c / b), flush=True)
            summary.append((kind + '/base', c, b, median_phases(baseline_phases, names),
                            median_phases(tool_phases, TOOL_PHASES)))
        summary.append((kind, a, b, median_phases(our_phases, names), median_phases(tool_phases, TOOL_PHASES)))
    print_phase_table(summary)

    print('\n2. peak memory by chunk kind and image size (goal: process tree < 80 MB and flat)')
    print('   %-6s %8s %16s %18s   %s' % ('chunks', 'image', 'installer VmHWM', 'process tree peak',
                                           'load at the start'))
    for kind in kinds:
        trees = []
        for size in sizes:
            load = load_average()
            _, hwm, tree, to_request = run_installer(build, os.path.join(work, 'memory'), images[kind, size], certs)
            latency.append(to_request)
            trees.append(tree)
            print('   %-6s %5d MB %13.1f MB %15.1f MB   %s' % (kind, size, hwm, tree, load), flush=True)
        print('   %-6s growth from %d to %d MB: %+.1f MB' % (kind, sizes[0], sizes[-1], trees[-1] - trees[0]))

    print('\n3. process start to download request at the server')
    print('   median %.1f ms, max %.1f ms over %d starts (goal < 100 ms)'
          % (statistics.median(latency), max(latency), len(latency)))
    startup_with_and_without_telemetry(build, work, certs, args.startup_runs)
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
