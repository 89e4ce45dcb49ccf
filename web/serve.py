#!/usr/bin/env python3
"""Serves build/web/ on localhost, cross-origin isolated from the first load.

    python3 web/serve.py [FOLDER] [--port N]

The program's worker sleeps on a SharedArrayBuffer until a key changes, and browsers give one
only to a cross-origin isolated page: every response carries
Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp. (Any
other static server works too: there the page's service worker adds the two headers, and the
page loads once more.) Every file is revalidated, so that a new build is seen at once.
"""
import argparse
import functools
import http.server
import os
import sys


class IsolatedHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".js": "text/javascript",
        ".wasm": "application/wasm",
        ".sf2": "application/octet-stream",
        ".otf": "font/otf",
        ".TXT": "text/plain",
    }

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Serve SONAPAD's page on localhost.")
    parser.add_argument("folder", nargs="?", default=os.path.join(here, "..", "build", "web"))
    parser.add_argument("--port", type=int, default=8098, help="0 takes a free one (default 8098)")
    parser.add_argument("--quiet", action="store_true", help="no line per request")
    arguments = parser.parse_args()
    if not os.path.isfile(os.path.join(arguments.folder, "index.html")):
        sys.exit(f"serve.py: {arguments.folder}: no index.html (build first: cmake --build build)")
    handler = functools.partial(IsolatedHandler, directory=arguments.folder)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", arguments.port), handler)
    except OSError as error:
        sys.exit(f"serve.py: cannot serve on 127.0.0.1 port {arguments.port}: {error.strerror} "
                 "(another server there? --port N chooses another, --port 0 a free one)")
    server.verbose = not arguments.quiet
    print(f"SONAPAD on http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
