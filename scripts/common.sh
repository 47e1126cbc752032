# Shared by scripts/test, scripts/demo and bench/run: the Debian packages the build needs.
VELMOR_PACKAGES=(
  cmake g++ make pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5network5 libqt5widgets5
  gsoap libgsoap-dev
  # sd-login, which the format program asks as the disk service does
  libsystemd-dev
  7zip wget dosfstools
  # wipefs, which the tests use to wipe a card image as a format does, and
  # blkid, whose verdict on a card image the tests hold the program to
  util-linux
  # mkfs.exfat, for a card image as a new card of 64 GB and up comes
  exfatprogs
  python3
  # Persian and Latin texts of the interface and the help picture
  fonts-noto-ui-core fonts-dejavu-core
  # the toolkit's own texts (file dialogs, standard buttons, menus) in Persian
  qttranslations5-l10n
)
# What bench/run needs beyond them: /usr/bin/time for peak memory.
VELMOR_BENCH_PACKAGES=(time)
# What scripts/demo needs beyond them: a virtual X server for a run without
# a display, and the Wayland platform for a desktop without X.
VELMOR_DEMO_PACKAGES=(xvfb qtwayland5)
# What scripts/package needs beyond them: Debian's package build and lintian.
VELMOR_PACKAGE_PACKAGES=(debhelper dpkg-dev lintian)
# What the package's test (tests/package) needs beyond them and the
# package's own dependencies: the validators of the menu entry and of the
# metadata, and Xvfb for the installed program.
VELMOR_PACKAGE_TEST_PACKAGES=("${VELMOR_PACKAGE_PACKAGES[@]}" desktop-file-utils appstream xvfb)
# What scripts/test needs beyond them for the real-card test (tests/realcard):
# a real udisksd with udev and a system bus, partitions on loop devices, FAT
# through FUSE (the kernel here has no vfat), gdbus for its checks, and
# polkitd, which answers udisks for the ordinary user the program runs as
# (it needs a logind: libpam-systemd, named here so that it is pinned); ip
# brings up the loopback of each run's own network namespace.
# Its kernel mode (test_realcard_kernel) boots Debian's kernel package in
# qemu (software emulation) with a busybox initramfs, and the kernel's own
# vfat mounts the cards there.
VELMOR_REALCARD_PACKAGES=(
  udisks2 udev dbus-daemon dbus-system-bus-common libglib2.0-bin
  fdisk util-linux mount dosfstools fusefat polkitd libpam-systemd iproute2
  qemu-system-x86 busybox-static
)
# Packages built with an installed one: at another version than it, apt
# upgrades the base system to match. They are installed at its version where
# the archive still has it.
declare -gA VELMOR_PINNED_TO=([udev]=systemd [libpam-systemd]=systemd [libsystemd-dev]=libsystemd0 [fdisk]=util-linux)

velmor_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# Installs whatever of VELMOR_PACKAGES (plus the extra arguments) is missing;
# waits up to VELMOR_APT_LOCK_TIMEOUT seconds (600) for the package lock.
velmor_install_packages() {
  local wanted=("${VELMOR_PACKAGES[@]}" "$@") missing=() p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # A desktop often installs updates in the background: rather than fail at
  # once on its package lock, apt waits for it (and says so while it waits).
  local wait="${VELMOR_APT_LOCK_TIMEOUT:-600}"
  local lock=(-o "DPkg::Lock::Timeout=$wait")
  echo "(If another package installation is running, this waits up to $wait s for it to finish.)"
  "${sudo[@]}" apt-get "${lock[@]}" update
  local i base version
  for i in "${!missing[@]}"; do
    base="${VELMOR_PINNED_TO[${missing[$i]}]:-}"
    [ -n "$base" ] || continue
    version="$(dpkg-query -W -f='${Version}' "$base" 2>/dev/null)" || continue
    apt-cache madison "${missing[$i]}" | awk -F' *[|] *' '{print $2}' | grep -qxF "$version" &&
      missing[$i]="${missing[$i]}=$version"
  done
  # udev's scripts set the modes of /dev/fuse, /dev/loop-control and others
  # for the whole machine: they are put back as they were.
  local modes
  modes="$(find /dev -xdev \( -type c -o -type b \) -printf '%m %U %G %p\n')"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${lock[@]}" install -y --no-install-recommends "${missing[@]}"
  local mode uid gid node
  while read -r mode uid gid node; do
    [ -e "$node" ] && [ "$(stat -c '%a %u %g' "$node")" != "$mode $uid $gid" ] || continue
    "${sudo[@]}" chown "$uid:$gid" "$node" && "${sudo[@]}" chmod "$mode" "$node"
  done <<<"$modes"
}
