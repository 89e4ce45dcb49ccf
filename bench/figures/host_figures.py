"""Instructions per sweep of the program built for the host, counted by callgrind: the host-linked
runner (the build without link-time optimisation and without inlining, so that each of the
program's functions is counted apart from the others and from the platform's) runs a scenario of idle sweeps and one of key changes, and the figures are
the differences between runs of different lengths, so that start-up and the report drop out.

    host_figures.py BUILD_DIR PORT          (PORT: mpu or serial)
"""

import os
import re
import subprocess
import sys
import tempfile

START = """args TONES.TXT 1 100
file A:\\TONES.TXT crlf
1
Acoustic Grand Piano
end
"""


def scenario(idle, changes):
    # changes sweeps alternate C down and C up: each one change, a Note On or a Note Off.
    lines = ["sweep"] * idle + ["sweep C" if i % 2 == 0 else "sweep" for i in range(changes)]
    return START + "\n".join(lines) + "\n"


def program_functions(build, port):
    names = set()
    for lib in ("libsonapad_program_plain.a", "libsonapad_port_%s_plain.a" % port,
                "libplatform_shared_plain.a"):
        out = subprocess.run(["nm", "-C", "--defined-only", os.path.join(build, lib)],
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            fields = line.split(" ", 2)
            if len(fields) == 3 and fields[1] in "TtW":
                names.add(fields[2])
    return names


def costs(build, port, text, inclusive):
    with tempfile.TemporaryDirectory() as tmp:
        scn = os.path.join(tmp, "run.scn")
        out = os.path.join(tmp, "callgrind.out")
        with open(scn, "w") as f:
            f.write(text)
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                        os.path.join(build, "sonapad-vm-%s-plain" % port), scn],
                       capture_output=True, check=True)
        annotated = subprocess.run(
            ["callgrind_annotate", "--threshold=100",
             "--inclusive=" + ("yes" if inclusive else "no"), out],
            capture_output=True, text=True, check=True).stdout
    result = {}
    total = None
    for line in annotated.splitlines():
        m = re.match(r"\s*([\d,]+)\s+(\([^)]*\)\s+)?(.*)$", line)
        if not m:
            continue
        count = int(m.group(1).replace(",", ""))
        rest = m.group(3)
        if rest.startswith("PROGRAM TOTALS"):
            total = count
            continue
        # file:function [object]
        name = rest.split(":", 1)[1] if ":" in rest else rest
        name = re.sub(r" \[[^\]]*\]$", "", name)
        name = re.sub(r" \[clone [^\]]*\]", "", name)
        result[name] = result.get(name, 0) + count
    return total, result


def figures(build, port, idle, changes, functions):
    total, self_cost = costs(build, port, scenario(idle, changes), inclusive=False)
    _, inclusive = costs(build, port, scenario(idle, changes), inclusive=True)
    # The key-sense delay is the I/O waits and nothing else: its loop counts with them.
    own = sum(c for name, c in self_cost.items()
              if name in functions and name != "key_sense_delay()")
    return {
        "all": total,
        "own": own,
        "key-sense": inclusive.get("sense_key_group(unsigned char)", 0),
        "io-waits": inclusive.get("key_sense_delay()", 0),
    }


def main():
    build, port = sys.argv[1], sys.argv[2]
    functions = program_functions(build, port)
    n = 200
    base = figures(build, port, 20, 0, functions)
    idle = figures(build, port, 20 + n, 0, functions)
    change = figures(build, port, 20, n, functions)
    print("host build, sonapad-vm-%s (callgrind, instructions per sweep)" % port)
    print("  %-34s %9s %9s %9s %7s" % ("", "all", "key-sense", "io-waits", "own"))
    for label, run in (("idle sweep", idle), ("sweep with one note key change", change)):
        d = {k: (run[k] - base[k]) / n for k in base}
        print("  %-34s %9.0f %9.0f %9.0f %7.0f" % (label, d["all"], d["key-sense"], d["io-waits"],
                                                   d["own"]))
    print("  (all: the whole runner, the virtual PC-98's answers included; own: the program's"
          " functions alone)")


if __name__ == "__main__":
    main()
