#!/usr/bin/env bash
# Qt is reached only through the platform layer: no file of surfaces/, skins/,
# controls/ or app/ includes a Qt header or names a Qt type, and none reaches
# a Qt header through the project's own headers. (The folders below them
# build without Qt at all.)
#
#   qt_door.sh SOURCE_DIR [EXCEPTION...]
#
# EXCEPTION: a path under SOURCE_DIR (app/x.cpp) left out of the check and not
# followed through. Passes silently; fails with one line for each finding.
set -u
export LC_ALL=C
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: qt_door.sh SOURCE_DIR [EXCEPTION...]" >&2
  exit 2
fi
root=$1
shift
declare -A excepted=()
for path in "$@"; do excepted[$path]=1; done

qt_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(Q|q[a-z0-9_]*\.h>)'
# Names of Qt's classes, namespace, macros and globals; a name in Qt's
# namespace runs on past the colons.
qt_name='(^|[^A-Za-z0-9_])((Q[A-Z][A-Za-z0-9_]*|Q_[A-Z_]+|qApp|qGuiApp|qobject_cast|qRgba?|qRed|qGreen|qBlue|qAlpha)($|[^A-Za-z0-9_])|Qt::)'
status=0
finding() {
  echo "$1"
  status=1
}

# The project header a quoted include names, when the project has it.
declare -A qt_through=()  # header -> the Qt header it reaches ("" for none)
reaches_qt() {
  local header=$1
  if [ -n "${qt_through[$header]+set}" ]; then
    REACHED=${qt_through[$header]}
    return
  fi
  qt_through[$header]=""
  local direct
  direct=$(grep -Em1 "$qt_include" "$root/$header" | sed -E 's/.*include[[:space:]]*//')
  if [ -n "$direct" ]; then
    qt_through[$header]="$header: $direct"
    REACHED=${qt_through[$header]}
    return
  fi
  local next
  for next in $(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$root/$header"); do
    [ -f "$root/$next" ] || continue
    [ -n "${excepted[$next]+set}" ] && continue
    reaches_qt "$next"
    if [ -n "$REACHED" ]; then
      qt_through[$header]="$header -> $REACHED"
      break
    fi
  done
  REACHED=${qt_through[$header]}
}

folders=()
for folder in surfaces skins controls app; do
  [ ! -d "$root/$folder" ] || folders+=("$root/$folder")
done
while IFS= read -r file; do
  path=${file#"$root"/}
  [ -n "${excepted[$path]+set}" ] && continue
  while IFS= read -r hit; do
    finding "$path:${hit%%:*}: includes a Qt header: ${hit#*:}"
  done < <(grep -nE "$qt_include" "$file")
  # Code only: comments and string literals may name anything, and the
  # includes are checked above.
  while IFS= read -r hit; do
    finding "$path:${hit%%:*}: names Qt: ${hit#*:}"
  done < <(sed -E 's:^[[:space:]]*#[[:space:]]*include.*$::; s:"([^"\\]|\\.)*"::g; s://.*$::; s:/\*.*\*/::g' "$file" |
    grep -nE "$qt_name")
  for header in $(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file"); do
    [ -f "$root/$header" ] || continue
    [ -n "${excepted[$header]+set}" ] && continue
    reaches_qt "$header"
    [ -n "$REACHED" ] && finding "$path: reaches Qt through $REACHED"
  done
done < <(find "${folders[@]}" -name '*.h' -o -name '*.cpp' | sort)
exit $status
