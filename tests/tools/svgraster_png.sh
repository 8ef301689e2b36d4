#!/bin/sh
# svgraster and imgdump draw an SVG the same way; the PNG svgraster writes,
# decoded again, must give exactly the pixels imgdump writes for the same size
# (straight alpha, nothing lost in the file):
#
#   svgraster_png.sh SVGRASTER IMGDUMP DRAWING.svg WORK_PREFIX
set -u
"$1" "$3" "$4.png" 40 20 || { echo "FAIL: svgraster exited $?"; exit 1; }
"$2" "$4.png" "$4-png.pam" >/dev/null || { echo "FAIL: imgdump cannot decode the PNG"; exit 1; }
"$2" "$3" "$4-svg.pam" --size 40 20 >/dev/null || { echo "FAIL: imgdump cannot draw the SVG"; exit 1; }
if cmp -s "$4-png.pam" "$4-svg.pam"; then echo ok; else echo "FAIL: the PNG's pixels differ from the drawing's"; exit 1; fi
