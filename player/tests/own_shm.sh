#!/bin/sh
# Runs a test that starts JACK servers with a /dev/shm of its own, where it can (as root, through
# unshare). JACK keeps a registry of at most 8 servers in /dev/shm, and a server that was killed
# keeps its slot there until one of the same name starts again: on a machine that has run many
# tests (or other working copies' tests) a new server would be refused. A registry of its own also
# keeps apart two tests that start their servers at the same moment. Elsewhere the test runs as
# it is.
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null 2>&1 && unshare --mount true 2>/dev/null; then
  exec unshare --mount --propagation private \
    sh -c 'mount -t tmpfs -o size=256m,mode=1777 tmpfs /dev/shm && exec "$@"' sh "$@"
fi
exec "$@"
