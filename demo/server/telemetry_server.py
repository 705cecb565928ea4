#!/usr/bin/env python3
"""Loopback HTTPS stand-in for every telemetry back-end the installer talks
to, for the demo, the end-to-end tests and the start-up benchmark: the
experimentation service ("/v1/initialize" answered with no gates, configs
or layers; "/v1/rgstr"), product analytics ("/batch"), log intake
("/api/v2/logs") and crash reports ("/api/<project>/envelope/").

Every request is accepted and logged to --log as one JSON line: the arrival
time (unix ns), the method, the path and the body, gunzipped when it came
compressed and parsed when it is JSON ("/api/<project>/envelope/" bodies are
newline-separated JSON and logged as a list). Every connection accepted
is logged to --connections-log as one line, its arrival time (unix ns),
before its TLS handshake, so that attempts that never make a request (an
untrusted certificate) are counted too. The chosen port is written to
--port-file once the socket listens.

--mode makes it a failing service, for every path alike: "hang" reads each
request and never answers, "slow" answers after --delay seconds, "500",
"413" and "429" (with "Retry-After: --delay") answer with that status, and
"close" sends half a status line and hangs up. Requests are logged in
every mode.
"""
import argparse
import gzip
import http.server
import json
import os
import ssl
import sys
import threading
import time

INITIALIZE_RESPONSE = json.dumps({'feature_gates': {}, 'dynamic_configs': {}, 'layer_configs': {},
                                  'has_updates': True, 'time': 0, 'hash_used': 'sha256'}).encode()


def decode(path, raw, encoding):
    if encoding == 'gzip' or raw[:2] == b'\x1f\x8b':
        try:
            raw = gzip.decompress(raw)
        except OSError:
            return None
    text = raw.decode('utf-8', errors='replace')
    try:
        if path.endswith('/envelope/'):
            return [json.loads(line) for line in text.splitlines() if line.strip()]
        return json.loads(text) if text else None
    except ValueError:
        return text


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *_):
        pass

    def setup(self):
        # The handshake runs here, on the connection's own thread, so that a
        # slow or failing one holds up no other connection.
        self.request.do_handshake()
        super().setup()

    def do_POST(self):
        arrived = time.time_ns()
        length = int(self.headers.get('Content-Length') or 0)
        raw = self.rfile.read(length) if length else b''
        path = self.path.split('?', 1)[0]
        entry = {'time': arrived, 'method': 'POST', 'path': path,
                 'body': decode(path, raw, self.headers.get('Content-Encoding'))}
        self.server.record(entry)
        if self.fail():
            return
        body = INITIALIZE_RESPONSE if path.endswith('/initialize') else b'{}'
        self.send_response(202 if path.endswith('/logs') or path.endswith('/intake') else 200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def fail(self):
        """Answers as the failing mode says; False in "ok" and "slow"."""
        mode, delay = self.server.mode, self.server.delay
        if mode == 'hang':
            while not self.server.stopping.wait(1):
                pass
            self.close_connection = True
            return True
        if mode == 'slow':
            time.sleep(delay)
            return False
        if mode == 'close':
            self.wfile.write(b'HTTP/1.1 2')
            self.wfile.flush()
            self.close_connection = True
            return True
        if mode in ('500', '413', '429'):
            self.send_response(int(mode))
            if mode == '429':
                self.send_header('Retry-After', str(int(delay)))
            self.send_header('Content-Length', '0')
            self.end_headers()
            return True
        return False

    def do_GET(self):
        self.server.record({'time': time.time_ns(), 'method': 'GET', 'path': self.path, 'body': None})
        self.send_response(404)
        self.send_header('Content-Length', '0')
        self.end_headers()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, log, mode='ok', delay=0.0, context=None, connections_log=None):
        super().__init__(address, Handler)
        self.lock = threading.Lock()
        self.log = log
        self.connections_log = connections_log
        self.context = context
        self.mode = mode
        self.delay = delay
        self.stopping = threading.Event()

    def get_request(self):
        connection, address = self.socket.accept()
        if self.connections_log:
            with self.lock, open(self.connections_log, 'a') as f:
                f.write('%d\n' % time.time_ns())
        return self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        # A client that gives up or distrusts the certificate is one of the
        # failures under test, not a fault of the fake.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)

    def record(self, entry):
        if not self.log:
            return
        line = json.dumps(entry) + '\n'
        with self.lock, open(self.log, 'a') as f:
            f.write(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    # A bad argument is one line naming it, not the whole usage first.
    parser.error = lambda message: (print('%s: %s (--help for usage)' % (parser.prog, message), file=sys.stderr), sys.exit(2))
    parser.add_argument('--cert', required=True)
    parser.add_argument('--key', required=True)
    parser.add_argument('--port', type=int, default=0)
    parser.add_argument('--port-file')
    parser.add_argument('--log')
    parser.add_argument('--connections-log')
    parser.add_argument('--mode', default='ok', choices=('ok', 'hang', 'slow', 'close', '500', '413', '429'))
    parser.add_argument('--delay', type=float, default=5.0)
    args = parser.parse_args()

    for option in ('cert', 'key'):
        if not os.path.isfile(getattr(args, option)):
            parser.error('--%s: no such file: %s' % (option, getattr(args, option)))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server(('127.0.0.1', args.port), args.log, args.mode, args.delay, context, args.connections_log)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + '.tmp'
        with open(tmp, 'w') as f:
            f.write('%d\n' % port)
        os.replace(tmp, args.port_file)
    print('telemetry fake at https://127.0.0.1:%d' % port, flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()


if __name__ == '__main__':
    sys.exit(main())
