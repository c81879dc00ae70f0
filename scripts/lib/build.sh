# Configures and builds one build directory. Source after common.sh.
# build_tree DIR [cmake options...]
build_tree() {
  local dir="$1"; shift
  if [ ! -f "$ROOT/$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "$@" >&2
  else
    cmake "$ROOT/$dir" "$@" >/dev/null
  fi
  cmake --build "$ROOT/$dir" -j "$(nproc)" >&2
}
