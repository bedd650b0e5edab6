#!/usr/bin/env bash
# make_msi.sh BIN_DIR OUT_MSI [VERSION]
# Makes the Windows installer package from an i686 build's bin folder with
# wixl: the files it installs are copies without debugging information, kept
# beside the package (QorSetup.msi's in QorSetup-files/). VERSION defaults to
# the tree's VERSION file (the one place the product's version is kept). The
# registry rows of QorLinkAx and WebPost are taken first from the servers' own
# DllRegisterServer by qorregrows (from the same bin folder), run under Wine's
# 32-bit loader in $WINEPREFIX; it writes nothing to the prefix's classes.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(cd "$1" && pwd)
out=$2
version=${3:-$(head -n1 "$root/VERSION")}

command -v wixl >/dev/null || { echo "make_msi: wixl is not installed (apt-get install wixl)" >&2; exit 1; }
[ -f "$bin/qorregrows.exe" ] || { echo "make_msi: $bin/qorregrows.exe is missing (build win32 first)" >&2; exit 1; }
: "${WINEPREFIX:?make_msi: set WINEPREFIX to the Wine prefix that runs qorregrows}"
export WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

files=(qorlink.dll PipeHost.dll QorLinkAx.dll QorUdp.dll QorTcp.dll QorUsb.dll UserGrant.exe WebPost.ocx QorTools.dll
  qorlink.exe Rivo63.exe)
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
stage=${out%.msi}-files
rm -rf "$stage" && mkdir -p "$stage"
for f in "${files[@]}"; do
  [ -f "$bin/$f" ] || { echo "make_msi: $bin/$f is missing" >&2; exit 1; }
  i686-w64-mingw32-strip --strip-debug -o "$stage/$f" "$bin/$f"
done

rows=$(mktemp -d)
trap 'rm -rf "$rows"' EXIT
for server in QorLinkAx.dll WebPost.ocx; do
  # The file's Id in the package is its name; the rows name the installed
  # file as [#Id] and its folder as [INSTALLDIR].
  /usr/lib/wine/wine "$bin/qorregrows.exe" "$stage/$server" "$server" INSTALLDIR >"$rows/${server%.*}.wxi" ||
    { echo "make_msi: qorregrows failed for $server" >&2; exit 1; }
done

# wixl finds a File's Source relative to the folder it runs in.
cd "$stage"
wixl -D Version="$version" -D BinDir=. -I "$rows" -o "$out" "$here/QorSetup.wxs"
