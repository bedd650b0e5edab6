#!/usr/bin/env bash
# The Debian package, installed with dpkg into a throw-away root, used from
# there, removed again, and read by lintian.
#
#   deb_package_test.sh PACKAGE.deb
#
# dpkg --root works without a base system in the root: the test makes the
# root's administrative folder (var/lib/dpkg) itself, and the package has no
# maintainer scripts that would need a shell inside the root. Its
# dependencies (libc6, python3, ...) are the host's, so they are not looked
# for in the root (--force-depends); the programs run from the root with the
# root's library folder in LD_LIBRARY_PATH, standing in for the loader's
# configuration of an installed system.
#
# Prints one line per check and "N passed, N failed" last; exits non-zero
# when a check failed.
set -uo pipefail

deb=$(realpath "$1")
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
    passed=$((passed + 1))
  else
    echo "FAIL $what"
    failed=$((failed + 1))
  fi
}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
log=$root/dpkg.log

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=/usr/lib/$multiarch
dpkg_root() { dpkg --root="$root" --log=/dev/null --force-depends --force-not-root "$@" >>"$log" 2>&1; }

installed() { dpkg_root -i "$deb" || { cat "$log" >&2; return 1; }; }
check "dpkg installs the package into an empty root" installed

# Every library under the name callers load it by, a link to the file whose
# soname the link's versioned name is; no RUNPATH in anything installed.
libraries_named_right() {
  local ok=0 lib soname file
  for lib in qorplatform qorlink pipehost qorlinkax qorudp qortcp qorusb webpost qortools; do
    file=$root$libdir/lib$lib.so
    if [ ! -L "$file" ] || [ ! -f "$file" ]; then
      echo "  lib$lib.so is not a link to a library" >&2; ok=1; continue
    fi
    soname=$(readelf -d "$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    if ! [[ $soname =~ ^lib$lib\.so\.[0-9]+$ ]] || [ ! -e "$root$libdir/$soname" ]; then
      echo "  lib$lib.so: soname '$soname', not installed beside it" >&2; ok=1
    fi
  done
  return $ok
}
check "each library is found by its plain name and carries its versioned soname" libraries_named_right

no_runpath() {
  local f bad=0
  for f in "$root"/usr/bin/* "$root$libdir"/lib*.so.*.*; do
    if readelf -d "$f" | grep -qE '\((RUNPATH|RPATH)\)'; then echo "  $f has a RUNPATH" >&2; bad=1; fi
  done
  return $bad
}
check "nothing installed carries a RUNPATH" no_runpath

files_present() {
  local f missing=0
  for f in usr/bin/qorlink usr/bin/Rivo63 usr/bin/qorterm usr/bin/qorhost usr/bin/webform usr/bin/usergrant \
    "${libdir#/}/qorlink" "${libdir#/}/Rivo63" usr/share/man/man1/qorhost.1.gz usr/share/man/man1/qorlink.1.gz \
    usr/share/doc/qor/copyright usr/share/doc/qor/changelog.gz usr/share/doc/qor/docs/install-linux.md \
    usr/lib/python3/dist-packages/qorax/__init__.py; do
    [ -e "$root/$f" ] || { echo "  missing: /$f" >&2; missing=1; }
  done
  return $missing
}
check "programs, manual pages, docs and the Python module are installed" files_present

in_root() { LD_LIBRARY_PATH=$root$libdir "$@"; }

help_runs() { in_root "$root/usr/bin/qorhost" --help | grep -q -- '--instance'; }
check "qorhost --help runs from the root" help_runs

# qorhost loads QorLink by name; nothing lies beside it in /usr/bin, so the
# loader's search must find libqorlink.so. 1: loaded, and no link server
# answers; 5 would be "QorLink could not be loaded".
host_loads_qorlink() {
  local runtime rc
  runtime=$(mktemp -d)
  QOR_RUNTIME_DIR=$runtime in_root "$root/usr/bin/qorhost" -i QORDEB01 check >/dev/null 2>&1
  rc=$?
  rm -rf "$runtime"
  [ $rc -eq 1 ] || { echo "  qorhost exited $rc" >&2; return 1; }
}
check "qorhost from the root loads libqorlink.so by name" host_loads_qorlink

# The module's own lookup (not a QOR_LIB_DIR the caller may have set) finds
# the installed library.
python_module_loads() {
  local out
  out=$(cd / && unset QOR_LIB_DIR && PYTHONPATH=$root/usr/lib/python3/dist-packages in_root python3 -c \
    'import qorax; ax = qorax.QorLink(); ax.Instance = "QORDEB01"; print(ax.Instance)' 2>&1)
  [ "$out" = QORDEB01 ] || { echo "  $out" >&2; return 1; }
}
check "the installed Python module makes a QorLinkAx object" python_module_loads

# The installed stand-in loads PipeHost and both drivers by name, and a host
# on the installed QorLink reaches it. Ports are picked at random: a taken
# one makes the server end, and the next pair is tried.
installed_server_answers() {
  local runtime pid answered=1 attempt i port
  runtime=$(mktemp -d)
  for attempt in 1 2 3; do
    port=$((20000 + RANDOM % 40000))
    (cd "$runtime" && QOR_RUNTIME_DIR=$runtime in_root "$root/usr/bin/qorlink" -1 --udp "$port" --tcp "$((port + 1))" \
      >"$runtime/server.log" 2>&1) &
    pid=$!
    for i in $(seq 100); do
      if QOR_RUNTIME_DIR=$runtime in_root "$root/usr/bin/qorhost" -i QORLNK01 check >/dev/null 2>&1; then
        answered=0
        break
      fi
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    [ $answered -eq 0 ] && break
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
  done
  QOR_RUNTIME_DIR=$runtime in_root "$root/usr/bin/qorhost" -i QORLNK01 stop >/dev/null 2>&1
  for i in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  [ $answered -eq 0 ] || sed 's/^/  qorlink: /' "$runtime/server.log" >&2
  rm -rf "$runtime"
  return $answered
}
check "the installed stand-in loads PipeHost and its drivers, and qorhost reaches it" installed_server_answers

removed() {
  dpkg_root -r qor || { cat "$log" >&2; return 1; }
  local left
  left=$(cd "$root" && find . -mindepth 1 \( -path ./var -o -path ./dpkg.log \) -prune -o -print)
  [ -z "$left" ] || { echo "  left after removal:" >&2; echo "$left" | sed 's/^/    /' >&2; return 1; }
}
check "dpkg -r removes every file and folder it installed" removed

# lintian: no error; its warnings are shown. A lintian that is missing or
# fails in itself is a failure too, not a clean report.
lintian_clean() {
  local out rc
  command -v lintian >/dev/null || { echo "  lintian is not installed" >&2; return 1; }
  out=$(lintian --tag-display-limit 0 "$deb" 2>&1)
  rc=$?
  [ -n "$out" ] && echo "$out" | sed 's/^/  lintian: /'
  [ $rc -eq 0 ] || { echo "  lintian exited $rc" >&2; return 1; }
  ! grep -q '^E:' <<<"$out"
}
check "lintian reports no error" lintian_clean

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
