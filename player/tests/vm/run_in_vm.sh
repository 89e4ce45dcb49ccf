#!/bin/bash
# Runs a command inside a small virtual machine that has what this machine may lack: the ALSA
# sequencer (/dev/snd/seq with its "Midi Through" port, from snd-seq-dummy) and uinput
# (/dev/uinput, and the /dev/input/event* devices it makes).
#
#   run_in_vm.sh COMMAND [ARGUMENT...]
#
# The machine is QEMU (TCG: no KVM needed) with the host's own Debian kernel and an initramfs
# built here from busybox and the kernel's modules. The host's / is shared in read-only over 9p
# and becomes the machine's root (chroot), so COMMAND finds python3, aconnect, aseqdump and the
# built player where they are on the host; what the machine writes (in /tmp, /run, /dev/shm)
# stays in its own memory. COMMAND runs as root in the current folder with this environment; its
# output (standard output and error) comes back on standard output and its status is this
# script's status. Files to bring back go in VM_RESULTS, a folder that is the same path inside
# and out (given by the caller, who keeps it; else a temporary one).
#
# Exit 77 when qemu-system-x86_64, a kernel or busybox is missing (a skip; with CI set, 1).
# VM_TIMEOUT (seconds, default 240) bounds the whole run; the machine's console goes to
# VM_CONSOLE (default: a file in the run's folder, printed when the run fails).
set -u

[ $# -gt 0 ] || { echo "usage: run_in_vm.sh COMMAND [ARGUMENT...]" >&2; exit 2; }

missing() {
  echo "run_in_vm: $1" >&2
  if [ -n "${CI:-}" ]; then exit 1; fi
  exit 77
}

qemu=$(command -v qemu-system-x86_64) || missing "no qemu-system-x86_64 (Debian package qemu-system-x86)"
busybox=/bin/busybox
[ -x "$busybox" ] && "$busybox" --list 2>/dev/null | grep -qx insmod ||
  missing "no static busybox with insmod (Debian package busybox-static)"
kernel=
for candidate in /boot/vmlinuz-*; do
  release=${candidate#/boot/vmlinuz-}
  [ -r "$candidate" ] && [ -f "/lib/modules/$release/modules.dep" ] && kernel=$candidate
done
[ -n "$kernel" ] || missing "no readable kernel with its modules in /boot and /lib/modules (Debian package linux-image-amd64)"
release=${kernel#/boot/vmlinuz-}
modules=/lib/modules/$release

run=$(mktemp -d /tmp/sonapad-vm-XXXXXX)
trap 'rm -rf "$run"' EXIT
results=${VM_RESULTS:-$run/results}
results=$(mkdir -p "$results" && realpath "$results")
mkdir -p "$run/initramfs/bin" "$run/initramfs/modules"
console=${VM_CONSOLE:-$run/console.log}

# The modules, each after the ones it needs, as modules.dep lists them.
declare -A loaded=()
order=()
add_module() {
  local path=$1 line dependency
  [ -n "${loaded[$path]:-}" ] && return
  loaded[$path]=1
  line=$(grep -m1 "^$path:" "$modules/modules.dep") || { echo "run_in_vm: $path is not in modules.dep" >&2; exit 1; }
  for dependency in ${line#*:}; do add_module "$dependency"; done
  order+=("$path")
}
for name in 9p 9pnet_virtio virtio_pci overlay snd-seq-dummy uinput evdev; do
  path=$(grep -m1 -E "(^|/)$name\.ko(\.xz|\.zst|\.gz)?:" "$modules/modules.dep" | cut -d: -f1)
  [ -n "$path" ] || missing "the kernel $release has no module $name"
  add_module "$path"
done
: > "$run/initramfs/modules/order"
for path in "${order[@]}"; do
  file=$(basename "$path")
  case "$file" in  # busybox's insmod reads plain modules only
    *.xz) xz -dc "$modules/$path" > "$run/initramfs/modules/${file%.xz}"; file=${file%.xz} ;;
    *.zst) zstd -qdc "$modules/$path" > "$run/initramfs/modules/${file%.zst}"; file=${file%.zst} ;;
    *.gz) gzip -dc "$modules/$path" > "$run/initramfs/modules/${file%.gz}"; file=${file%.gz} ;;
    *) cp "$modules/$path" "$run/initramfs/modules/$file" ;;
  esac
  echo "$file" >> "$run/initramfs/modules/order"
