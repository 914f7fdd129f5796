#!/usr/bin/env bash
# Builds the Debian package from an existing build tree and checks what a person installing
# it gets: the command on the search path reaching the program with its desktop module
# beside it, the menu entry, the icons, the software-centre record, and control fields
# apt can act on. Exits non-zero at the first thing missing or wrong.
#   scripts/check-package.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"
dir="$(cd "${1:-build}" && pwd)"
app_id=com.velmor.tavrino

fail() { printf 'check-package: %s\n' "$*" >&2; exit 1; }
ok() { printf '  ok  %s\n' "$*"; }

[ -f "$dir/CPackConfig.cmake" ] || fail "$dir is not a configured build tree (no CPackConfig.cmake)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $dir/CMakeCache.txt"
# The program's private folder is <libdir>/tavrino: lib, or lib/<triplet> in a tree
# configured for the /usr prefix.
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$dir/CMakeCache.txt")"
[ -n "$libdir" ] || fail "no CMAKE_INSTALL_LIBDIR in $dir/CMakeCache.txt"
arch="$(dpkg --print-architecture)"
deb="$dir/tavrino_${version}_${arch}.deb"

# cpack reads CPackConfig.cmake before it builds anything, so the tree is brought up to
# date first (re-running CMake when a list file changed), or a stale configuration would
# be packed. A package left by an earlier run must not pass for this one.
cmake --build "$dir" || fail "the build tree $dir does not build"
rm -f "$deb"
(cd "$dir" && cpack -G DEB) || fail "cpack -G DEB failed"
[ -f "$deb" ] || fail "cpack made no $deb"
ok "built $(basename "$deb") ($(du -h "$deb" | cut -f1))"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ---- Contents --------------------------------------------------------------------------
dpkg-deb -c "$deb" >"$work/contents"
# "mode owner size date time path[ -> target]" → "mode path[ -> target]"
awk '{ $2=$3=$4=$5=""; print }' "$work/contents" | tr -s ' ' >"$work/paths"
has() { # has <mode pattern> <path> [link target]
  local want="$2${3:+ -> $3}"
  grep -Eq "^$1 \./${want//./\\.}\$" "$work/paths" || fail "the package has no $want (mode $1)"
  ok "$want"
}
has 'l[rwx-]{9}' usr/bin/tavrino "../$libdir/tavrino/tavrino"
has '-rwxr-xr-x' "usr/$libdir/tavrino/tavrino"
if [ -f "$dir/tavrino-desktop.so" ]; then
  has '-rw[x-]r-[x-]r-[x-]' "usr/$libdir/tavrino/tavrino-desktop.so"
else
  echo "  --  this build has no desktop module; the package is browser mode only"
fi
has '-rw-r--r--' "usr/share/applications/$app_id.desktop"
has '-rw-r--r--' "usr/share/metainfo/$app_id.metainfo.xml"
has '-rw-r--r--' "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
sizes=0
for png in "$src"/assets/icons/tavrino-*.png; do
  n="$(basename "$png" .png)"; n="${n#tavrino-}"
  has '-rw-r--r--' "usr/share/icons/hicolor/${n}x${n}/apps/$app_id.png"
  sizes=$((sizes + 1))
done
[ "$sizes" -gt 0 ] || fail "no icon sizes in assets/icons"
# Nothing outside /usr, and no build or test leftovers.
stray="$(grep -Ev ' \./(usr(/.*)?)?( -> .*)?$' "$work/paths" || true)"
[ -z "$stray" ] || fail "paths outside /usr: $stray"
! grep -Eq 'fakes?/|gtest|\.a$|\.o$|ui-dist|CMakeFiles' "$work/paths" || fail "build or test files in the package"
ok "nothing outside /usr, no build or test files"

# ---- The installed tree, unpacked ------------------------------------------------------
root="$work/root"
dpkg-deb -x "$deb" "$root"
program="$(readlink -f "$root/usr/bin/tavrino")"
[ "$program" = "$root/usr/$libdir/tavrino/tavrino" ] || fail "usr/bin/tavrino resolves to $program"
file -b "$program" | grep -q 'ELF.*executable' || fail "the program is not an executable: $(file -b "$program")"
! file -b "$program" | grep -q 'not stripped' || fail "the program still carries its debug sections"
if [ -f "$dir/tavrino-desktop.so" ]; then
  # The program looks for its module beside the file it runs from, links resolved.
  [ -f "$(dirname "$program")/tavrino-desktop.so" ] || fail "the desktop module is not beside the program"
  file -b "$root/usr/$libdir/tavrino/tavrino-desktop.so" | grep -q 'ELF.*shared object' \
    || fail "tavrino-desktop.so is not a shared object"
fi
printed="$("$root/usr/bin/tavrino" --version)" || fail "the packaged program does not run"
[[ "$printed" == *"$version"* ]] || fail "the packaged program says '$printed', the package is $version"
ok "usr/bin/tavrino --version: $printed"

for png in "$root"/usr/share/icons/hicolor/*x*/apps/$app_id.png; do
  n="$(basename "$(dirname "$(dirname "$png")")")"
  want="${n%x*} x ${n#*x}"
  file -b "$png" | grep -q "PNG image data, $want," || fail "$n icon is $(file -b "$png")"
done
ok "each PNG icon is the size of its folder"
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" || fail "the scalable icon is no SVG"

