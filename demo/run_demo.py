#!/usr/bin/env python3
"""The installer's demo: serves a demo browser image over HTTPS on
loopback, runs the installer against it in a real window, and shows what
it installed and how it launched the browser.

usage: run_demo.py --build-dir DIR [--size-mb N]
"""
import argparse
import os
import shutil
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kavel_demo as kd  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    # A bad argument is one line naming it, not the whole usage first.
    parser.error = lambda message: (print('%s: %s (--help for usage)' % (parser.prog, message), file=sys.stderr), sys.exit(2))
    parser.add_argument('--build-dir', required=True)
    parser.add_argument('--size-mb', type=int, default=24)
    args = parser.parse_args()
    build = kd.Build(args.build_dir)
    build.check()
    work = os.path.join(build.root, 'run')
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    applications = os.path.join(work, 'Applications')
    screens = os.path.join(work, 'screens')

    print('Making the demo disk image (%d MB)...' % args.size_mb, flush=True)
    image = build.image(size_mb=args.size_mb)
    certs = build.certificates()
    # Throttled to about 8 MB/s so the progress can be watched.
    server = kd.Server(build, image, 'slow', log=os.path.join(work, 'server.log'), slow_rate=8 << 20)
    installer = None
    telemetry = None
    try:
        print('Serving https://127.0.0.1:%d%s' % (server.port, kd.IMAGE_PATH), flush=True)
        telemetry = kd.TelemetryServer(build, os.path.join(work, 'telemetry.log'))
        print('Telemetry back-ends at https://127.0.0.1:%d' % telemetry.port, flush=True)
        installer = kd.Installer(build, work, server.port, certs['ca'], build.hdiutil, applications,
                                 os.path.join(work, 'home', 'Applications'), telemetry=telemetry)
        print('Running the installer (configuration: %s)' % os.path.join(installer.app_dir, 'Info.plist'),
              flush=True)
        installer.start(os.path.join(work, 'installer.log'))
        shots = []
        try:
            window = kd.find_window(installer.process, 60)
            kd.wait_for(lambda: server.requests() or installer.process.poll() is not None, 60, 'the download')
            time.sleep(1.0)  # let the progress bar move before the picture
            if window and installer.process.poll() is None:
                shots.append(kd.screenshot(window, os.path.join(screens, 'downloading.png')))
        except Exception as error:  # noqa: BLE001 - pictures are a bonus
            print('(no screenshot: %s)' % error)
        status = installer.wait(300)
        record = kd.wait_for(installer.launch_record, 30, 'the browser to start') if status == 0 else None
    finally:
        kd.stop_all(installer, server, telemetry)
        telemetry_paths = sorted({r['path'] for r in telemetry.requests()}) if telemetry else []

    print()
    print('Installer exit status: %d' % status)
    print('Telemetry received at: %s' % (', '.join(telemetry_paths) if telemetry_paths else 'nothing'))
    bundle = os.path.join(applications, kd.BUNDLE_NAME)
    if os.path.isdir(bundle):
        print('Installed: %s' % bundle)
        for base, _, files in sorted(os.walk(bundle)):
            for name in sorted(files):
                path = os.path.join(base, name)
                print('  %-60s %10d bytes' % (os.path.relpath(path, applications), os.path.getsize(path)))
    else:
        print('Nothing was installed in %s' % applications)
    if record:
        print('The browser was started from %s with arguments %s' % record)
    leftovers = installer.leftovers()
    print('Left in the temporary directory: %s' % (', '.join(leftovers) if leftovers else 'nothing'))
    for shot in shots:
        print('Screenshot: %s' % shot)
    with open(os.path.join(work, 'installer.log'), errors='replace') as f:
        out = f.read().strip()
    if out:
        print('Installer and browser output:\n  ' + out.replace('\n', '\n  '))
    return 0 if status == 0 and record and record[1] == ['installer'] else 1


if __name__ == '__main__':
    sys.exit(main())
