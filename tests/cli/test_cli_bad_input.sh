#!/usr/bin/env bash
# Every option of salvorin-cli given what a person may type by mistake: empty, very long, not hex,
# out of range, negative, not ASCII. Each case ends with its exit status (2 for a usage error,
# 1 for an error found by the run), a message naming what failed, and nothing done that was not
# asked for: a refused run makes no output folder. As root, the imaging cases read a card attached
# as a loop device; otherwise they are skipped.
#   test_cli_bad_input.sh <salvorin-cli>
set -uo pipefail
cli=$1
. "$(dirname "$0")/common.sh"
make_scratch
cd "$work" || exit 1

long=$(head -c 100000 /dev/zero | tr '\0' 'x')
longhex=$(tr x A <<<"$long")
# 8 sectors of 0xAA with a JFIF header at sector 3: "AAAA" is a custom signature that hits.
head -c 4096 /dev/zero | tr '\0' '\252' >"$work/card.img"
printf 'JFIF' | dd of="$work/card.img" bs=1 seek=$((3 * 512 + 6)) conv=notrunc status=none
touch "$work/plainfile"
drive=
attach_card "$work/card.img"

# status | what the message holds | arguments. In the arguments <empty>, <long> (100,000 x's),
# <longhex> (100,000 hex digits), <image> (the card), <out> (a folder not made yet), <file> (a
# plain file) and <drive> (the card's drive number, as root only) stand for those values.
cases=$(cat <<'CASES'
2 | --image: must not be empty        | rescue --image <empty> --out <out>
1 | Error initianalize source data    | rescue --image <long> --out <out>
1 | Error initianalize source data    | rescue --image нет.img --out <out>
1 | Error initianalize source data    | rescue --image -1 --out <out>
2 | --physical: Value  not in range   | rescue --physical <empty> --out <out>
2 | --physical: Value xxx             | rescue --physical <long> --out <out>
2 | --physical: Value 255 not in range | rescue --physical 255 --out <out>
2 | --physical: Value -1 not in range | rescue --physical -1 --out <out>
2 | --physical: Value ٣ not in range  | rescue --physical ٣ --out <out>
2 | --volume: must be one letter      | rescue --volume <empty> --out <out>
2 | --volume: must be one letter      | rescue --volume <long> --out <out>
2 | --volume: must be one letter      | rescue --volume 1 --out <out>
2 | --volume: must be one letter      | rescue --volume -1 --out <out>
2 | --volume: must be one letter      | rescue --volume É --out <out>
2 | Exactly 1 option from             | rescue --image <image> --volume C --out <out>
2 | --out: must not be empty          | rescue --image <image> --out <empty>
1 | Error create output folder xxx    | rescue --image <image> --out <long>
1 | Error create output folder        | rescue --image <image> --out <file>
2 | --jpeg: Value  not in range       | rescue --image <image> --out <out> --jpeg <empty>
2 | --jpeg: Value xxx                 | rescue --image <image> --out <out> --jpeg <long>
2 | --jpeg: Value 31 not in range     | rescue --image <image> --out <out> --jpeg 31
2 | --jpeg: Value 0 not in range      | rescue --image <image> --out <out> --jpeg 0
2 | --jpeg: Value -5 not in range     | rescue --image <image> --out <out> --jpeg -5
2 | --jpeg: Value 五 not in range     | rescue --image <image> --out <out> --jpeg 五
2 | --avi: Value  not in range        | rescue --image <image> --out <out> --avi <empty>
2 | --avi: Value xxx                  | rescue --image <image> --out <out> --avi <long>
2 | --avi: Value 1001 not in range    | rescue --image <image> --out <out> --avi 1001
2 | --avi: Value -1 not in range      | rescue --image <image> --out <out> --avi -1
2 | --avi: Value ٣ not in range       | rescue --image <image> --out <out> --avi ٣
2 | --custom-budget: Value  not in    | rescue --image <image> --out <out> --custom-budget <empty>
2 | --custom-budget: Value xxx        | rescue --image <image> --out <out> --custom-budget <long>
2 | --custom-budget: Value 1001 not   | rescue --image <image> --out <out> --custom-budget 1001
2 | --custom-budget: Value -1 not     | rescue --image <image> --out <out> --custom-budget -1
2 | --custom-budget: Value 八 not     | rescue --image <image> --out <out> --custom-budget 八
2 | --signature: must not be empty    | rescue --image <image> --out <out> --signature <empty>
2 | --signature: The custom signature is longer than a sector | rescue --image <image> --out <out> --signature <longhex>
2 | not a hex digit (0-9, A-F) at position 5 | rescue --image <image> --out <out> --signature D0CFZZ
2 | not a hex digit (0-9, A-F) at position 1 | rescue --image <image> --out <out> --signature -1
2 | not a hex digit (0-9, A-F) at position 3 | rescue --image <image> --out <out> --signature D0Ä1
2 | not a hex digit (0-9, A-F) at position 1 | rescue --image <image> --out <out> --signature <long>
2 | --ext: must not be empty          | rescue --image <image> --out <out> --ext <empty>
2 | --ext: The extension of custom files must not hold a folder separator | rescue --image <image> --out <out> --ext /../x
1 | Error create rescue file          | rescue --image <image> --out <out> --signature AAAA --ext <long>
2 | --report: must not be empty       | rescue --image <image> --out <out> --report <empty>
1 | Error write report xxx            | rescue --image <image> --out <out> --report <long>
1 | Error write report                | rescue --image <image> --out <out> --report <file>/r.xml
2 | --map: must not be empty          | rescue --image <image> --out <out> --map <empty>
1 | Error write map                   | rescue --image <image> --out <out> --map <long>
1 | Error write map                   | rescue --image <image> --out <out> --map <file>/m.map
2 | whole-files was given a disallowed flag override | rescue --image <image> --out <out> --whole-files=-1
2 | check was given a disallowed flag override | rescue --image <image> --out <out> --check=нет
2 | no-custom was given a disallowed flag override | rescue --image <image> --out <out> --no-custom=0
2 | skip-unreadable was given a disallowed flag override | rescue --image <image> --out <out> --skip-unreadable=<long>
2 | DIR: must not be empty            | check <empty>
1 | Error read folder xxx             | check <long>
1 | Error read folder нет             | check нет
1 | Error read folder -1              | check -1
2 | --physical: Value  not in range   | image --physical <empty> --to <out>.img
2 | --physical: Value xxx             | image --physical <long> --to <out>.img
2 | --physical: Value 255 not in range | image --physical 255 --to <out>.img
2 | --physical: Value -1 not in range | image --physical -1 --to <out>.img
2 | --physical: Value ٣ not in range  | image --physical ٣ --to <out>.img
2 | --volume: must be one letter      | image --volume <empty> --to <out>.img
2 | --volume: must be one letter      | image --volume <long> --to <out>.img
2 | --volume: must be one letter      | image --volume Ж --to <out>.img
2 | --to: must not be empty           | image --physical <drive> --to <empty>
1 | Reciver size is small             | image --physical <drive> --to <long>
1 | The free space for                | image --physical <drive> --to <file>/x.img
2 | --map: must not be empty          | image --physical <drive> --to <out>.img --map <empty>
1 | Error write map                   | image --physical <drive> --to <out>.img --map <long>
2 | retry-bad was given a disallowed flag override | image --physical <drive> --to <out>.img --retry-bad=ö
2 | The following argument was not expected: -1 | drives -1
CASES
)

