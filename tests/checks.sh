# The checks of the shell tests, sourced by them: check compares, checks_summary ends the script
# with the closing line CTest's output is read for and the status of all checks.
passed=0
failed=0

# check NAME ACTUAL EXPECTED
check() {
  if [[ $2 == "$3" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED %s\n--- got:\n%s\n--- expected:\n%s\n' "$1" "$2" "$3"
  fi
}

checks_summary() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}
