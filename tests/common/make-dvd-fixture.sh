#!/bin/sh
# Builds the small DVD-Video that the tests copy, burn and open: two PAL titles of different
# length (3 s and 5 s, MPEG-2 video with MPEG audio), each in its own title set, with a video
# manager and an empty AUDIO_TS, as on a pressed disc.
#
#   make-dvd-fixture.sh FIXTURE_DIR     writes FIXTURE_DIR/dvd/{VIDEO_TS,AUDIO_TS}
#
# Idempotent: a complete fixture (marked by FIXTURE_DIR/dvd.done) is left as it is. The disc is
# built beside its final place and renamed into it, so a half-built fixture is never seen.
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 FIXTURE_DIR" >&2
    exit 2
fi
fixtures=$1
target="$fixtures/dvd"
stamp="$fixtures/dvd.done"

if [ -f "$stamp" ] && [ -f "$target/VIDEO_TS/VIDEO_TS.IFO" ]; then
    exit 0
fi

mkdir -p "$fixtures"
work=$(mktemp -d "$fixtures/.dvd-build.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

title() { # title OUTPUT SECONDS PATTERN TONE
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "$3=size=720x576:rate=25" \
        -f lavfi -i "sine=frequency=$4:sample_rate=48000" \
        -t "$2" -target pal-dvd -aspect 4:3 "$1"
}
title "$work/title1.mpg" 3 testsrc 440
title "$work/title2.mpg" 5 testsrc2 880

cat > "$work/dvd.xml" <<XML
<dvdauthor dest="$work/disc">
  <vmgm />
  <titleset><titles><pgc><vob file="$work/title1.mpg" /></pgc></titles></titleset>
  <titleset><titles><pgc><vob file="$work/title2.mpg" /></pgc></titles></titleset>
</dvdauthor>
XML
VIDEO_FORMAT=PAL dvdauthor -x "$work/dvd.xml" >"$work/dvdauthor.log" 2>&1 || {
    cat "$work/dvdauthor.log" >&2
    exit 1
}
mkdir -p "$work/disc/AUDIO_TS"

rm -rf "$target" "$stamp"
mv "$work/disc" "$target"
: > "$stamp"
echo "DVD-Video fixture ready in $target"