# The packaged program opens its window from the installed tree: the module beside the
# resolved link loads (no fall-back to browser mode), and the window's class is the one the
# menu entry's StartupWMClass names, so docks tie the window to its entry.
if [ -f "$dir/tavrino-desktop.so" ]; then
  for tool in Xvfb xdotool xprop; do
    command -v "$tool" >/dev/null || fail "$tool is missing (Debian: xvfb, xdotool, x11-utils)"
  done
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  app_pid=""
  trap '[ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -1 "$work/display")"
  unset WAYLAND_DISPLAY
  mkdir -p "$work/data"
  XDG_DATA_HOME="$work/data" "$root/usr/bin/tavrino" >"$work/app.out" 2>"$work/app.err" &
  app_pid=$!
  window=""
  for _ in $(seq 1 60); do
    window="$(xdotool search --onlyvisible --name '^Tavrino ADE$' 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.5
  done
  [ -n "$window" ] || fail "the packaged program opened no window: $(cat "$work/app.err")"
  ! grep -q 'modo navegador' "$work/app.err" "$work/app.out" || fail "the packaged program fell back to browser mode"
  class="$(xprop -id "$window" WM_CLASS)"
  wm_class="$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$app_id.desktop")"
  [[ "$class" == *"\"$wm_class\""* ]] || fail "the window's class is $class, the entry names '$wm_class'"
  kill -TERM "$app_pid"
  for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$app_pid" 2>/dev/null || fail "the packaged program did not end on SIGTERM"
  wait "$app_pid" || fail "the packaged program ended with status $? on SIGTERM"
  app_pid=""
  kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  unset DISPLAY
  ok "the packaged program opens its window \"Tavrino ADE\" (${class#*= }) and ends on SIGTERM"
fi

# ---- The menu entry --------------------------------------------------------------------
entry="$root/usr/share/applications/$app_id.desktop"
echo "  desktop-file-validate $app_id.desktop"
out="$(desktop-file-validate "$entry" 2>&1)" || { printf '%s\n' "$out" >&2; fail "desktop-file-validate refused the entry"; }
# It reports hints without failing; a clean entry has none.
[ -z "$out" ] || { printf '%s\n' "$out" >&2; fail "desktop-file-validate had remarks"; }
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Name)" = "Tavrino ADE" ] || fail "Name is '$(key Name)'"
[ "$(key Exec)" = "tavrino" ] || fail "Exec is '$(key Exec)'"
[ "$(key Icon)" = "$app_id" ] || fail "Icon is '$(key Icon)'"
[ "$(key Categories)" = "Development;IDE;" ] || fail "Categories is '$(key Categories)'"
[ -n "$(key Comment)" ] && [ -n "$(key 'Comment\[pt\]')" ] || fail "the entry needs an English and a Portuguese comment"
ok "desktop entry valid: Name, Exec, Icon, Categories, Comment, Comment[pt]"

# ---- The software-centre record --------------------------------------------------------
meta="$root/usr/share/metainfo/$app_id.metainfo.xml"
echo "  appstreamcli validate --no-net $app_id.metainfo.xml"
appstreamcli validate --no-net --pedantic "$meta" || fail "appstreamcli refused the metainfo"
# The whole installed tree: the launchable names an entry that is there, the icon is found.
echo "  appstreamcli validate-tree --no-net"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli refused the installed tree"
grep -q "<id>$app_id</id>" "$meta" || fail "the metainfo's id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$meta" || fail "no launchable for the entry"
grep -Eq "<release version=\"$version\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"" "$meta" \
  || fail "the metainfo has no release $version"
ok "metainfo valid, release $version"

# ---- Control fields --------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavrino ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = devel ] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" =~ ^.+\ \<[^@\ ]+@[^@\ ]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
description="$(field Description)"
[ "$(printf "%s\n" "$description" | wc -l)" -gt 2 ] || fail "the description has no long text"
! printf "%s\n" "$description" | grep -q ".\{80\}" || fail "description lines over 79 characters"
depends="$(field Depends)"
recommends="$(field Recommends)"
for lib in libc6 'libstdc\+\+6' libsqlite3-0 'libglib2\.0-0'; do
  [[ "$depends" =~ (^|,\ )$lib\  ]] || fail "Depends lacks $lib: $depends"
done
# The program carries its own Unicode tables.
[[ ! "$depends" =~ libicu ]] || fail "Depends names ICU, which the program does not use: $depends"
if [ -f "$dir/tavrino-desktop.so" ]; then
  for lib in libgtk-3-0 libwebkit2gtk-4.1-0; do
    [[ "$recommends" =~ (^|,\ )$lib\  ]] || fail "Recommends lacks $lib: $recommends"
    [[ ! "$depends" =~ (^|,\ )$lib\  ]] || fail "$lib is in Depends, but browser mode runs without it"
  done
fi
# The updater loads libcurl on its first download, so the package names it.
[[ "$recommends" =~ (^|,\ )libcurl4(,|$) ]] || fail "Recommends lacks libcurl4: $recommends"
ok "Depends: $depends"
ok "Recommends: $recommends"

# apt would install it on this system: every dependency can be had.
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt" 2>&1 \
  || { cat "$work/apt" >&2; fail "apt cannot install the package"; }
# (On a machine where this very version is installed already there is nothing to do.)
grep -Eq '^Inst tavrino |^tavrino is already the newest version' "$work/apt" \
  || { cat "$work/apt" >&2; fail "apt would not install tavrino"; }
ok "apt-get install --simulate: installable"

echo "check-package: $(basename "$deb") is complete"
