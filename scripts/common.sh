# Shared by scripts/test, scripts/demo and bench/run: the Debian packages the build needs.
VELMOR_PACKAGES=(
  cmake g++ make pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5network5 libqt5widgets5
  gsoap libgsoap-dev
  7zip wget dosfstools
  python3
  # Persian and Latin texts of the interface and the help picture
  fonts-noto-ui-core fonts-dejavu-core
)
# What bench/run needs beyond them: /usr/bin/time for peak memory.
VELMOR_BENCH_PACKAGES=(time)
# What scripts/demo needs beyond them: a virtual X server for a run without
# a display, and the Wayland platform for a desktop without X.
VELMOR_DEMO_PACKAGES=(xvfb qtwayland5)

velmor_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# Installs whatever of VELMOR_PACKAGES (plus the extra arguments) is missing.
velmor_install_packages() {
  local wanted=("${VELMOR_PACKAGES[@]}" "$@") missing=() p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}
