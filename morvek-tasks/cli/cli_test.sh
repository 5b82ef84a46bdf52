#!/usr/bin/env bash
# Runs the morvek-tasks command on the files under testdata/ and compares what it prints.
# testdata/DIR/NAME.yaml is the input of the command that DIR names (validate-strict:
# `validate --strict`); NAME.expected is the exact output, standard error (warnings, errors
# and the place they are about) before standard output. The exit status is 0 when the last
# line is "ok" or JSON, else 1.
set -u
tool=$1
testdata=$2
passed=0
failed=0

check() {  # name, expected exit status, actual exit status, expected text, actual text
  if [[ $2 == "$3" && $4 == "$5" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected (exit %s): %s\n  actual   (exit %s): %s\n' "$1" "$2" "$4" "$3" "$5"
  fi
}

for dir in validate validate-strict preview; do
  command=("$dir")
  [[ $dir == validate-strict ]] && command=(validate --strict)
  for input in "$testdata/$dir"/*.yaml; do
    name="$dir/$(basename "$input" .yaml)"
    expected=$(cat "${input%.yaml}.expected")
    stdout=$("$tool" "${command[@]}" "$input" 2>/tmp/morvek-cli-stderr.$$)
    status=$?
    stderr=$(cat /tmp/morvek-cli-stderr.$$)
    output=$(printf '%s\n%s' "$stderr" "$stdout" | sed '/./,$!d')
    last=$(tail -n 1 <<<"$output")
    if [[ $last == ok || $last == "{"* ]]; then
      check "$name" 0 "$status" "$expected" "$output"
    else
      check "$name" 1 "$status" "$expected" "$output"
    fi
  done
done

# Standard input, unreadable files and usage errors.
out=$("$tool" validate - <"$testdata/validate/valid.yaml" 2>&1); check "stdin" 0 $? ok "$out"
out=$("$tool" validate /nonexistent/file.yaml 2>&1)
check "unreadable file" 1 $? "open /nonexistent/file.yaml: No such file or directory" "$out"
out=$("$tool" validate "$testdata" 2>&1)
check "directory" 1 $? "read $testdata: Is a directory" "$out"
out=$("$tool" validate "$testdata/validate/unknown-key-in-step.yaml" --strict 2>&1)
check "--strict after FILE" 1 $? "$(cat "$testdata/validate-strict/unknown-key.expected")" "$out"
# An empty key has no position: its warning names no line.
out=$(printf 'version: 1\n? \n: b\nsteps:\n  - {id: s, name: S, type: write_env}\n' |
  "$tool" validate - 2>&1)
check "empty key" 0 $? $'warning: unknown key "" at top level\nok' "$out"
"$tool" validate --strict >/dev/null 2>&1; check "--strict without FILE" 2 $? "" ""
"$tool" validate --loose x >/dev/null 2>&1; check "unknown validate option" 2 $? "" ""
"$tool" frobnicate x >/dev/null 2>&1; check "unknown verb" 2 $? "" ""
"$tool" preview >/dev/null 2>&1; check "missing file" 2 $? "" ""
"$tool" >/dev/null 2>&1; check "no arguments" 2 $? "" ""
out=$("$tool" --help); s=$?
check "help" 0 $s 1 "$([[ $out == *validate* && $out == *--strict* && $out == *preview* ]] && echo 1)"

rm -f /tmp/morvek-cli-stderr.$$
echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
