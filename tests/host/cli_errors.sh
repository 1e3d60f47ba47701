#!/usr/bin/env bash
# cli_errors.sh <zelka_host> <checkout> <scratch folder>
# Every wrong input stops the host with its exit status and one line naming the
# cause; a run that works says nothing at warning or error level from the host.
set -uo pipefail
HOST=$1
SOURCE=$2
SCRATCH=$3
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"
cd "$SCRATCH" || exit 1
PHOTO=$SOURCE/tests/data/astronaut.png
echo '{"beauty_effect_option": {"enable": 1,' >broken.json
echo '[1, 2]' >array.json
printf 'YUV4MPEG2 W16 H16 C420jpeg\nFRAME\n%s' "$(head -c 384 /dev/zero | tr '\0' 'x')" >in.y4m
printf 'YUV4MPEG2 W16 H16 C420jpeg X%s\nFRAME\n' "$(head -c 600 /dev/zero | tr '\0' 'x')" >long_header.y4m
printf 'YUV4MPEG2 W16 H16 C420jpeg\n%s' "$(head -c 400 /dev/zero | tr '\0' 'x')" >no_frame.y4m
printf 'garbage\n' >bad.cube
mkdir -p tables materials/broken damaged_tables
for table in "$SOURCE"/libVideoProcess/res/hdr_sdr/*.png; do head -c 100 "$table" >"damaged_tables/${table##*/}"; done
echo '{"broken' >materials/broken/config.json
mkfifo fifo.json
BEAUTY='beauty_effect_option={"enable":1,"smoothness":0.8}'

status=0
# exit status | text the one line must hold | arguments (a bash array's text)
CASES=(
  "2|unknown option --bogus|--bogus"
  "2|unknown filter nosuch|--filter nosuch --input $PHOTO --set $BEAUTY"
  "2|--frames takes a whole number|--frames abc --input in.y4m"
  "2|--frames takes a whole number|--frames 0 --input in.y4m"
  "2|--set takes KEY=VALUE|--set novalue --input $PHOTO"
  "2|a picture is written as .png, .jpg or .jpeg|--input $PHOTO --output out.bmp"
  "2|a video is written as .y4m|--input in.y4m --output out.png"
  "2|takes .png, .jpg, .jpeg or .y4m|--input photo.gif"
  "2|--side-by-side is for pictures|--input in.y4m --side-by-side s.png"
  "2|sdr_hdr_option mode 1 converts Y4M videos, not pictures|--filter sdr_hdr_convertor --input $PHOTO --set sdr_hdr_option={\"mode\":1}"
  "2|--output needs a value|--input $PHOTO --output"
  "1|missing.png: no such file|--input missing.png"
  "1|missing.json: no such file|--input $PHOTO --properties missing.json"
  "1|fifo.json: not a regular file|--input $PHOTO --properties fifo.json"
  "1|broken.json: broken JSON at line 1|--input $PHOTO --properties broken.json"
  "1|array.json: not a JSON object|--input $PHOTO --properties array.json"
  "1|property beauty_effect_option: broken JSON|--input $PHOTO --set beauty_effect_option={\"enable\":1"
  "1|unknown property beuty_effect_option|--input $PHOTO --set beuty_effect_option={\"enable\":1}"
  "1|enable_face_beauty takes true or false|--input $PHOTO --set enable_face_beauty=yes"
  "1|sdr_hdr_option: mode 7 is none of|--filter sdr_hdr_convertor --input in.y4m --set sdr_hdr_option={\"mode\":7}"
  "1|tables/sdr2hdr_512x512_32bit.png not found|--filter sdr_hdr_convertor --input in.y4m --set sdr_hdr_option={\"mode\":2,\"resPath\":\"$SCRATCH/tables\"}"
  "1|damaged_tables/hdr2sdr_hlg_lut_512x512_32bit.png: Read Error|--filter sdr_hdr_convertor --input in.y4m --set sdr_hdr_option={\"mode\":1,\"resPath\":\"$SCRATCH/damaged_tables\"}"
  "1|LUT $SCRATCH/nope.cube: no such file|--input $PHOTO --set filter_effect_option={\"enable\":1,\"path\":\"nope.cube\",\"strength\":1}"
  "1|a LUT is a .cube file or a PNG LUT image|--input $PHOTO --set filter_effect_option={\"enable\":1,\"path\":\"look.txt\",\"strength\":1}"
  "1|LUT $SCRATCH/bad.cube not used by the filter|--input $PHOTO --set filter_effect_option={\"enable\":1,\"path\":\"bad.cube\",\"strength\":1}"
  "1|--makeup-root nowhere: not a folder|--input $PHOTO --makeup-root nowhere"
  "1|materials/nope: no such folder|--input $PHOTO --set setEffectNode={\"material_path\":\"materials/nope\",\"node_id\":1}"
  "1|the engine refused a property: [VideoProcess] setEffectNode failed|--input $PHOTO --material-root $SCRATCH/materials --set setEffectNode={\"material_path\":\"broken\",\"node_id\":1}"
  "1|longer than 511 bytes|--input long_header.y4m --set $BEAUTY"
  "1|no FRAME line where one should start|--input no_frame.y4m --set $BEAUTY"
)
for entry in "${CASES[@]}"; do
  IFS='|' read -r want text args <<<"$entry"
  read -r -a argv <<<"$args"
  out=$("$HOST" "${argv[@]}" 2>&1 >/dev/null)
  rc=$?
  lines=$(grep -c '^zelka_host:' <<<"$out")
  if [ "$rc" != "$want" ] || ! grep -qF -- "$text" <<<"$out" || [ "$lines" != 1 ]; then
    echo "FAILED: zelka_host $args"
    echo "  wanted exit $want and one line with: $text"
    echo "  got exit $rc:"
    sed 's/^/    /' <<<"$out"
    status=1
  fi
