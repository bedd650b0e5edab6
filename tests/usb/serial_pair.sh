#!/usr/bin/env bash
# serial_pair.sh start|stop FOLDER PREFIX PORT_A PORT_B
# The serial line tests' pair of COM ports under Wine: two pseudo-terminals
# joined by socat (what one is sent, the other reads), mapped to PORT_A and
# PORT_B of the Wine prefix PREFIX. Wine opens "\\.\COMn" through the
# prefix's dosdevices/comn link; the links are made here directly, since
# Wine's own mapping from the registry is made only when its services start.
# Without socat nothing is made, and the tests say they were skipped.
set -u
action=$1 folder=$2 prefix=$3
port_a=${4,,} port_b=${5,,}

stop() {
  [ -f "$folder/socat.pid" ] && kill "$(cat "$folder/socat.pid")" 2>/dev/null
  rm -f "$folder/socat.pid" "$prefix/dosdevices/$port_a" "$prefix/dosdevices/$port_b"
}

case $action in
start)
  stop
  if ! command -v socat >/dev/null; then
    echo "socat is not installed: no serial pair"
    exit 0
  fi
  if [ ! -d "$prefix/dosdevices" ]; then
    echo "no Wine prefix at $prefix"
    exit 1
  fi
  mkdir -p "$folder"
  rm -f "$folder/line-a" "$folder/line-b"
  setsid socat pty,raw,echo=0,link="$folder/line-a" pty,raw,echo=0,link="$folder/line-b" </dev/null >/dev/null 2>&1 &
  echo $! >"$folder/socat.pid"
  for _ in $(seq 200); do
    [ -e "$folder/line-a" ] && [ -e "$folder/line-b" ] && break
    sleep 0.05
  done
  if [ ! -e "$folder/line-a" ] || [ ! -e "$folder/line-b" ]; then
    echo "socat made no pseudo-terminals"
    stop
    exit 1
  fi
  ln -sfn "$folder/line-a" "$prefix/dosdevices/$port_a"
  ln -sfn "$folder/line-b" "$prefix/dosdevices/$port_b"
  ;;
stop) stop ;;
esac
