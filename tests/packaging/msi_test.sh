#!/usr/bin/env bash
# msi_test.sh BIN_DIR WORK_DIR REGROWS_FIXTURE_DLL
# The Windows installer package as a user meets it, under Wine, in a prefix
# of its own (WORK_DIR/prefix, made anew each run) so that the COM servers it
# registers never meet the other tests' registrations:
#   - qorregrows owns the keys named by a server's own identifiers, and
#     refuses a server that writes under a top-level key other programs share;
#   - a silent install puts the deliverables and the driver folder where the
#     package says, and leaves the stand-in link server out;
#   - the installed COM classes are created by name from a script;
#   - the install changes the machine's and the user's classes exactly as
#     regsvr32 does for the same files;
#   - a repair puts a deleted registration back;
#   - an uninstall leaves no file and no registry key behind;
#   - choosing the stand-in link server alone brings the rest along;
#   - a rebuild at the same version replaces the installed product, and a
#     newer package replaces an older one in place (which features the newer
#     product keeps is not checked: Wine does not carry them over).
# Every Wine program gets 300 s; one that takes longer fails the run.
# Prints one line per check and "N passed, N failed" last; exits 1 on a failure.
set -uo pipefail

bin=$(cd "$1" && pwd)
work=$2
fixture=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
passed=0
failed=0

# Wine's programs, each bounded: a hang fails the run instead of waiting out
# the test's own time limit. The prefix's wineserver goes on every exit.
wine() {
  timeout 300 /usr/lib/wine/wine "$@"
  local status=$?
  # A file, not a variable: many calls run in a subshell.
  [ $status -eq 124 ] && echo "wine $1 $2" >>"$work/timed-out"
  return $status
}
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1' EXIT
trap 'exit 1' INT TERM
windows_path() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }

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
  [ ! -s "$work/timed-out" ]
  check "every Wine program ends within 300 s" $? "timed out: $(tr '\n' ' ' <"$work/timed-out" 2>/dev/null)"
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

wine wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1

version=$(head -n1 "$root/VERSION")
IFS=. read -r major minor patch <<<"$version"
newer="$major.$minor.$((patch + 1))"
make_msi() { # make_msi NAME [VERSION]
  timeout 600 bash "$root/packaging/msi/make_msi.sh" "$bin" "$work/$1.msi" ${2:+"$2"} >"$work/make-$1.log" 2>&1
}
make_msi QorSetup
check "the package is made (version $version)" $? "$(tail -3 "$work/make-QorSetup.log")"
make_msi QorSetup-rebuilt
check "the package is made again at the same version" $? "$(tail -3 "$work/make-QorSetup-rebuilt.log")"
make_msi QorSetup-newer "$newer"
check "a newer package is made (version $newer)" $? "$(tail -3 "$work/make-QorSetup-newer.log")"
[ -f "$work/QorSetup.msi" ] && [ -f "$work/QorSetup-rebuilt.msi" ] && [ -f "$work/QorSetup-newer.msi" ] || finish
# Wine runs every install as an administrator: only the table can show it.
msiinfo export "$work/QorSetup.msi" Property | tr -d '\r' | grep -Eq $'^SecureCustomProperties\t(.*;)?USERGRANT_OFFER(;|$)'
check "USERGRANT_OFFER is a secure property (a standard user may set it)" $?

drive_c=$WINEPREFIX/drive_c
install_dir="$drive_c/Program Files/QOR"
driver_dir="$drive_c/Program Files/Common Files/QOR Shared/Drivers"
deliverables=(qorlink.dll PipeHost.dll QorLinkAx.dll QorUdp.dll QorTcp.dll QorUsb.dll UserGrant.exe WebPost.ocx QorTools.dll)
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

msiexec() { # msiexec ARGS... : runs the installer silently, logging to the work folder
  wine msiexec "$@" /qn /l*v "$work/msiexec-$((++msiexec_runs)).log" >/dev/null 2>&1
}
msiexec_runs=0