done

cp "$busybox" "$run/initramfs/bin/busybox"
cat > "$run/initramfs/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev /host
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
while read module; do insmod /modules/$module || echo "vm: insmod $module failed"; done < /modules/order
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose host /host || echo "vm: no host share"
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t devtmpfs dev /host/dev
mkdir -p /host/dev/pts /host/dev/shm
mount -t devpts -o ptmxmode=0666 devpts /host/dev/pts
mount -t tmpfs shm /host/dev/shm
# The host's /tmp as it is, and writable: what the machine writes stays in its memory.
mkdir -p /overlay && mount -t tmpfs overlay /overlay && mkdir -p /overlay/upper /overlay/work
mount -t overlay -o lowerdir=/host/tmp,upperdir=/overlay/upper,workdir=/overlay/work tmp /host/tmp ||
  mount -t tmpfs tmp /host/tmp
mount -t tmpfs run /host/run
results=$(cat /proc/cmdline | tr ' ' '\n' | sed -n 's/^sonapad.results=//p')
mkdir -p /host$results
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 results /host$results || echo "vm: no results share"
cut -d' ' -f1 /proc/uptime > /host$results/booted
chroot /host /bin/bash $results/job > /host$results/output 2>&1
echo $? > /host$results/status
sync
umount /host$results
poweroff -f
EOF
chmod +x "$run/initramfs/init"
(cd "$run/initramfs" && find . | cpio -o -H newc --quiet) > "$run/initramfs.cpio"

# The job: this folder, this environment (less what names the host's session), the command.
{
  export -p | grep -v -E '^declare -x (PWD|OLDPWD|SHLVL|DISPLAY|WAYLAND_DISPLAY|XDG_RUNTIME_DIR|TMPDIR|DBUS_SESSION_BUS_ADDRESS|JACK_[A-Z_]*)='
  printf 'export TMPDIR=/tmp HOME=/tmp VM_RESULTS=%q\n' "$results"
  printf 'cd %q 2>/dev/null || cd /\n' "$PWD"
  printf 'exec'
  printf ' %q' "$@"
  echo
} > "$results/job"

started=$(date +%s.%N)
# no_timer_check: emulated on a busy host, the guest's timer can tick too slowly for the kernel's
# check of the IO-APIC timer at boot, which then stops the kernel ("IO-APIC + timer doesn't work").
timeout --kill-after=5 "${VM_TIMEOUT:-240}" "$qemu" -accel tcg -smp 2 -m 1024 -nodefaults -no-reboot \
  -display none -monitor none -serial "file:$console" \
  -kernel "$kernel" -initrd "$run/initramfs.cpio" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3 no_timer_check sonapad.results=$results" \
  -virtfs "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap" \
  -virtfs "local,path=$results,mount_tag=results,security_model=none" \
  > "$run/qemu.log" 2>&1
qemu_status=$?
ended=$(date +%s.%N)

[ -f "$results/output" ] && cat "$results/output"
if [ ! -f "$results/status" ]; then
  echo "run_in_vm: the virtual machine ended without the command's status (qemu status $qemu_status)" >&2
  cat "$run/qemu.log" >&2
  tail -n 40 "$console" >&2
  exit 1
fi
status=$(cat "$results/status")
printf 'run_in_vm: kernel %s, booted in %s s (machine time), whole run %.1f s, status %s\n' \
  "$release" "$(cat "$results/booted")" "$(awk "BEGIN { print $ended - $started }")" "$status" >&2
exit "$status"
