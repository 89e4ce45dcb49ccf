"""serve.py on a port another server holds says so in one line and ends with status 1, leaving
the other server alone; on a free port it serves the page."""
import os
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.request

SERVE = os.path.join(os.path.dirname(__file__), "..", "serve.py")


class Serve(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        with open(os.path.join(self.folder.name, "index.html"), "w") as page:
            page.write("<title>SONAPAD</title>")

    def tearDown(self):
        self.folder.cleanup()

    def test_a_busy_port_is_told_in_one_line(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen()
            port = holder.getsockname()[1]
            done = subprocess.run([sys.executable, SERVE, self.folder.name, "--port", str(port)],
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout, "")
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertIn("cannot serve on 127.0.0.1 port %d" % port, lines[0])
        self.assertIn("--port", lines[0])

    def test_a_free_port_serves_the_page(self):
        server = subprocess.Popen([sys.executable, SERVE, self.folder.name, "--port", "0", "--quiet"],
                                  stdout=subprocess.PIPE, text=True)
        try:
            first = server.stdout.readline()  # "SONAPAD on http://127.0.0.1:PORT/"
            self.assertTrue(first.startswith("SONAPAD on http://127.0.0.1:"), first)
            with urllib.request.urlopen(first.split()[-1], timeout=30) as answer:
                self.assertIn(b"SONAPAD", answer.read())
        finally:
            server.terminate()
            server.wait(timeout=30)
            server.stdout.close()


if __name__ == "__main__":
    unittest.main()
