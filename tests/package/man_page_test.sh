#!/usr/bin/env bash
# The manual page renders without a single warning.
#   man_page_test.sh PAGE
set -uo pipefail
page=$1
if ! command -v groff >/dev/null || ! command -v man >/dev/null; then
  echo "groff or man missing: manual page not checked"
  exit 77
fi
said=$(groff -man -ww -z "$page" 2>&1)
[ -z "$said" ] || { echo "groff: $said"; exit 1; }
said=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$said" ] || { echo "man: $said"; exit 1; }
echo "manual page: no warnings"
