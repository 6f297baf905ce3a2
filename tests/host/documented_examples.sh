#!/usr/bin/env bash
# Runs every pcxconvert example of the README and of the man page as it is written there, each in
# a scratch folder of its own holding a copy of samples/, with the built pcxconvert first on the
# PATH. The examples are read from the two files themselves, so a new one is run as soon as it is
# written. Fails on any example that exits non-zero or does not write an image its comment names
# ("# page-001.pbm, page-002.pbm"), naming it with its output.
#     documented_examples.sh SOURCE_DIR PCXCONVERT_DIR WORK_DIR
set -u
source_dir=$1 program_dir=$2 work=$3

# README: the lines of its sh blocks that run pcxconvert. Man page: the lines between .nf and .fi
# of its EXAMPLES, with roff's escapes undone.
readme_examples() {
  awk '/^```sh/ { block = 1; next } /^```/ { block = 0 }
       block && /(^|[|] *)pcxconvert / { print FNR "\t" $0 }' "$source_dir/README.md"
}
man_examples() {
  awk '/^\.SH EXAMPLES/ { section = 1 } section && /^\.nf/ { block = 1; next }
       block && /^\.fi/ { exit } block { print FNR "\t" $0 }' \
    "$source_dir/host/pcxconvert/pcxconvert.1" | sed -e 's/\\-/-/g' -e 's/\\e/\\/g'
}

rm -rf "$work"
mkdir -p "$work"
failed=0 count=0
run_examples() {
  local document=$1 line command folder status word missing
  while IFS=$'\t' read -r line command; do
    count=$((count + 1))
    folder=$work/$count
    mkdir -p "$folder"
    cp -R "$source_dir/samples" "$folder/samples"
    (cd "$folder" && PATH="$program_dir:$PATH" bash -o pipefail -c "$command") \
      >"$folder.out" 2>&1 </dev/null
    status=$?
    missing=""
    if [[ $command == *#* ]]; then
      for word in ${command#*#}; do
        word=${word%[,;]}
        if [[ $word =~ ^[A-Za-z0-9_./-]+\.(png|pbm|pgm|ppm|pnm|pam)$ && ! -f $folder/$word ]]; then
          missing+=" $word"
        fi
      done
    fi
    if [ "$status" -eq 0 ] && [ -z "$missing" ]; then
      echo "ok      $document:$line: $command"
    else
      echo "FAILED  $document:$line: $command"
      echo "        exit status $status${missing:+, did not write:$missing}"
      sed 's/^/        /' "$folder.out" | head -20
      failed=$((failed + 1))
    fi
  done
}
run_examples README.md < <(readme_examples)
readme_count=$count
run_examples host/pcxconvert/pcxconvert.1 < <(man_examples)
if [ "$readme_count" -eq 0 ] || [ "$count" -eq "$readme_count" ]; then
  echo "no examples found in one of the documents: the test reads them wrongly" >&2
  exit 1
fi
echo "$count examples, $failed failed"
[ "$failed" -eq 0 ]
