#!/usr/bin/env bash
# tools/check-format on a scratch repository: a clean tree passes; a merge leftover (*.orig, *.rej), committed
# or only lying in the tree, is refused by name, also with --fix; an ignored one is no business of the tree.
set -uo pipefail
src=${ZARN_SOURCE_DIR:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { # check <what> <expected status> <expected text or ""> <args...>
  local what=$1 want=$2 text=$3; shift 3
  local out status
  out=$(cd "$work" && tools/check-format "$@" 2>&1); status=$?
  if [ "$status" -ne "$want" ]; then echo "FAIL $what: exit $status, wanted $want: $out"; fail=1; return; fi
  if [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; then echo "FAIL $what: no \"$text\" in: $out"; fail=1; return; fi
  if [ -z "$text" ] && [ -n "$out" ]; then echo "FAIL $what: unexpected output: $out"; fail=1; return; fi
  echo "ok   $what"
}

mkdir -p "$work/tools" "$work/src"
cp "$src/tools/check-format" "$work/tools/"
cp "$src/.clang-format" "$work/"
printf 'int f();\n' >"$work/src/a.cpp"
printf 'ignored.orig\n' >"$work/.gitignore"
git -C "$work" init -q && git -C "$work" add -A

check "clean tree" 0 ""
touch "$work/ignored.orig"
check "an ignored leftover" 0 ""
printf 'int f();\n' >"$work/src/a.cpp.orig"
check "an untracked .orig" 1 "merge leftover(s) in the tree"
check "its name" 1 "  src/a.cpp.orig"
check "with --fix" 1 "src/a.cpp.orig" --fix
rm "$work/src/a.cpp.orig"
printf 'x\n' >"$work/src/b.rej" && git -C "$work" add src/b.rej
check "a committed .rej" 1 "  src/b.rej"
git -C "$work" rm -q --cached src/b.rej && rm "$work/src/b.rej"
check "leftovers removed" 0 ""
exit $fail