run_case() {
  local status=$1 expected=$2 line=$3 words word arguments=() got
  read -ra words <<<"$line"
  for word in "${words[@]}"; do
    case $word in
      '<empty>') word= ;;
      '<long>') word=$long ;;
      '<longhex>') word=$longhex ;;
      *)
        word=${word//<image>/$work/card.img}
        word=${word//<out>/$work/out}
        word=${word//<file>/$work/plainfile}
        word=${word//<drive>/$drive}
        ;;
    esac
    arguments+=("$word")
  done
  rm -rf "$work/out" "$work/out.img"
  "$cli" "${arguments[@]}" >"$work/stdout" 2>"$work/stderr"
  got=$?
  local shown=${line:0:100}
  [ "$got" = "$status" ] || fail "$shown: exit status $got, expected $status: $(head -c 300 "$work/stderr")"
  grep -qF -- "$expected" "$work/stderr" ||
    fail "$shown: '$expected' not in: $(head -c 300 "$work/stderr")"
  if [ "$status" = 2 ] && [ -e "$work/out" ]; then fail "$shown: a usage error made $work/out"; fi
}

count=0
skipped=0
while IFS='|' read -r status expected arguments; do
  status=${status// /}
  [ -n "$status" ] || continue
  expected=$(sed 's/ *$//' <<<"${expected# }")
  if [[ $arguments == *"<drive>"* && -z $drive ]]; then
    skipped=$((skipped + 1))
    continue
  fi
  run_case "$status" "$expected" "${arguments# }"
  count=$((count + 1))
done <<<"$cases"

(( skipped == 0 )) || echo "skipped $skipped imaging cases: they need root to attach the card as a loop device"
[ "$failures" -eq 0 ] && echo "$count bad inputs refused, each naming what failed"
exit $((failures > 0))
