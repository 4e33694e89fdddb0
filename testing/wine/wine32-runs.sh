#!/bin/bash
# Exits 0 when this machine runs 32-bit Wine, so the shipped i686 build can run its tests.
# KORVALEN_WINE32=yes or =no forces the answer (to try the other path on a machine that has one).
case "${KORVALEN_WINE32:-}" in
  yes) exit 0 ;;
  no) exit 1 ;;
esac
/usr/lib/wine/wine --version >/dev/null 2>&1
