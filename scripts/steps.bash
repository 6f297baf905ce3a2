# Sourced by scripts/test and scripts/check: steps that print one line each, with their output in
# a log that is shown only when they fail.

failures=()
current_stage=""

# stage NAME: a heading; the steps below it are named after it in the list of failures.
stage() {
  current_stage=$1
  printf '== %s\n' "$1"
}

# step NAME LOG COMMAND...: runs COMMAND with its output in LOG and prints one line with the time
# it took; on failure the log follows, without the lines of the tests that passed and ninja's
# progress lines.
step() {
  local name=$1 log=$2 begun=$SECONDS status=0
  shift 2
  mkdir -p "$(dirname "$log")"
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    printf '   %-34s ok      %4ds\n' "$name" $((SECONDS - begun))
  else
    printf '   %-34s FAILED  %4ds   (exit status %d; the log: %s)\n' "$name" \
      $((SECONDS - begun)) "$status" "$log"
    grep -v -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed |^ +Start +[0-9]+: |^\[[0-9]+/[0-9]+\] ' \
      "$log" | sed 's/^/   | /'
    failures+=("${current_stage:+$current_stage: }$name")
  fi
  return "$status"
}

# closing_lines LOG: ctest's closing lines, which CI reads: how many tests passed of all, the
# failed ones, and the count of each label (the library, pcxconvert, the GdkPixbuf loader, ...).
closing_lines() {
  sed -n '/tests passed, .* tests failed out of/,$p' "$1" | grep -v '^$' | sed 's/^/   /'
}

# finish STARTED: the time since STARTED, then the failures; exits non-zero if there were any.
finish() {
  local total=$((SECONDS - $1))
  echo "== $((total / 60)) min $((total % 60)) s"
  if [ ${#failures[@]} -ne 0 ]; then
    printf 'FAILED: %s\n' "${failures[@]}"
    exit 1
  fi
  echo "every step passed"
}
