#!/usr/bin/env bash
# The packages as a user gets them: builds them (cpack), checks them with lintian,
# extracts them into a scratch root (dpkg -x, nothing installed on the system), starts
# the extracted vantrel-server on free ports and runs the extracted desk in screenshot
# mode with a fresh home folder. It must log in, save the picture, write user.cfg and its
# log under that home, and write nothing into the extracted tree.
#   extracted_package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-package-test.XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# 1. The packages.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/packages" > "$scratch/cpack.out" 2>&1 \
  || { cat "$scratch/cpack.out" >&2; fail "cpack"; }
version=$(cat "$build/version/version.txt")
desk_deb=$(ls "$scratch"/packages/vantrel_"$version"_*.deb 2>/dev/null | head -n 1)
server_deb=$(ls "$scratch"/packages/vantrel-server_"$version"_*.deb 2>/dev/null | head -n 1)
[ -f "$desk_deb" ] && [ -f "$server_deb" ] || { ls -l "$scratch/packages" >&2; fail "no vantrel and vantrel-server packages of version $version"; }

# 2. What the packages declare.
depends=$(dpkg-deb -f "$desk_deb" Depends)
for needed in qt6-qpa-plugins libqt6sql6-sqlite fonts-noto-cjk libqt6widgets6; do
  grep -q "$needed" <<<"$depends" || fail "vantrel does not depend on $needed: $depends"
done
grep -q libqt6sql6-sqlite <<<"$(dpkg-deb -f "$server_deb" Depends)" || fail "vantrel-server does not depend on libqt6sql6-sqlite"
dpkg-deb --ctrl-tarfile "$desk_deb" | tar -xO ./conffiles | grep -qx /etc/vantrel/Distribution.dst \
  || fail "/etc/vantrel/Distribution.dst is not a configuration file of vantrel"

# No lintian error (the warnings left are listed in docs/packaging.md).
lintian --fail-on error "$desk_deb" "$server_deb" > "$scratch/lintian.out" 2>&1 \
  || { cat "$scratch/lintian.out" >&2; fail "lintian reports errors"; }

# 3. Extracted into a scratch root.
root=$scratch/root
for deb in "$desk_deb" "$server_deb"; do dpkg -x "$deb" "$root"; done
for f in usr/bin/vantrel usr/bin/vantrel-cli usr/bin/vantrel-formula usr/bin/vantrel-server \
         usr/share/vantrel/English.lng usr/share/vantrel/Chart.ind usr/share/vantrel/chartind.dat \
         usr/share/applications/com.vantrel.tradesystem.desktop usr/share/metainfo/com.vantrel.tradesystem.metainfo.xml \
         usr/share/icons/hicolor/48x48/apps/vantrel.png usr/share/man/man1/vantrel.1.gz usr/share/man/man1/vantrel-server.1.gz \
         etc/vantrel/Distribution.dst usr/lib/systemd/system/vantrel-server.service usr/share/vantrel-server/seed.ini; do
  [ -e "$root/$f" ] || fail "the packages lack /$f"
done
desktop-file-validate "$root/usr/share/applications/com.vantrel.tradesystem.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.vantrel.tradesystem.metainfo.xml" > "$scratch/appstream.out" 2>&1 \
  || { cat "$scratch/appstream.out" >&2; fail "AppStream metadata"; }
for program in vantrel vantrel-cli vantrel-formula vantrel-server; do
  out=$("$root/usr/bin/$program" --version)
  [ "$out" = "$program $version" ] || fail "$program --version says '$out', not '$program $version'"
done

# The desk answers --help without its start switch (and starts nothing without it).
"$root/usr/bin/vantrel" --help | grep -q -- '-QRVUM' || fail "vantrel --help"
[ -z "$("$root/usr/bin/vantrel" 2>&1)" ] || fail "vantrel without its start switch printed something"

# 4. The extracted server on four free ports in a row.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
base=$((20000 + RANDOM % 20000))
until port_free $base && port_free $((base + 1)) && port_free $((base + 2)) && port_free $((base + 3)); do
  base=$((base + 7))
done
"$root/usr/bin/vantrel-server" --state "$scratch/demo.sqlite" --seed "$root/usr/share/vantrel-server/seed.ini" \
  --write-distribution "$scratch/Distribution.dst" --trade-port $base --quote-port $((base + 1)) \
  --history-port $((base + 2)) --news-port $((base + 3)) --log "$scratch/server.log" > "$scratch/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 150); do
  [ -f "$scratch/Distribution.dst" ] && ! port_free $base && break
  kill -0 $server_pid 2>/dev/null || { cat "$scratch/server.out" >&2; fail "the extracted server did not start"; }
  sleep 0.1
done
grep -q "vantrel-server $version started" "$scratch/server.log" || fail "the server log does not begin with its version"

# 5. The extracted desk with a fresh home.
seed=$root/usr/share/vantrel-server/seed.ini
account() { sed -n "/^\[Account.practice\]/,/^\[/{s/^$1=//p}" "$seed" | head -n 1 | tr -d '\r'; }
printf '%s\n' "$(account Password)" > "$scratch/password"
home=$scratch/home
mkdir -p "$home"
find "$root" -printf '%p %s %T@ %m\n' | sort > "$scratch/tree.before"
status=0
env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR \
  HOME="$home" QT_QPA_PLATFORM=offscreen \
  "$root/usr/bin/vantrel" -QRVUM --dst "$scratch/Distribution.dst" --user "$(account CustId)" \
  --password-file "$scratch/password" --screenshot "$scratch/desk.png" --timeout 120 \
  > "$scratch/desk.out" 2>&1 || status=$?
[ $status -eq 0 ] || { cat "$scratch/desk.out" >&2; fail "the extracted desk ended with status $status"; }
head -c 8 "$scratch/desk.png" | od -An -c | grep -q 'P   N   G' || fail "no PNG picture"
mkdir -p "$build/screens" && cp "$scratch/desk.png" "$build/screens/package_extracted_desk.png"
[ -f "$home/.config/vantrel/user.cfg" ] || { find "$home" >&2; fail "no user.cfg in ~/.config/vantrel"; }
grep -qi "$(account CustId)" "$home/.config/vantrel/user.cfg" || fail "user.cfg does not remember the account"
head -n 1 "$home/.local/state/vantrel/vantrel.log" | grep -q "$version started" || fail "the desk's log does not begin with its version"
find "$root" -printf '%p %s %T@ %m\n' | sort > "$scratch/tree.after"
diff "$scratch/tree.before" "$scratch/tree.after" >&2 || fail "the desk wrote into the extracted tree"
echo "extracted packages of $version: desk logged in, files under the home only"
