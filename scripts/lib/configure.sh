# Sourced by build.sh and bench.sh.

# configure_build <root> <build folder> [cmake options...]: configures the
# build folder, with Ninja where there is one and the build type of
# ORBI_BUILD_TYPE (Release unless told), unless it is configured already.
configure_build() {
  local root=$1 build=$2
  shift 2
  if [ -f "$build/CMakeCache.txt" ]; then
    return 0
  fi
  local generator=()
  if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
  fi
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="${ORBI_BUILD_TYPE:-Release}" "$@"
}
