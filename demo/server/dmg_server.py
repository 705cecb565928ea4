#!/usr/bin/env python3
"""HTTPS server for the browser's disk image, for the demo and the
end-to-end tests of the installer.

It serves one file at the installer's fixed path and answers each request
in the behaviour named by --mode. --mode takes a comma-separated list: the
n-th request to the image is answered with the n-th behaviour, the last one
repeating, so "404,ok" fails once and then succeeds (Retry).

  ok        200 with Content-Length
  chunked   200, chunked transfer encoding, no Content-Length
  404       404 Not Found
  drop      200 with Content-Length, then the connection is closed after
            half of the body
  slow      200 with Content-Length, sent at --slow-rate bytes per second
            (a download that is still running when the test acts)

Every request is logged to --log as one line: "<unix time ns> <n> <mode>
<method> <path>" when it arrives, and "<unix time ns> <n> done|aborted
<bytes sent>" when it ends. The chosen port is written to --port-file once
the socket listens.
"""
import argparse
import http.server
import os
import socket
import ssl
import sys
import threading
import time

IMAGE_PATH = '/kavel/public/QuorREL_Kavel.dmg'
BLOCK = 1 << 20


class State:
    def __init__(self, modes, image, log, slow_rate):
        self.modes = modes
        self.image = image
        self.log_path = log
        self.slow_rate = slow_rate
        self.count = 0
        self.lock = threading.Lock()

    def next_mode(self):
        with self.lock:
            self.count += 1
            n = self.count
        return n, self.modes[min(n, len(self.modes)) - 1]

    def log(self, line):
        if not self.log_path:
            return
        with self.lock, open(self.log_path, 'a') as f:
            f.write('%d %s\n' % (time.time_ns(), line))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    server_version = 'KavelDemo/1.0'

    def log_message(self, *args):
        pass

    def do_GET(self):
        state = self.server.state
        if self.path != IMAGE_PATH:
            self.send_error(404)
            return
        n, mode = state.next_mode()
        state.log('%d %s %s %s' % (n, mode, self.command, self.path))
        sent = 0
        try:
            sent = self.answer(mode, state)
            self.wfile.flush()
            state.log('%d done %d' % (n, sent))
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            state.log('%d aborted %d' % (n, sent))
            self.close_connection = True

    def answer(self, mode, state):
        if mode == '404':
            body = b'Not Found\n'
            self.send_response(404)
            self.send_header('Content-Type', 'text/plain')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return len(body)
        size = os.path.getsize(state.image)
        self.send_response(200)
        self.send_header('Content-Type', 'application/octet-stream')
        if mode == 'chunked':
            self.send_header('Transfer-Encoding', 'chunked')
        else:
            self.send_header('Content-Length', str(size))
        if mode == 'drop':
            self.send_header('Connection', 'close')
        self.end_headers()
        limit = size // 2 if mode == 'drop' else size
        sent = 0
        with open(state.image, 'rb') as f:
            while sent < limit:
                step = min(BLOCK if mode != 'slow' else max(state.slow_rate // 10, 1), limit - sent)
                block = f.read(step)
                if not block:
                    break
                if mode == 'chunked':
                    self.wfile.write(b'%x\r\n' % len(block) + block + b'\r\n')
                else:
                    self.wfile.write(block)
                sent += len(block)
                if mode == 'slow':
                    self.wfile.flush()
                    time.sleep(0.1)
        if mode == 'chunked':
            self.wfile.write(b'0\r\n\r\n')
        if mode == 'drop':
            self.wfile.flush()
            self.close_connection = True
            # An abrupt close: no TLS close_notify, like a peer that died.
            self.connection.shutdown(socket.SHUT_RDWR)
        return sent


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    # A bad argument is one line naming it, not the whole usage first.
    parser.error = lambda message: (print('%s: %s (--help for usage)' % (parser.prog, message), file=sys.stderr), sys.exit(2))
    parser.add_argument('--image', required=True)
    parser.add_argument('--cert', required=True)
    parser.add_argument('--key', required=True)
    parser.add_argument('--mode', default='ok')
    parser.add_argument('--port', type=int, default=0)
    parser.add_argument('--port-file')
    parser.add_argument('--log')
    parser.add_argument('--slow-rate', type=int, default=256 * 1024)
    args = parser.parse_args()

    for option in ('image', 'cert', 'key'):
        if not os.path.isfile(getattr(args, option)):
            parser.error('--%s: no such file: %s' % (option, getattr(args, option)))
    modes = args.mode.split(',')
    for m in modes:
        if m not in ('ok', 'chunked', '404', 'drop', 'slow'):
            parser.error('unknown mode ' + m)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server(('127.0.0.1', args.port), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.state = State(modes, args.image, args.log, args.slow_rate)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + '.tmp'
        with open(tmp, 'w') as f:
            f.write('%d\n' % port)
        os.replace(tmp, args.port_file)
    print('serving %s at https://127.0.0.1:%d%s (%s)' % (args.image, port, IMAGE_PATH, args.mode), flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    sys.exit(main())
