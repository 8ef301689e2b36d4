#!/bin/sh
# Checks the pixels imgdump draws for tests/tools/data/disc.svg (a red square
# (5, 5)-(15, 15) under a half-transparent blue disc of radius 4 at its centre)
# fitted into 40 x 20:
#
#   imgdump_svg.sh IMGDUMP DISC.svg OUT.pam
#
# The square is scaled by 2 and centred (x 10 to 30), the margins stay
# transparent, the disc's edge is anti-aliased and colours are straight alpha.
set -u
"$1" "$2" "$3" --size 40 20 >/dev/null || { echo "FAIL: imgdump exited $?"; exit 1; }
header=$(grep -a -b -m1 '^ENDHDR$' "$3" | cut -d: -f1)
header=$((header + 7))
status=0
pixel() {
  tail -c +$((header + ($2 * 40 + $1) * 4 + 1)) "$3" | head -c 4 | od -An -tu1 | tr -s ' ' | sed 's/^ //'
}
check() {  # x y description test-on-"r g b a"
  got=$(pixel "$1" "$2" "$OUT")
  set -- "$1" "$2" "$3" "$4" $got
  if ! eval "$4"; then echo "FAIL: ($1, $2) $3: got $5 $6 $7 $8"; status=1; fi
}
OUT=$3
check 5 10 "left margin transparent" '[ "$8" -eq 0 ]'
check 34 10 "right margin transparent" '[ "$8" -eq 0 ]'
check 10 0 "the square's corner at the centred position" '[ "$5" -eq 255 ] && [ "$7" -eq 0 ] && [ "$8" -eq 255 ]'
check 9 0 "nothing left of the square" '[ "$8" -eq 0 ]'
check 20 10 "half blue over red" '[ "$8" -eq 255 ] && [ "$5" -ge 120 ] && [ "$5" -le 136 ] && [ "$7" -ge 120 ]'
check 14 4 "the disc's edge partly covered" '[ "$8" -eq 255 ] && [ "$5" -gt 136 ] && [ "$5" -lt 250 ]'
[ $status -eq 0 ] && echo ok
exit $status
