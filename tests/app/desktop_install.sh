#!/usr/bin/env bash
# Installs the built workbench into a scratch prefix and checks what the
# desktop reads of it: the launcher entry and the ".zarvo" file type.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
entry="$prefix/share/applications/local.zarvo.workbench.desktop"
[ -x "$prefix/bin/zarvo-workbench" ] || fail "the program is not installed"
[ -f "$prefix/share/icons/hicolor/scalable/apps/local.zarvo.workbench.svg" ] || fail "the icon is not installed"
desktop-file-validate "$entry" || fail "the launcher entry does not validate"
grep -qx "Exec=$prefix/bin/zarvo-workbench %F" "$entry" || fail "the entry does not start the installed program"
grep -qx 'MimeType=application/x-local.zarvo.workbench.package;' "$entry" || fail "the entry does not open packages"

update-mime-database "$prefix/share/mime"
grep -q ':application/x-local.zarvo.workbench.package:\*\.zarvo' "$prefix/share/mime/globs2" ||
  fail "*.zarvo is not mapped to the package type"
grep -q '^application/x-local.zarvo.workbench.package application/zip$' "$prefix/share/mime/subclasses" ||
  fail "the package type is not a zip archive"