done

# No display: one line that says how to get one.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$HOST" --input "$PHOTO" --set "$BEAUTY" 2>&1 >/dev/null)
if [ $? != 1 ] || ! grep -q 'xvfb-run -a' <<<"$out"; then
  echo "FAILED: without a display: $out"
  status=1
fi

# Help: exit 0, on stdout.
if ! "$HOST" --help | grep -q -- '--lut-root'; then
  echo "FAILED: --help"
  status=1
fi

# Given no effect (or an effect group without "enable"), the host says so.
out=$("$HOST" --input "$PHOTO" --set 'sharpen_option={"sharpenLevel":0.8}' --output plain.png 2>&1 >/dev/null)
if [ $? != 0 ] || ! grep -q 'no effect given' <<<"$out"; then
  echo "FAILED: no effect: $out"
  status=1
fi

# A working video run: no host line at warning or error level, and with
# --landmarks the crosses on every frame (Y 145, U 54, V 34 where they are drawn).
/usr/bin/python3 "$SOURCE/tools/make_pan_video.py" "$PHOTO" face.y4m --size 320x240 --frames 3
out=$("$HOST" --input face.y4m --set "$BEAUTY" --landmarks --output marked.y4m 2>&1 >/dev/null)
if [ $? != 0 ] || grep -qiE '^zelka_host:|failed|warning' <<<"$out"; then
  echo "FAILED: a working video run: $out"
  status=1
fi
if ! /usr/bin/python3 - marked.y4m <<'PY'; then
import sys
data = open(sys.argv[1], "rb").read()
frames = data.split(b"FRAME\n")[1:]
marks = [f[:320 * 240].count(bytes([145])) for f in frames]
sys.exit(0 if len(marks) == 3 and min(marks) > 100 else f"landmark marks per frame: {marks}")
PY
  echo "FAILED: --landmarks on a video"
  status=1
fi
exit $status
