#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test wendlok.
set -euo pipefail
need=()
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v make >/dev/null 2>&1 || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -f /usr/include/openssl/evp.h ] || need+=(libssl-dev)
# mktable fits the images of its Green's-function tables by least squares with Eigen.
[ -f /usr/include/eigen3/Eigen/Dense ] || need+=(libeigen3-dev)
# The blocked Schur solver uses OpenBLAS (BLAS and LAPACK) in its
# single-threaded build.
compgen -G "/usr/lib/*/openblas-serial/libopenblas.so" >/dev/null || need+=(libopenblas-serial-dev)
# The layout import, netlist and picture commands and their tests use
# KLayout (with its Python), ngspice and rsvg-convert; run-cells.sh uses GNU parallel.
command -v klayout >/dev/null 2>&1 || need+=(klayout)
command -v ngspice >/dev/null 2>&1 || need+=(ngspice)
command -v rsvg-convert >/dev/null 2>&1 || need+=(librsvg2-bin)
command -v parallel >/dev/null 2>&1 || need+=(parallel)
# The SVG probe of the picture tests and the check of the documentation's links.
command -v python3 >/dev/null 2>&1 || need+=(python3)
# The fuzz targets (scripts/fuzz.sh): clang and its libFuzzer runtime.
command -v clang++ >/dev/null 2>&1 || need+=(clang)
compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || need+=(libclang-rt-14-dev)
if ((${#need[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
fi
