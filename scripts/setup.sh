#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent: asks dpkg first and touches apt only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache lld pkg-config clang clang-format libclang-rt-14-dev
  # Qt 5
  qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools qtwebengine5-dev libqt5websockets5-dev libqt5svg5-dev libqt5opengl5-dev
  # libraries the product calls
  protobuf-compiler libprotobuf-dev
  libavcodec-dev libavutil-dev libswscale-dev
  libquazip1-qt5-dev libqrcodegencpp-dev libjsoncpp-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libminizip-dev libzstd-dev
  libv4l-dev libasound2-dev libpulse-dev libudev-dev libxcb1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev libisal-dev libevent-dev libopencv-dev valgrind zstd bsdiff
  libasio-dev libcpp-httplib-dev libyuv-dev fonts-dejavu-core rapidjson-dev
  # programs the product and its tests run
  ffmpeg xvfb xauth xdotool x11-utils libgl1-mesa-dri fonts-noto-cjk dbus-daemon iputils-ping iproute2
  # a person's desktop on the tests' own X servers: a window manager and a compositing manager
  openbox xcompmgr
)

# One question to dpkg for the whole list; a package it does not know is
# simply absent from the answer (and makes it exit non-zero).
declare -A installed=()
while read -r name state; do
  if [ "$state" = "install ok installed" ]; then
    installed[$name]=1
  fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
