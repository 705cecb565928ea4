#!/usr/bin/env python3
"""Benchmark of the whole installer against its plain-tool equivalent, all
measured in one run on this machine, side by side:

1. install time: the installer end to end (process start to exit) for an
   image of --size-mb on loopback HTTPS, against `curl -o` of the same file
   + `7zz x` of the image + `cp -a` of the bundle, for each chunk kind
   (goal: ratio <= 1.2);
2. peak memory: the installer's peak resident set (VmHWM) and the peak of
   its whole process tree, tools included, as the image grows, for each
   chunk kind (goal: < 100 MB, flat);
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
                        [--startup-runs 15] [--startup-only]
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


def run_installer(build, work, image, certs, telemetry=False):
    """One installation; returns (seconds, VmHWM MB, process tree peak MB, ms to request)."""
    fresh_directory(work)
    server = kd.Server(build, image, 'ok', log=os.path.join(work, 'server.log'))
    installer = None
    fake = None
    try:
        if telemetry:
            fake = kd.TelemetryServer(build, os.path.join(work, 'telemetry.log'))
        installer = kd.Installer(build, work, server.port, certs['ca'], build.hdiutil,
                                 os.path.join(work, 'Applications'), os.path.join(work, 'home', 'Applications'),
                                 telemetry=fake)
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
        _, status, _ = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        seconds = time.monotonic() - start
        sampler.join(1)
        if process.returncode != 0:
            raise kd.Failure('installer ended with status %d' % process.returncode)
        if not os.path.isdir(os.path.join(work, 'Applications', kd.BUNDLE_NAME)):
            raise kd.Failure('nothing installed')
        requests = server.requests()
        to_request_ms = (requests[0][0] - started_ns) / 1e6
        if fake and not fake.requests():
            raise kd.Failure('nothing reached the telemetry fake')
        return seconds, hwm[0] / 1024, tree[0] / 1024, to_request_ms
    finally:
        kd.stop_all(installer, server, fake)


def run_tools(build, work, image, certs):
    """The same job with curl, 7zz and cp; returns seconds."""
    fresh_directory(work)
    server = kd.Server(build, image, 'ok')
    try:
        start = time.monotonic()
        download = os.path.join(work, 'download.dmg')
        subprocess.run(['curl', '-sS', '--fail', '--cacert', certs['ca'], '-o', download,
                        'https://127.0.0.1:%d%s' % (server.port, kd.IMAGE_PATH)], check=True)
        subprocess.run(['7zz', 'x', '-y', '-bd', '-o' + os.path.join(work, 'volume'), download], check=True,
                       stdout=subprocess.DEVNULL)
        os.makedirs(os.path.join(work, 'Applications'))
        subprocess.run(['cp', '-a', os.path.join(work, 'volume', kd.BUNDLE_NAME),
                        os.path.join(work, 'Applications')], check=True)
        os.remove(download)
        return time.monotonic() - start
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build-dir', required=True)
    parser.add_argument('--size-mb', type=int, default=200)
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--memory-sizes', default='20,50,100,200')
    parser.add_argument('--chunks', default='zlib,bzip2,lzfse,raw')
    parser.add_argument('--startup-runs', type=int, default=15)
    parser.add_argument('--startup-only', action='store_true')
    args = parser.parse_args()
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

    print('\n1. install of the %d MB image (%d runs each, alternating; median)' % (args.size_mb, args.runs))
    latency = []
    for kind in kinds:
        ours, tools = [], []
        for _ in range(args.runs):
            seconds, _, _, to_request = run_installer(build, os.path.join(work, 'installer'),
                                                      images[kind, args.size_mb], certs)
            ours.append(seconds)
            latency.append(to_request)
            tools.append(run_tools(build, os.path.join(work, 'tools'), images[kind, args.size_mb], certs))
        a, b = statistics.median(ours), statistics.median(tools)
        print('   %-6s installer %6.2f s (runs: %s); curl + 7zz x + cp -a %6.2f s (runs: %s); ratio %.2f (goal <= 1.2)'
              % (kind, a, ', '.join('%.2f' % x for x in ours), b, ', '.join('%.2f' % x for x in tools), a / b),
              flush=True)

    print('\n2. peak memory by chunk kind and image size (goal: process tree < 100 MB and flat)')
    print('   %-6s %8s %16s %18s' % ('chunks', 'image', 'installer VmHWM', 'process tree peak'))
    for kind in kinds:
        trees = []
        for size in sizes:
            _, hwm, tree, to_request = run_installer(build, os.path.join(work, 'memory'), images[kind, size], certs)
            latency.append(to_request)
            trees.append(tree)
            print('   %-6s %5d MB %13.1f MB %15.1f MB' % (kind, size, hwm, tree), flush=True)
        print('   %-6s growth from %d to %d MB: %+.1f MB' % (kind, sizes[0], sizes[-1], trees[-1] - trees[0]))

    print('\n3. process start to download request at the server')
    print('   median %.1f ms, max %.1f ms over %d starts (goal < 100 ms)'
          % (statistics.median(latency), max(latency), len(latency)))
    startup_with_and_without_telemetry(build, work, certs, args.startup_runs)
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
