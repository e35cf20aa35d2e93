#!/bin/sh
# Runs a drive test program under umockdev's preload, with the tests' own preload (first argument)
# before it. An AddressSanitizer build then no longer has its runtime first in the list of loaded
# libraries, which is harmless here: both preloads only pass calls on.
preload="$1"
shift
# Absolute, so that the programs the tests start in other folders load it too.
case "$preload" in /*) ;; *) preload="$PWD/$preload" ;; esac
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
LD_PRELOAD="$preload:libumockdev-preload.so.0${LD_PRELOAD:+:$LD_PRELOAD}"
export LD_PRELOAD
exec "$@"
