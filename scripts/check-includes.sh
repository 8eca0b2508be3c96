#!/usr/bin/env bash
# Checks the include rules of the layers (run by CTest as include_rules). The loader's folders
# stand in layers, from the bottom up:
#     core  platform  devices  firmware  sessions  workflow  app
# and a file includes only project headers of its own layer or of one below it. Below app/:
#   - nothing includes the window's header or its form, or a widget header (directly or through
#     another project header), nor names a window or widget type in a declaration of its own;
#   - nothing includes a QtGui header, but for the user interface's fonts (platform/UiFonts).
# No project files include each other in a circle. The folders beside the layers (sim/, tests/,
# bench/, fuzz/, cross/) may use any of them; nothing in the layers uses them.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(core platform devices firmware sessions workflow app)
beside='^(sim|tests|bench|fuzz|cross)/'
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

# An include line however it is spaced: "#include <x>", "#  include <x>", " # include"x"".
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*'
# The widget and GUI modules' headers as this machine's Qt has them (QLabel, qlabel.h), and any
# header named through the module's folder (<QtWidgets/...>) or the module header itself.
qt_headers() {  # qt_headers MODULE FALLBACK
  local dir
  dir=$(ls -d /usr/include/*/qt6/"$1" /usr/include/qt6/"$1" 2>/dev/null | head -1 || true)
  if [ -n "$dir" ]; then
    ls "$dir" | grep -E '^(Q[A-Z][A-Za-z]*|q[a-z0-9_]*\.h)$' | sed 's/\./\\./g' | paste -sd'|'
  else
    echo "$2"
  fi
}
widget_headers=$(qt_headers QtWidgets 'QWidget|QApplication|QLabel|QPushButton|QGroupBox|QProgressBar')
gui_headers=$(qt_headers QtGui 'QFont|QColor|QGuiApplication|QPixmap|QImage|QIcon')
widget_re="${include_re}<(QtWidgets(/[^>]*)?|($widget_headers))>"
gui_re="${include_re}<(QtGui(/[^>]*)?|($gui_headers))>"
# A declaration that names the window, its form, the device panel or a widget class.
widget_classes=$(echo "$widget_headers" | tr '|' '\n' | grep -E '^Q[A-Z]' | paste -sd'|')
declaration_re="^[[:space:]]*(class|struct)[[:space:]]+(TMainForm|TFWLoaderDevGroup|Ui::[A-Za-z_]+|($widget_classes))[[:space:]]*;"

failures=0
fail() { echo "include rule: $*"; failures=$((failures + 1)); }

sources() { git ls-files --cached --others --exclude-standard "$@"; }
layer_of() {  # layer_of FILE: its layer's name, or nothing for a file beside the layers
  local top="${1%%/*}"
  [ -n "${rank[$top]:-}" ] && echo "$top"
  return 0
}

# Every project include, as "file header" lines, and the files that name a widget header, a GUI
# header or the window themselves; each read once.
all_sources=$(sources '*.cpp' '*.h' '*.inc')
edges=$(grep -HoE "${include_re}\"[a-z]+/[^\"]+\"" $all_sources | sed 's/:.*"\(.*\)"/ \1/' || true)
declare -A includes widget_files gui_files window_files
while read -r from to; do
  [ -n "$to" ] && [ -f "$to" ] && includes[$from]+=" $to"
done <<< "$edges"
for g in $(grep -lE "$widget_re" $all_sources || true); do widget_files[$g]=1; done
for g in $(grep -lE "$gui_re" $all_sources || true); do gui_files[$g]=1; done
for g in $(grep -lE "${include_re}[<\"](app/MainForm\.h|ui_MainForm\.h)[>\"]" $all_sources || true); do
  window_files[$g]=1
done

# The file and every project header it reaches, as the keys of seen.
declare -A seen
reached_from() {
  seen=([$1]=1)
  local todo=("$1") f h
  while [ ${#todo[@]} -gt 0 ]; do
    f=${todo[-1]}; unset 'todo[-1]'
    for h in ${includes[$f]:-}; do
      [ -n "${seen[$h]:-}" ] && continue
      seen[$h]=1; todo+=("$h")
    done
  done
}

for f in $all_sources; do
  from=$(layer_of "$f")
  # Arrows point down: a layer's file includes its own layer or those below, never a folder
  # beside the layers.
  for h in ${includes[$f]:-}; do
    to=$(layer_of "$h")
    if [ -n "$from" ]; then
      if [ -z "$to" ]; then
        [[ $h =~ $beside ]] && fail "$f includes $h, which is beside the layers"
      elif [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
        fail "$f includes $h: $from/ is below $to/"
      fi
    fi
  done
  [ -n "$from" ] && [ "$from" != app ] || continue
  reached_from "$f"
  for g in "${!seen[@]}"; do
    [ -n "${window_files[$g]:-}" ] && fail "$f includes the window (through $g)"
    [ -n "${widget_files[$g]:-}" ] && fail "$f includes a widget header (through $g)"
    case "$g" in
      platform/UiFonts.h | platform/*/UiFonts.cpp) ;;
      *) [ -n "${gui_files[$g]:-}" ] && fail "$f includes a QtGui header (through $g)" ;;
    esac
  done
  if grep -qE "$declaration_re" "$f"; then
    fail "$f declares a window or widget type: $(grep -oE "$declaration_re" "$f" | head -1)"
  fi
done

# The graph of project includes, file by file and folder by folder; tsort reports a loop.
node_of() {
  case "$1" in
    */*) node="${1%%/*}" ;;
    *) node=root ;;
  esac
}
files_edges=$(mktemp)
folder_edges=$(mktemp)
trap 'rm -f "$files_edges" "$folder_edges"' EXIT
for f in "${!includes[@]}"; do
  for h in ${includes[$f]}; do
    echo "$f $h" >> "$files_edges"
    node_of "$f"; a=$node; node_of "$h"; b=$node
    [ "$a" != "$b" ] && echo "$a $b" >> "$folder_edges"
  done
done
for graph in "$files_edges" "$folder_edges"; do
  if ! out=$(tsort "$graph" 2>&1 >/dev/null) || [ -n "$out" ]; then
    fail "a circle: $(echo "$out" | tr '\n' ' ')"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures include rule(s) broken"
  exit 1
fi
echo "include rules hold"
