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
  # file as [#Id] and its folder as [INSTALLDIR]. The server is named by its
  # Windows path: a Unix one would be resolved against Wine's current drive.
  /usr/lib/wine/wine "$bin/qorregrows.exe" "$(/usr/lib/wine/wine winepath -w "$stage/$server" | tr -d '\r')" "$server" INSTALLDIR \
    >"$rows/${server%.*}.wxi" || { echo "make_msi: qorregrows failed for $server" >&2; exit 1; }
done

# wixl finds a File's Source relative to the folder it runs in.
cd "$stage"
wixl -D Version="$version" -D BinDir=. -I "$rows" -o "$out" "$here/QorSetup.wxs"

# What wixl leaves out of the package, put in its tables afterwards:
#  - the upgrade row that finds older products takes the same version too
#    (its maximum inclusive, 0x200): a package rebuilt at the same version has
#    a product code of its own and must replace the installed one, not sit
#    beside it sharing its components;
#  - the secure properties: the ones a user who is not an administrator may
#    still set on the msiexec command line;
#  - Main may not be left out (msidbFeatureAttributesUIDisallowAbsent).
secure=(USERGRANT_OFFER)
tables=$rows/tables
mkdir -p "$tables"
msiinfo export "$out" Upgrade | tr -d '\r' | awk -F '\t' -v OFS='\t' '
  NR > 3 && $7 == "WIX_UPGRADE_DETECTED" && int($5 / 512) % 2 == 0 { $5 += 512 } { print }' >"$tables/Upgrade.idt"
msiinfo export "$out" Property | tr -d '\r' | awk -F '\t' -v OFS='\t' -v add="$(IFS=';'; echo "${secure[*]}")" '
  NR > 3 && $1 == "SecureCustomProperties" { $2 = add ";" $2 } { print }' >"$tables/Property.idt"
grep -q $'^SecureCustomProperties\t' "$tables/Property.idt" &&
  grep -q $'\t[0-9]*\t\tWIX_UPGRADE_DETECTED$' "$tables/Upgrade.idt" ||
  { echo "make_msi: wixl wrote no upgrade row or no secure properties to complete" >&2; exit 1; }
msibuild "$out" -i "$tables/Upgrade.idt" -i "$tables/Property.idt" \
  -q "UPDATE Feature SET Attributes = 16 WHERE Feature = 'Main'"
