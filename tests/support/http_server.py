#!/usr/bin/env python3
"""A file server for the update tests that can leave out or spoil headers and bodies.

Serves the files of --root on 127.0.0.1 on a free port and prints that port on its first line,
then "GET PATH" on a line of its own as each GET arrives.
--mode is one of:
  normal             the files as they are
  no-last-modified   without the Last-Modified header
  bad-last-modified  with a Last-Modified header that is no date
  no-content-length  without the Content-Length header
  short-body         half the body, then the connection closed
  hang               the connection accepted, and never an answer
  slow               the body in pieces of 1 KiB, 10 ms apart (about 100 KiB/s)
  stalled            the headers and half the body, then nothing more
  chunked-endless    the first answer as in normal; later ones chunked and never ending
  chunked-cut        the first answer as in normal; later ones half the body as one chunk,
                     then the connection closed without the last chunk
  html               a web page with status 200 in place of every file (a captive portal)
"""
import argparse
import email.utils
import http.server
import os
import sys
import threading
import time

HTML = b"<html><head><title>Sign in</title></head><body>Please sign in.</body></html>\n"


def make_handler(mode):
    requests = {"count": 0}
    lock = threading.Lock()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def send_header(self, keyword, value):
            if keyword == "Last-Modified":
                if mode == "no-last-modified":
                    return
                if mode == "bad-last-modified":
                    value = "yesterday, around noon"
            if keyword == "Content-Length" and mode == "no-content-length":
                return
            super().send_header(keyword, value)

        def do_GET(self):
            with lock:
                requests["count"] += 1
                first = requests["count"] == 1
                print("GET", self.path, flush=True)
            if mode == "hang":
                time.sleep(3600)
                return
            if mode == "html":
                return self.send_page()
            if mode in ("chunked-endless", "chunked-cut") and not first:
                return self.send_chunked()
            super().do_GET()

        def send_page(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(HTML)))
            self.send_header("Last-Modified", email.utils.formatdate(usegmt=True))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(HTML)
            self.close_connection = True

        def send_chunked(self):
            path = self.translate_path(self.path)
            with open(path, "rb") as f:
                body = f.read()
            self.protocol_version = "HTTP/1.1"  # chunks need it
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Last-Modified", self.date_time_string(os.stat(path).st_mtime))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            try:
                if mode == "chunked-cut":
                    half = body[: len(body) // 2]
                    self.wfile.write(b"%x\r\n" % len(half) + half + b"\r\n")
                    self.wfile.flush()
                    return
                piece = (body or b"z") * max(1, 65536 // max(1, len(body)))
                while True:
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                    self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass

        def copyfile(self, source, outputfile):
            try:
                if mode in ("short-body", "stalled"):
                    size = os.fstat(source.fileno()).st_size
                    outputfile.write(source.read(size // 2))
                    outputfile.flush()
                    if mode == "stalled":
                        time.sleep(3600)
                    return
                if mode == "slow":
                    while True:
                        piece = source.read(1024)
                        if not piece:
                            return
                        outputfile.write(piece)
                        outputfile.flush()
                        time.sleep(0.01)
                super().copyfile(source, outputfile)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client read the headers and went away, as it may

        def log_message(self, format, *args):
            pass

    return Handler


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that hangs up early is expected here


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--mode", default="normal")
    args = parser.parse_args()
    os.chdir(args.root)
    server = QuietServer(("127.0.0.1", 0), make_handler(args.mode))
    server.daemon_threads = True
    # The test that started this server holds its stdin: when that test ends, even by a crash,
    # stdin closes and the server goes with it.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
