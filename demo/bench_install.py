#!/usr/bin/env python3
"""Benchmark of the whole installer against its plain-tool equivalent, all
measured in one run on this machine, side by side:

1. install time: the installer end to end (process start to exit) for an
   image of --size-mb on loopback HTTPS, against `curl -o` of the same file
   + `7zz x` of the image + `cp -a` of the bundle (goal: ratio <= 1.2);
2. peak memory: the installer's peak resident set (VmHWM, and the peak of
   its process tree from wait4) as the image grows (goal: < 100 MB, flat);
3. start-up latency: from process start to the download request reaching
   the server, as logged by the server (goal: < 100 ms).

usage: bench_install.py --build-dir DIR [--size-mb 200] [--runs 3]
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


def run_installer(build, work, image, certs):
    """One installation; returns (seconds, VmHWM MB, tree max RSS MB, ms to request)."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    server = kd.Server(build, image, 'ok', log=os.path.join(work, 'server.log'))
    installer = None
    try:
        installer = kd.Installer(build, work, server.port, certs['ca'], build.hdiutil,
                                 os.path.join(work, 'Applications'), os.path.join(work, 'home', 'Applications'))
        hwm = [0]
        start = time.monotonic()
        process = installer.start(os.path.join(work, 'installer.log'))
        started_ns = installer.started_ns

        def sample():
            path = '/proc/%d/status' % process.pid
            while True:
                try:
                    with open(path) as f:
                        for line in f:
                            if line.startswith('VmHWM:'):
                                hwm[0] = max(hwm[0], int(line.split()[1]))
                except OSError:
                    return
                time.sleep(0.01)
        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        seconds = time.monotonic() - start
        sampler.join(1)
        if process.returncode != 0:
            raise kd.Failure('installer ended with status %d' % process.returncode)
        if not os.path.isdir(os.path.join(work, 'Applications', kd.BUNDLE_NAME)):
            raise kd.Failure('nothing installed')
        requests = server.requests()
        to_request_ms = (requests[0][0] - started_ns) / 1e6
        return seconds, hwm[0] / 1024, usage.ru_maxrss / 1024, to_request_ms
    finally:
        kd.stop_all(installer, server)


def run_tools(build, work, image, certs):
    """The same job with curl, 7zz and cp; returns seconds."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build-dir', required=True)
    parser.add_argument('--size-mb', type=int, default=200)
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--memory-sizes', default='20,50,100,200')
    args = parser.parse_args()
    build = kd.Build(args.build_dir)
    build.check()
    certs = build.certificates()
    work = os.path.join(build.root, 'bench')

    sizes = sorted({int(s) for s in args.memory_sizes.split(',')} | {args.size_mb})
    images = {}
    for size in sizes:
        print('making the %d MB image...' % size, flush=True)
        images[size] = build.image(size_mb=size)

    print('\n1. install of the %d MB image (%d runs each, alternating; median)' % (args.size_mb, args.runs))
    ours, tools, latency = [], [], []
    for _ in range(args.runs):
        seconds, _, _, to_request = run_installer(build, os.path.join(work, 'installer'), images[args.size_mb], certs)
        ours.append(seconds)
        latency.append(to_request)
        tools.append(run_tools(build, os.path.join(work, 'tools'), images[args.size_mb], certs))
    a, b = statistics.median(ours), statistics.median(tools)
    print('   installer end to end      %7.2f s   (runs: %s)' % (a, ', '.join('%.2f' % x for x in ours)))
    print('   curl + 7zz x + cp -a      %7.2f s   (runs: %s)' % (b, ', '.join('%.2f' % x for x in tools)))
    print('   ratio                     %7.2f     (goal <= 1.2)' % (a / b))

    print('\n2. peak memory of the installer by image size')
    print('   %8s %14s %22s' % ('image', 'installer VmHWM', 'process tree max RSS'))
    peaks = []
    for size in sizes:
        _, hwm, tree, to_request = run_installer(build, os.path.join(work, 'memory'), images[size], certs)
        latency.append(to_request)
        peaks.append(hwm)
        print('   %5d MB %11.1f MB %19.1f MB' % (size, hwm, tree))
    print('   growth from %d to %d MB: %+.1f MB (goal: < 100 MB and flat)' % (sizes[0], sizes[-1], peaks[-1] - peaks[0]))

    print('\n3. process start to download request at the server')
    print('   median %.1f ms, max %.1f ms over %d starts (goal < 100 ms)'
          % (statistics.median(latency), max(latency), len(latency)))
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
