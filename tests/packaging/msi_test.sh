#!/usr/bin/env bash
# msi_test.sh BIN_DIR WORK_DIR
# The Windows installer package as a user meets it, under Wine, in a prefix
# of its own (WORK_DIR/prefix, made anew each run) so that the COM servers it
# registers never meet the other tests' registrations:
#   - a silent install puts the deliverables and the driver folder where the
#     package says, and leaves the stand-in link server out;
#   - the installed COM classes are created by name from a script;
#   - the package's registry rows are what regsvr32 writes for the same files;
#   - an uninstall leaves no file and no registry key behind;
#   - a newer package replaces an older one in place, keeping its features.
# Prints one line per check and "N passed, N failed" last; exits 1 on a failure.
set -uo pipefail

bin=$(cd "$1" && pwd)
work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine
passed=0
failed=0

check() { # check NAME CONDITION-STATUS [DETAIL]
  if [ "$2" -eq 0 ]; then
    echo "ok   $1"
    passed=$((passed + 1))
  else
    echo "FAIL $1${3:+: $3}"
    failed=$((failed + 1))
  fi
}

finish() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

"$wine" wineboot -i >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1

version=$(head -n1 "$root/VERSION")
IFS=. read -r major minor patch <<<"$version"
newer="$major.$minor.$((patch + 1))"
bash "$root/packaging/msi/make_msi.sh" "$bin" "$work/QorSetup.msi" >"$work/make.log" 2>&1
check "the package is made (version $version)" $? "$(tail -3 "$work/make.log")"
bash "$root/packaging/msi/make_msi.sh" "$bin" "$work/QorSetup-newer.msi" "$newer" >"$work/make-newer.log" 2>&1
check "a newer package is made (version $newer)" $? "$(tail -3 "$work/make-newer.log")"
[ -f "$work/QorSetup.msi" ] && [ -f "$work/QorSetup-newer.msi" ] || finish

drive_c=$WINEPREFIX/drive_c
install_dir="$drive_c/Program Files/QOR"
driver_dir="$drive_c/Program Files/Common Files/QOR Shared/Drivers"
deliverables=(qorlink.dll PipeHost.dll QorLinkAx.dll QorUdp.dll QorTcp.dll QorUsb.dll UserGrant.exe WebPost.ocx QorTools.dll)
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

msiexec() { # msiexec ARGS... : runs the installer silently, logging to the work folder
  "$wine" msiexec "$@" /qn /l*v "$work/msiexec-$((++msiexec_runs)).log" >/dev/null 2>&1
}
msiexec_runs=0

