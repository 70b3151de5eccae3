#!/usr/bin/env bash
# Builds a Release tree and the Debian package zorbitp_VERSION_ARCH.deb.
#   scripts/package.sh [OUT_DIR]    OUT_DIR: where the .deb goes (default: the source tree)
# PACKAGE_BUILD_DIR (default build-package/) holds the build and the staged
# tree; ZP_MAINTAINER names the package's maintainer.
#
# The package's files are what `cmake --install` puts below /usr, staged with
# DESTDIR, then made into a package with dpkg-deb: the programs stripped, the
# manual pages and the changelog compressed, the copyright file beside the
# README, the dependencies worked out from the programs by dpkg-shlibdeps.
# lintian checks the result; the script fails when it reports an error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ZP_PACKAGE_DEPS=1 "$root/scripts/deps.sh"

out=$(realpath -m "${1:-$root}")
build=$(realpath -m "${PACKAGE_BUILD_DIR:-$root/build-package}")
maintainer=${ZP_MAINTAINER:-Zorbit+ developers <maintainers@users.noreply.example.org>}
package=zorbitp
docdir=share/doc/$package

# Debian's hardening flags on top of the Release flags; a fixed prefix and
# documentation folder, so that the window's Help finds the README from
# /usr/bin.
cd "$root"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
# --as-needed: no dependency on a library whose symbols the programs never
# use (Qt's OpenGL libraries for the window); -z now: relocations read-only
# before the program starts.
ldflags="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now -Wl,--as-needed"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_DOCDIR="$docdir" -DZP_TESTS=OFF -DZP_BENCH=OFF -DZP_FUZZ=OFF -DZP_GUI=ON \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
if ! ninja -C "$build" -t query zorbitp >/dev/null 2>&1; then
  echo "package: the window is not built (Qt 6 missing?); the package needs it" >&2
  exit 1
fi
cmake --build "$build" --target zorbitp zorbitp-cli --parallel "$(nproc)"
# The window's Help opens the README it finds in this folder relative to its
# own; the package puts the README there.
if ! grep -Eq 'ZP_DOC_FROM_BIN=[\"]*\.\./'"$docdir"'[\"]' "$build/compile_commands.json"; then
  echo "package: the window would not look for its README in /usr/$docdir" >&2
  exit 1
fi

version=$("$build/src/cli/zorbitp-cli" --version | awk '{print $2}')
arch=$(dpkg --print-architecture)
if [ -z "$version" ]; then
  echo "package: zorbitp-cli --version named no version" >&2
  exit 1
fi

# The staged tree sits where dpkg-shlibdeps expects a package's files: below
# debian/PACKAGE of a folder with a minimal debian/control of a source package.
work=$build/package
stage=$work/debian/$package
rm -rf "$work"
mkdir -p "$work/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" \
  >"$work/debian/control"
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null

# As Debian's own packages are laid out.
for program in "$stage"/usr/bin/*; do
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$program"
done
gzip -9n "$stage"/usr/share/man/man1/*.1
doc=$stage/usr/$docdir
install -m 0644 "$root/data/debian/copyright" "$doc/copyright"
# A native package's changelog: one entry for this version, dated by the
# commit it is built from (or SOURCE_DATE_EPOCH), so two builds agree.
stamp=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "a source tree")
{
  echo "$package ($version) unstable; urgency=medium"
  echo
  echo "  * Built from the Zorbit+ sources at $commit."
  echo
  echo " -- $maintainer  $(LC_ALL=C date -u -R -d "@$stamp")"
} | gzip -9n >"$doc/changelog.gz"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/bin/*

# It finds a program's package from the DEBIAN folder above it.
mkdir -p "$stage/DEBIAN"
depends=$(cd "$work" &&
  dpkg-shlibdeps -O -e"debian/$package/usr/bin/zorbitp" -e"debian/$package/usr/bin/zorbitp-cli" |
  sed -n 's/^shlibs:Depends=//p')
if [ -z "$depends" ]; then
  echo "package: dpkg-shlibdeps found no dependencies" >&2
  exit 1
fi

(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
cat >"$stage/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Section: graphics
Priority: optional
Description: find, view, export and replace PlayStation TIM textures
 Zorbit+ finds PlayStation TIM textures inside any file: archives,
 executables, loose .tim files and whole raw CD images of 2352-byte
 sectors. It lists the good and bad finds, shows their headers, draws them
 through any CLUT at any zoom, exports PNG, BMP palettes and .tim files,
 and writes edited textures back into the disc image with fresh EDC/ECC.
 .
 It comes as a window (zorbitp, Qt 6) and a command-line tool
 (zorbitp-cli).
EOF
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$out"
deb=$out/${package}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null

# Errors fail the script; warnings are shown (the README's packaging section
# says why the ones left are there).
lintian --fail-on error --display-info "$deb" >&2
echo "$deb"
