#!/usr/bin/env bash
# What the Quick start's commands download and take on a fresh Debian 12: a minimal root made by
# debootstrap, this tree cloned into it, then one command run in it under chroot and timed. Prints
# the packages apt-get installed, what it downloaded, the disk the root grew by, and the time of
# each step. Run as root, with debootstrap installed (Debian: debootstrap) and the network:
#
#   setup/fresh_root_figures.sh FOLDER play    the play command: set-up, build, the player ready
#   setup/fresh_root_figures.sh FOLDER test    the test command's set-up and build (the tests
#                                              themselves are timed by ctest)
#
# FOLDER is made (or, holding a root made by debootstrap already, taken as it is) and left in place.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${1:?usage: fresh_root_figures.sh FOLDER play|test}
purpose=${2:?usage: fresh_root_figures.sh FOLDER play|test}
case $purpose in
  play) setup="bash setup/setup.sh"; configure="-DBUILD_TESTING=OFF" ;;
  test) setup="bash setup/setup.sh --tests"; configure="-DBUILD_TESTING=ON" ;;
  *) echo "fresh_root_figures.sh: play or test, not $purpose" >&2; exit 2 ;;
esac

if [ ! -x "$root/usr/bin/apt-get" ]; then
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >/dev/null
fi
cat > "$root/etc/apt/sources.list" <<'EOF'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A network behind a proxy of its own: the root trusts the certificate authorities this machine
# added, as a fresh machine there would (npm ci checks the registry's certificate).
mkdir -p "$root/usr/local/share/ca-certificates"
cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/" 2>/dev/null || true
rm -rf "$root/sonapad"
git -C "$here" archive --format=tar --prefix=sonapad/ HEAD | tar -x -C "$root"

mounted=()
cleanup() { local m; for m in "${mounted[@]}"; do umount -l "$m" || true; done; }
trap cleanup EXIT
for m in proc sys dev dev/pts dev/shm; do
  mount --bind "/$m" "$root/$m"
  mounted=("$root/$m" "${mounted[@]}")
done

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 bash -c "cd /sonapad && $1"; }
packages_before=$(in_root "dpkg-query -W -f='.\n' | wc -l")
disk_before=$(du -sxm "$root" | cut -f1)
archives=$root/var/cache/apt/archives
rm -f "$archives"/*.deb

seconds() { local start=$SECONDS; in_root "$1" > "$root/step.log" 2>&1 || { tail -20 "$root/step.log"; exit 1; }; echo $((SECONDS - start)); }
setup_s=$(seconds "$setup")
downloaded=$(du -cm "$archives"/*.deb 2>/dev/null | tail -1 | cut -f1)
packages_after=$(in_root "dpkg-query -W -f='.\n' | wc -l")
rm -f "$archives"/*.deb
build_s=$(seconds "cmake -S . -B build $configure >/dev/null && cmake --build build -j\$(nproc) >/dev/null")
disk_after=$(du -sxm "$root" | cut -f1)

echo "$purpose: $setup: $((packages_after - packages_before)) packages, $downloaded MB downloaded, $setup_s s"
echo "$purpose: the build: $build_s s; the root grew by $((disk_after - disk_before)) MB (the build folder included)"
