#!/usr/bin/env bash
# Builds the Debian package "quorvane" from an optimised build without sanitizers in
# build/release (Debian's hardening flags, installed under /usr) and checks it with lintian.
# Prints the package's path last; fails when lintian reports an error.
# The package is not installed here: its postinst would enable the route helper on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/release
# CFLAGS/CXXFLAGS/LDFLAGS the way Debian builds its packages, with every hardening feature (the
# route helper runs as root) and no build path in the binaries; CMake reads no CPPFLAGS, so those
# join the compiler flags.
# The build type None leaves the optimisation to those flags (-O2), as Debian's own CMake builds
# do; debugging information is left out (-g stripped), since the package strips it anyway and it
# would double the compile time.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
cppflags="$(dpkg-buildflags --get CPPFLAGS) -DNDEBUG"
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUORVANE_TESTS=OFF -DQUORVANE_BENCHMARKS=OFF -DQUORVANE_WERROR=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
# Only what the package holds (the simulator is not in it).
cmake --build "$out" -j "$(nproc)" --target quorvane quorvane-routed quorvane-install quorvane_package_docs

rm -f "$out"/quorvane_*.deb
(cd "$out" && cpack -G DEB >/dev/null)
deb=$(ls "$out"/quorvane_*.deb)

echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
# The client draws the Home page's pictures from the data folder compiled into it: that folder
# must be the one the package fills.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for picture in anim.png anim15.png anim2x.png; do
  [ -s "$unpacked/usr/share/quorvane/res/$picture" ] || { echo "$deb lacks /usr/share/quorvane/res/$picture" >&2; exit 1; }
done
if ! strings -el "$unpacked/usr/bin/quorvane" | grep -x /usr/share/quorvane/ >/dev/null; then
  echo "the packaged client does not look for its pictures in /usr/share/quorvane" >&2
  exit 1
fi

echo "== lintian"
# lintian exits non-zero on errors; warnings are listed and explained in the README.
if ! lintian --info "$deb"; then
  echo "lintian reports errors on $deb" >&2
  exit 1
fi
echo "package: $deb"
