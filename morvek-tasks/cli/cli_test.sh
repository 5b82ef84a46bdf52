#!/usr/bin/env bash
# Runs the morvek-tasks command on the files under testdata/ and compares what it prints.
# testdata/VERB/NAME.yaml is the input; NAME.expected is the exact output: standard output
# with exit status 0 when it is "ok" or JSON, else standard error with exit status 1.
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

for verb in validate preview; do
  for input in "$testdata/$verb"/*.yaml; do
    name="$verb/$(basename "$input" .yaml)"
    expected=$(cat "${input%.yaml}.expected")
    stdout=$("$tool" "$verb" "$input" 2>/tmp/morvek-cli-stderr.$$)
    status=$?
    stderr=$(cat /tmp/morvek-cli-stderr.$$)
    if [[ $expected == ok || $expected == "{"* ]]; then
      check "$name" 0 "$status" "$expected" "$stdout$stderr"
    else
      check "$name" 1 "$status" "$expected" "$stdout$stderr"
    fi
  done
done

# Standard input, unreadable files and usage errors.
out=$("$tool" validate - <"$testdata/validate/valid.yaml" 2>&1); check "stdin" 0 $? ok "$out"
out=$("$tool" validate /nonexistent/file.yaml 2>&1)
check "unreadable file" 1 $? "open /nonexistent/file.yaml: No such file or directory" "$out"
out=$("$tool" validate "$testdata" 2>&1)
check "directory" 1 $? "read $testdata: Is a directory" "$out"
"$tool" frobnicate x >/dev/null 2>&1; check "unknown verb" 2 $? "" ""
"$tool" preview >/dev/null 2>&1; check "missing file" 2 $? "" ""
"$tool" >/dev/null 2>&1; check "no arguments" 2 $? "" ""
out=$("$tool" --help); s=$?
check "help" 0 $s 1 "$([[ $out == *validate* && $out == *preview* ]] && echo 1)"

rm -f /tmp/morvek-cli-stderr.$$
echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
