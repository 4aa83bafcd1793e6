#!/usr/bin/env python3
"""A file server for the update tests that can leave out or spoil headers.

Serves the files of --root on 127.0.0.1 on a free port and prints that port on its first line.
--mode normal | no-last-modified | bad-last-modified | no-content-length | short-body | hang
"""
import argparse
import http.server
import os
import sys
import threading
import time


def make_handler(mode):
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
            if mode == "hang":
                time.sleep(3600)
                return
            super().do_GET()

        def copyfile(self, source, outputfile):
            try:
                if mode == "short-body":
                    size = os.fstat(source.fileno()).st_size
                    outputfile.write(source.read(size // 2))
                    outputfile.flush()
                    return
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
