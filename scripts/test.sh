#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test offscreen. With VORN_SANITIZERS=1 the suite
# then runs a second time, built with AddressSanitizer (leak checking included) and
# UndefinedBehaviorSanitizer in a build folder of its own, so lifetime faults fail the run;
# VORN_SANITIZERS=only runs that pass alone.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
export QT_QPA_PLATFORM=offscreen

if [ "${VORN_SANITIZERS:-}" != "only" ]; then
    build_all
    (cd "$BUILD_DIR" && ctest --output-on-failure --timeout 600 "$@")
fi

case "${VORN_SANITIZERS:-}" in
1 | true | only)
    BUILD_DIR="${VORN_ASAN_BUILD_DIR:-$ROOT/build-asan}"
    # Benchmarks are not run here; -O1 with line tables keeps the instrumented build quick and its
    # reports readable.
    build_all -DVORN_SANITIZE=address,undefined -DVORN_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
    export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=0"
    export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    (cd "$BUILD_DIR" && ctest --output-on-failure --timeout 900 "$@")
    ;;
esac
