#!/usr/bin/env bash
# Lays out a private Firebird root: the folder that the FIREBIRD environment variable names
# for every engine this project starts, embedded or server.
#
#   scripts/firebird-root.sh ROOT [UDR_LIBRARY]
#
# ROOT gets its own firebird.conf and databases.conf (both naming ROOT/security3.fdb as the
# security database), its own plugins.conf, a copy of the packaged character sets module, links
# to the packaged engine's message file, lib folder and each packaged plugin, and its own
# plugins/udr folder holding UDR_LIBRARY as libkaldeo_udr.so. Nothing outside ROOT is written, so the
# machine's own engine, its security database and its plugin folder stay as they are.
#
# Naming the security database matters even for embedded use: without it, user management
# through an embedded attachment (create or alter user) goes to the packaged security
# database, whatever file the attachment itself opened.
#
# Idempotent. The plugin is replaced by a rename, so an engine that has the old one loaded
# keeps running on the old copy. The security database itself is not created here (an
# embedded engine needs none); scripts/firebird-server.sh makes one for its server.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 ROOT [UDR_LIBRARY]" >&2
  exit 2
fi
root=$1
lib=${2:-}

packaged=${KALDEO_PACKAGED_FIREBIRD:-}
if [ -z "$packaged" ]; then
  for candidate in /usr/lib/x86_64-linux-gnu/firebird/3.0 /usr/lib/"$(uname -m)"-linux-gnu/firebird/3.0 \
    /usr/lib/firebird/3.0 /opt/firebird; do
    if [ -f "$candidate/firebird.msg" ] && [ -d "$candidate/plugins" ]; then
      packaged=$candidate
      break
    fi
  done
fi
if [ -z "$packaged" ] || [ ! -f "$packaged/firebird.msg" ]; then
  echo "firebird-root: the packaged Firebird engine was not found (run scripts/setup.sh)" >&2
  exit 1
fi

mkdir -p "$root/plugins/udr"
root=$(cd "$root" && pwd)

# Writes a file only when its content differs, by a rename.
put() {
  local dest=$1 content=$2
  if [ -f "$dest" ] && [ "$(cat "$dest")" = "$content" ]; then return 0; fi
  printf '%s\n' "$content" >"$dest.tmp.$$"
  mv -f "$dest.tmp.$$" "$dest"
}

# A link that already points where it should is left alone.
link() {
  local target=$1 dest=$2
  if [ -L "$dest" ] && [ "$(readlink "$dest")" = "$target" ]; then return 0; fi
  rm -rf "$dest"
  ln -s "$target" "$dest"
}

put "$root/firebird.conf" "# The project's private engine root (scripts/firebird-root.sh): its own security database.
SecurityDatabase = $root/security3.fdb
RemoteBindAddress = 127.0.0.1"

put "$root/databases.conf" "security.db = $root/security3.fdb
{
	RemoteAccess = false
}"

# The packaged engine's folders (dir_plugins among them) are built into it, whatever root it
# runs on: the UDR engine's module folder is therefore named through $(root).
put "$root/plugins.conf" "Plugin = UDR {
	Module = \$(dir_plugins)/udr_engine
	Config = UDR_config
}

Config = UDR_config {
	path = \$(root)/plugins/udr
}"

link "$packaged/firebird.msg" "$root/firebird.msg"
if [ -e "$packaged/lib" ]; then link "$packaged/lib" "$root/lib"; fi

# The character sets module is a copy, not a link: the engine loads it as
# $(root)/intl/fbintl, records it under the path the link resolves to, and then finds no
# character set (SJIS_0208 "is not defined").
[ -L "$root/intl" ] && rm -f "$root/intl"
mkdir -p "$root/intl"
for f in "$packaged"/intl/*; do
  name=$(basename "$f")
  case "$name" in
    *.so)
      if ! { [ -f "$root/intl/$name" ] && cmp -s "$f" "$root/intl/$name"; }; then
        cp "$f" "$root/intl/$name.tmp.$$"
        mv -f "$root/intl/$name.tmp.$$" "$root/intl/$name"
      fi
      ;;
    *) link "$f" "$root/intl/$name" ;;
  esac
done
for plugin in "$packaged"/plugins/*; do
  [ -f "$plugin" ] || continue
  link "$plugin" "$root/plugins/$(basename "$plugin")"
done

if [ -n "$lib" ]; then
  if [ ! -f "$lib" ]; then
    echo "firebird-root: $lib not built" >&2
    exit 1
  fi
  dest="$root/plugins/udr/libkaldeo_udr.so"
  if ! { [ -f "$dest" ] && cmp -s "$lib" "$dest"; }; then
    cp "$lib" "$dest.tmp.$$"
    chmod 0755 "$dest.tmp.$$"
    mv -f "$dest.tmp.$$" "$dest"
  fi
fi
