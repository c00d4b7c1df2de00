#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for the certificate test.

Makes a fresh self-signed certificate for 127.0.0.1 with openssl, listens on a free port, prints
"PORT <n>" once it accepts connections, then logs one line per event on standard output:
"HANDSHAKE-FAILED <reason>" when a client gives up on the certificate, "REQUEST <method> <path>"
for every request that got through. Every page is the same bright green page. Ends after
--seconds, or when it is killed.
"""
import argparse
import http.server
import os
import ssl
import subprocess
import sys
import tempfile
import threading

PAGE = (b"<!DOCTYPE html><html><head><title>secret</title></head>"
        b"<body style='margin:0;background:#00ff00'><h1>secret</h1></body></html>")


def log(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        log("REQUEST GET " + self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    def get_request(self):
        sock, addr = self.socket.accept()
        return sock, addr

    def finish_request(self, request, client_address):
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            log("HANDSHAKE-FAILED " + str(e).replace("\n", " "))
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        except (ssl.SSLError, OSError) as e:
            log("CONNECTION-ERROR " + str(e).replace("\n", " "))
        finally:
            try:
                tls.close()
            except OSError:
                pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=120.0)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="vitrel-tls-") as d:
        cert, key = os.path.join(d, "cert.pem"), os.path.join(d, "key.pem")
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = Server(context)
        log("PORT %d" % server.server_address[1])
        threading.Thread(target=server.serve_forever, daemon=True).start()
        threading.Event().wait(args.seconds)
        server.shutdown()


if __name__ == "__main__":
    main()