# The keys the servers own under the classes root, as the package names them.
owned_keys() {
  for server in QorLinkAx WebPost; do
    wine "$bin/qorregrows.exe" "$(windows_path "$bin/$server.$([ $server = WebPost ] && echo ocx || echo dll)")" F D |
      sed -n 's/.*Key="\([^"]*\)" Name="\*".*/\1/p'
  done
}
mapfile -t keys < <(owned_keys | sed 's/\r$//')
[ ${#keys[@]} -ge 8 ]
check "the servers own their class, ProgID, type library and interface keys" $? "${keys[*]}"

# The rows' ownership on a fixture server that also writes an application id
# and a component category: it owns its class, its ProgID and its
# application id, and only its value in the category, which other controls
# share (removing that key whole would remove theirs).
fixture_rows=$(wine "$bin/qorregrows.exe" "$(windows_path "$fixture")" F D 2>&1 | tr -d '\r')
owned=$(sed -n 's/.*Key="\([^"]*\)" Name="\*".*/\1/p' <<<"$fixture_rows" | LC_ALL=C sort | tr '\n' ' ')
[ "$owned" = 'AppID\{6D1C3F52-94B0-4C1E-A7D2-1F0E8B3A5C72} CLSID\{6D1C3F52-94B0-4C1E-A7D2-1F0E8B3A5C71} QorFixture.Thing ' ] &&
  grep -q 'Key="Component Categories\\{40FC6ED4-2438-11CF-A3DB-080036F12502}" Name="409"' <<<"$fixture_rows"
check "the rows own a server's own keys and only its values in a shared category" $? "$fixture_rows"
# A server writing below a top-level key that other programs share, with no
# owner one level down, is refused rather than given the whole key.
for shared in .qorfixture MIME Directory; do
  message=$(QOR_FIXTURE_SHARED_KEY=$shared wine "$bin/qorregrows.exe" "$(windows_path "$fixture")" F D 2>&1 >/dev/null)
  status=$?
  [ $status -eq 1 ] && [[ $message == *"HKEY_CLASSES_ROOT\\$shared,"* ]]
  check "the rows are refused for a server writing under HKCR\\$shared" $? "status $status: $message"
done

# The machine's and the user's classes, one line per key and per value
# (prefixed by its key), sorted: whatever a server writes there, directly or
# through HKEY_CLASSES_ROOT, shows. The Windows Installer's own bookkeeping
# under Classes\Installer is left out, and so are the two differences between
# a type library registered by the installer and by the library itself that
# do not change what it names: the long-path prefix \\?\ and the folder's
# closing backslash.
classes() {
  local root
  for root in 'HKLM\Software\Classes' 'HKCU\Software\Classes'; do
    rm -f "$work/classes.reg"
    wine reg export "$root" "$work/classes.reg" /y >/dev/null 2>&1 && iconv -f UTF-16LE -t UTF-8 "$work/classes.reg"
  done | tr -d '\r\357\273\277' | sed -e 's/\\\\\\\\?\\\\//g' -e 's/\\\\"$/"/' | awk '
    /^Windows Registry Editor/ || $0 == "" { next }
    /^\[/ { key = $0; skip = (key ~ /^\[HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer[]\\]/); if (!skip) print key; next }
    !skip { print key "\t" $0 }' | LC_ALL=C sort >"$1"
}
# What changed between two of them: "+ line" added, "- line" gone.
classes_delta() {
  LC_ALL=C comm -13 "$1" "$2" | sed 's/^/+ /'
  LC_ALL=C comm -23 "$1" "$2" | sed 's/^/- /'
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
    wine reg export "HKLM\\Software\\$key" "$1.reg" /y >/dev/null 2>&1 && iconv -f UTF-16LE -t UTF-8 "$1.reg"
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
  wine cscript //nologo 'C:\windows\temp\create.js' 2>&1 | tr -d '\r' | grep -m1 '^RESULT' || echo "RESULT none"
}
expected_objects="RESULT QorTechnologies.QorLink=object WebPost.ConnectControl=object Version="

# The script host registers its own type library when it first runs: once
# now, so that the snapshot holds it.
echo 'WScript.Echo("RESULT")' >"$drive_c/windows/temp/warm.js"
wine cscript //nologo 'C:\windows\temp\warm.js' >/dev/null 2>&1
snapshot "$work/before"

package() { windows_path "$work/$1.msi"; }
installed_versions() {
  wine reg query "$uninstall_key" /s /v DisplayVersion 2>/dev/null | tr -d '\r' |
    sed -n 's/.*DisplayVersion *REG_SZ *//p' | sort | tr '\n' ' '
}

# --- install ------------------------------------------------------------------
classes "$work/classes-before-install"
msiexec /i "$(package QorSetup)"
check "msiexec /i /qn installs" $?
classes "$work/classes-installed"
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

# --- repair -------------------------------------------------------------------
# A class's server key and a library deleted; the repair as the install page
# gives it (msiexec /famus: files, machine and user registry, shortcuts) puts
# both back. Wine's msiexec /f takes neither a package nor a product code, so
# the repair runs here through the two properties /famus sets. Wine's
# installer also rewrites the registry for "a" alone, which Windows does not:
# the difference the install page warns of does not show here.
clsid=$(printf '%s\n' "${keys[@]}" | grep -m1 '^CLSID\\')
wine reg delete "HKCR\\$clsid\\InprocServer32" /f >/dev/null 2>&1 && rm -f "$install_dir/QorTools.dll" &&
  ! wine reg query "HKCR\\$clsid\\InprocServer32" >/dev/null 2>&1
check "a class's server key and a library are deleted" $?
msiexec /i "$(package QorSetup)" REINSTALL=ALL REINSTALLMODE=amus
check "the repair runs" $?
wine reg query "HKCR\\$clsid\\InprocServer32" >/dev/null 2>&1 && cmp -s "$work/QorSetup-files/QorTools.dll" "$install_dir/QorTools.dll"
check "the repair puts the deleted key and library back" $?

# --- uninstall ------------------------------------------------------------------
msiexec /x "$(package QorSetup)"
check "msiexec /x /qn uninstalls" $?
snapshot "$work/after"
diff "$work/before.files" "$work/after.files" >"$work/files.diff"
check "the uninstall leaves no file or folder behind" $? "$(head -5 "$work/files.diff")"
diff "$work/before.keys" "$work/after.keys" >"$work/keys.diff"
check "the uninstall leaves no registry key or value behind" $? "$(head -8 "$work/keys.diff")"

# --- the package's rows against regsvr32's --------------------------------------
# Compared as changes to the machine's and the user's classes, so that a key
# a server writes outside HKEY_CLASSES_ROOT (straight to
# HKLM\Software\Classes, or to the user's classes), which the package's rows
# would miss, shows as a difference.
mkdir -p "$install_dir"
cp "$work/QorSetup-files/QorLinkAx.dll" "$work/QorSetup-files/WebPost.ocx" "$install_dir/"
classes "$work/classes-before-regsvr32"
wine regsvr32 /s 'C:\Program Files\QOR\QorLinkAx.dll' >/dev/null 2>&1 &&
  wine regsvr32 /s 'C:\Program Files\QOR\WebPost.ocx' >/dev/null 2>&1
check "regsvr32 registers the same files" $?
classes "$work/classes-registered"
wine regsvr32 /s /u 'C:\Program Files\QOR\QorLinkAx.dll' >/dev/null 2>&1
wine regsvr32 /s /u 'C:\Program Files\QOR\WebPost.ocx' >/dev/null 2>&1
rm -rf "$install_dir"
classes_delta "$work/classes-before-install" "$work/classes-installed" >"$work/by-package.txt"
classes_delta "$work/classes-before-regsvr32" "$work/classes-registered" >"$work/by-regsvr32.txt"
[ -s "$work/by-package.txt" ] && diff "$work/by-regsvr32.txt" "$work/by-package.txt" >"$work/registration.diff"
check "the package changes the classes exactly as regsvr32 does" $? "$(head -8 "$work/registration.diff")"

# --- the stand-in link server, a rebuild, an upgrade ------------------------------
msiexec /i "$(package QorSetup)" ADDLOCAL=StandInLinkServer
check "the package installs with the stand-in link server alone chosen" $?
missing=()
for f in "${deliverables[@]}" qorlink.exe Rivo63.exe; do [ -f "$install_dir/$f" ] || missing+=("$f"); done
[ ${#missing[@]} -eq 0 ]
check "the stand-in link server comes with the rest of QOR" $? "missing: ${missing[*]}"
msiexec /i "$(package QorSetup-rebuilt)"
check "a rebuild at the same version installs over it" $?
versions=$(installed_versions)
[ "$versions" = "$version " ]
check "one product is left after the rebuild" $? "installed versions: $versions"
msiexec /i "$(package QorSetup-newer)"
check "the newer package installs over the older one" $?
versions=$(installed_versions)
[ "$versions" = "$newer " ]
check "one product is left, the newer one" $? "installed versions: $versions"
# Windows carries the chosen features over to the newer product
# (MigrateFeatureStates, with the upgrade row's MigrateFeatures attribute);
# Wine's installer runs that action without carrying them, so the newer
# product has only its default features here. Not checked under Wine.
result=$(cscript_result)
[[ $result == "$expected_objects"* ]]
check "both COM classes are still created after the upgrade" $? "$result"
msiexec /x "$(package QorSetup-newer)"
check "the newer package uninstalls" $?
snapshot "$work/after-upgrade"
diff "$work/before.files" "$work/after-upgrade.files" >/dev/null && diff "$work/before.keys" "$work/after-upgrade.keys" >/dev/null
check "nothing is left behind after the rebuild, the upgrade and the uninstall" $?

finish