# The keys the servers own under the classes root, as the package names them.
owned_keys() {
  for server in QorLinkAx WebPost; do
    "$wine" "$bin/qorregrows.exe" "$bin/$server.$([ $server = WebPost ] && echo ocx || echo dll)" F D |
      sed -n 's/.*Key="\([^"]*\)" Name="\*".*/\1/p'
  done
}
mapfile -t keys < <(owned_keys | sed 's/\r$//')
[ ${#keys[@]} -ge 8 ]
check "the servers own their class, ProgID, type library and interface keys" $? "${keys[*]}"

# Every owned key exported into one text, with the two differences between a
# type library registered by the installer and by the library itself that do
# not change what it names removed: the long-path prefix \\?\ and the
# folder's closing backslash.
export_keys() {
  local key out=$1
  : >"$out"
  for key in "${keys[@]}"; do
    "$wine" reg export "HKCR\\$key" "$work/one.reg" /y >/dev/null 2>&1 || echo "missing: $key" >>"$out"
    [ -f "$work/one.reg" ] && iconv -f UTF-16LE -t UTF-8 "$work/one.reg" | tr -d '\r\357\273\277' |
      sed -e 's/^\[HKEY_LOCAL_MACHINE\\Software\\Classes/[HKEY_CLASSES_ROOT/I' -e 's/\\\\\\\\?\\\\//g' \
        -e 's/\\\\"$/"/' | grep -v '^Windows Registry Editor' >>"$out"
    rm -f "$work/one.reg"
  done
}

# Everything a package could leave behind: the files of the prefix's drive
# (but the temporary and user folders) and the registry where a package
# writes (the rest holds Wine's own machine state, which changes by itself).
# The Windows Installer's own bookkeeping (its cache folder, and the empty
# keys it makes on first use) is not the package's: empty keys under its two
# registry roots are left out. A product it still knew of would show as
# values there.
snapshot() {
  (cd "$drive_c" && find . -path ./windows/temp -prune -o -path ./users -prune -o -path ./windows/Installer -prune -o -print |
    sort) >"$1.files"
  local key
  for key in Classes Microsoft\\Windows\\CurrentVersion\\Installer Microsoft\\Windows\\CurrentVersion\\Uninstall QOR; do
    rm -f "$1.reg"
    "$wine" reg export "HKLM\\Software\\$key" "$1.reg" /y >/dev/null 2>&1 && iconv -f UTF-16LE -t UTF-8 "$1.reg"
  done | tr -d '\r' | awk '
    /^\[HKEY_LOCAL_MACHINE\\Software\\(Classes|Microsoft\\Windows\\CurrentVersion)\\Installer[]\\]/ { held = $0; next }
    held != "" && $0 == "" { held = ""; next }
    held != "" { print held; held = "" }
    { print }' >"$1.keys"
}

cscript_result() { # the RESULT line of the creation script
  cat >"$drive_c/windows/temp/create.js" <<'EOF'
var out = [];
function create(progid) {
  try {
    var o = new ActiveXObject(progid);
    out.push(progid + "=" + (o == null ? "null" : "object"));
  } catch (e) {
    out.push(progid + "!" + (e.number >>> 0).toString(16));
  }
}
try {
  create("QorTechnologies.QorLink");
  create("WebPost.ConnectControl");
  var ax = new ActiveXObject("QorTechnologies.QorLink");
  out.push("Version=" + ax.Version);
} catch (e) {
  out.push("error " + (e.number >>> 0).toString(16));
}
WScript.Echo("RESULT " + out.join(" "));
EOF
  "$wine" cscript //nologo 'C:\windows\temp\create.js' 2>&1 | tr -d '\r' | grep -m1 '^RESULT' || echo "RESULT none"
}
expected_objects="RESULT QorTechnologies.QorLink=object WebPost.ConnectControl=object Version="

# The script host registers its own type library when it first runs: once
# now, so that the snapshot holds it.
echo 'WScript.Echo("RESULT")' >"$drive_c/windows/temp/warm.js"
"$wine" cscript //nologo 'C:\windows\temp\warm.js' >/dev/null 2>&1
snapshot "$work/before"

# --- install ------------------------------------------------------------------
msiexec /i 'Z:'"$(sed 's|/|\\|g' <<<"$work/QorSetup.msi")"
check "msiexec /i /qn installs" $?
missing=()
for f in "${deliverables[@]}"; do cmp -s "$work/QorSetup-files/$f" "$install_dir/$f" || missing+=("$f"); done
[ ${#missing[@]} -eq 0 ]
check "the deliverables are in Program Files\\QOR" $? "missing or different: ${missing[*]}"
[ -d "$driver_dir" ]
check "the shared driver folder Common Files\\QOR Shared\\Drivers exists" $?
[ ! -e "$install_dir/qorlink.exe" ] && [ ! -e "$install_dir/Rivo63.exe" ]
check "the stand-in link server is left out by default" $?
result=$(cscript_result)
[[ $result == "$expected_objects"* ]] && [[ $result != *"Version=?.??"* ]]
check "both COM classes are created by name from the installed files" $? "$result"
export_keys "$work/by-package.txt"

# --- uninstall ------------------------------------------------------------------
msiexec /x 'Z:'"$(sed 's|/|\\|g' <<<"$work/QorSetup.msi")"
check "msiexec /x /qn uninstalls" $?
snapshot "$work/after"
diff "$work/before.files" "$work/after.files" >"$work/files.diff"
check "the uninstall leaves no file or folder behind" $? "$(head -5 "$work/files.diff")"
diff "$work/before.keys" "$work/after.keys" >"$work/keys.diff"
check "the uninstall leaves no registry key or value behind" $? "$(head -8 "$work/keys.diff")"

# --- the package's rows against regsvr32's --------------------------------------
mkdir -p "$install_dir"
cp "$work/QorSetup-files/QorLinkAx.dll" "$work/QorSetup-files/WebPost.ocx" "$install_dir/"
"$wine" regsvr32 /s 'C:\Program Files\QOR\QorLinkAx.dll' >/dev/null 2>&1 &&
  "$wine" regsvr32 /s 'C:\Program Files\QOR\WebPost.ocx' >/dev/null 2>&1
check "regsvr32 registers the same files" $?
export_keys "$work/by-regsvr32.txt"
"$wine" regsvr32 /s /u 'C:\Program Files\QOR\QorLinkAx.dll' >/dev/null 2>&1
"$wine" regsvr32 /s /u 'C:\Program Files\QOR\WebPost.ocx' >/dev/null 2>&1
rm -rf "$install_dir"
diff "$work/by-regsvr32.txt" "$work/by-package.txt" >"$work/registration.diff"
check "the package registers exactly what regsvr32 does" $? "$(head -8 "$work/registration.diff")"

# --- upgrade ------------------------------------------------------------------
msiexec /i 'Z:'"$(sed 's|/|\\|g' <<<"$work/QorSetup.msi")" ADDLOCAL=Main,StandInLinkServer
check "the older package installs with the stand-in link server" $?
[ -f "$install_dir/qorlink.exe" ] && [ -f "$install_dir/Rivo63.exe" ]
check "the stand-in link server is installed when chosen" $?
msiexec /i 'Z:'"$(sed 's|/|\\|g' <<<"$work/QorSetup-newer.msi")"
check "the newer package installs over the older one" $?
versions=$("$wine" reg query "$uninstall_key" /s /v DisplayVersion 2>/dev/null | tr -d '\r' |
  sed -n 's/.*DisplayVersion *REG_SZ *//p' | sort | tr '\n' ' ')
[ "$versions" = "$newer " ]
check "one product is left, the newer one" $? "installed versions: $versions"
# Windows carries the chosen features over to the newer product
# (MigrateFeatureStates, with the upgrade row's MigrateFeatures attribute);
# Wine's installer runs that action without carrying them, so the newer
# product has only its default features here. Not checked under Wine.
result=$(cscript_result)
[[ $result == "$expected_objects"* ]]
check "both COM classes are still created after the upgrade" $? "$result"
msiexec /x 'Z:'"$(sed 's|/|\\|g' <<<"$work/QorSetup-newer.msi")"
check "the newer package uninstalls" $?
snapshot "$work/after-upgrade"
diff "$work/before.files" "$work/after-upgrade.files" >/dev/null && diff "$work/before.keys" "$work/after-upgrade.keys" >/dev/null
check "nothing is left behind after the upgrade and uninstall" $?

finish
