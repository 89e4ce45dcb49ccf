"""The player's screen as a user sees it, for the README: sonapad-mpu on a pseudo-terminal of
80 x 25 (the test's terminal, which speaks the kitty keyboard protocol), GM.TXT, program 1,
velocity 100, with C, E and G held; the screen that pyte draws from its bytes is written out as
text and as an HTML page of its cells, which page_picture.mjs photographs.

    python3 player_screen.py BUILD OUT_FOLDER
"""
import html
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "player", "tests"))
from fake_terminal import FakeTerminal  # noqa: E402

COLOURS = {"default": None, "black": "#000", "red": "#c33", "green": "#3c3", "brown": "#cc3",
           "blue": "#36c", "magenta": "#c3c", "cyan": "#3cc", "white": "#ddd"}


def cell_html(cell):
    fg, bg = COLOURS.get(cell.fg, None) or "#ddd", COLOURS.get(cell.bg, None) or "#111"
    if cell.reverse:
        fg, bg = bg, fg
    style = "color:%s;background:%s%s" % (fg, bg, ";font-weight:bold" if cell.bold else "")
    return '<span style="%s">%s</span>' % (style, html.escape(cell.data or " "))


def main():
    build, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        # A JACK server of no one's and a recording: the screen is the one of any output.
        t = FakeTerminal([os.path.abspath(os.path.join(build, "sonapad-mpu")), "--record", "take.mid",
                          "GM.TXT", "1", "100"], rows=25, columns=80, cwd=folder,
                         env={"JACK_DEFAULT_SERVER": "sonapad-none-%d" % os.getpid(), "LC_ALL": "", "LANG": "C.UTF-8"})
        try:
            if not t.wait_for(lambda: t.row(5).endswith("Acoustic Grand Piano"), timeout=30):
                sys.exit("player_screen.py: the player drew no screen:\n%s" % t.output.decode(errors="replace"))
            for key in "cbm":  # C4, E4, G4 on the bottom letter row
                t.press(key)
            lit = lambda: sum(row.count("\u25a0") for row in t.screen.display) == 3  # noqa: E731
            if not t.wait_for(lit, timeout=30):
                sys.exit("player_screen.py: the held keys never lit:\n" + "\n".join(t.screen.display))
            rows = [t.screen.display[r].rstrip() for r in range(t.screen.lines)]
            cells = ["".join(cell_html(t.screen.buffer[r][c]) for c in range(t.screen.columns))
                     for r in range(t.screen.lines)]
            for key in "cbm":
                t.release(key)
            t.press("esc")
            t.finish(timeout=30)
        finally:
            if t.process.poll() is None:
                t.process.kill()
    with open(os.path.join(out, "player.txt"), "w", encoding="utf-8") as text:
        text.write("\n".join(rows).rstrip("\n") + "\n")
    with open(os.path.join(out, "player.html"), "w", encoding="utf-8") as page:
        page.write('<!doctype html><meta charset="utf-8"><body style="margin:0;background:#111">'
                   '<pre id="screen" style="display:inline-block;margin:0;padding:12px;'
                   'font:16px/1.2 \'DejaVu Sans Mono\',monospace;background:#111">%s</pre>' % "\n".join(cells))


if __name__ == "__main__":
    main()
