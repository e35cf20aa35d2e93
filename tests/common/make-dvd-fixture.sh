#!/bin/sh
# Builds the small DVD-Videos that the tests copy, burn and open, each with an empty AUDIO_TS, as
# on a pressed disc:
#   dvd        two PAL titles of different length (3 s and 5 s, MPEG-2 video with MPEG audio),
#              each in its own title set, and a video manager without a menu. dvdauthor then
#              writes a 32-sector video manager around a 3-sector IFO, so the disc's layout has a
#              gap before VIDEO_TS.BUP.
#   dvd-menus  one title (3 s) with a menu (the same 3 s) in the video manager and one in its
#              title set: every file follows the one before without a gap.
#
#   make-dvd-fixture.sh FIXTURE_DIR     writes FIXTURE_DIR/dvd and FIXTURE_DIR/dvd-menus
#
# Idempotent: a complete disc (marked by FIXTURE_DIR/NAME.done) is left as it is. Each disc is
# built beside its final place and renamed into it, so a half-built fixture is never seen.
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 FIXTURE_DIR" >&2
    exit 2
fi
fixtures=$1
mkdir -p "$fixtures"

title() { # title OUTPUT SECONDS PATTERN TONE
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "$3=size=720x576:rate=25" \
        -f lavfi -i "sine=frequency=$4:sample_rate=48000" \
        -t "$2" -target pal-dvd -aspect 4:3 "$1"
}

disc() { # disc NAME: builds $fixtures/NAME from the dvdauthor XML on standard input
    target="$fixtures/$1"
    stamp="$fixtures/$1.done"
    if [ -f "$stamp" ] && [ -f "$target/VIDEO_TS/VIDEO_TS.IFO" ]; then
        cat >/dev/null
        return 0
    fi
    sed "s|@DISC@|$work/$1|g; s|@WORK@|$work|g" > "$work/$1.xml"
    VIDEO_FORMAT=PAL dvdauthor -x "$work/$1.xml" >"$work/$1.log" 2>&1 || {
        cat "$work/$1.log" >&2
        exit 1
    }
    mkdir -p "$work/$1/AUDIO_TS"
    rm -rf "$target" "$stamp"
    mv "$work/$1" "$target"
    : > "$stamp"
    echo "DVD-Video fixture ready in $target"
}

if [ -f "$fixtures/dvd.done" ] && [ -f "$fixtures/dvd-menus.done" ]; then
    exit 0
fi
work=$(mktemp -d "$fixtures/.dvd-build.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
title "$work/title1.mpg" 3 testsrc 440
title "$work/title2.mpg" 5 testsrc2 880

disc dvd <<XML
<dvdauthor dest="@DISC@">
  <vmgm />
  <titleset><titles><pgc><vob file="@WORK@/title1.mpg" /></pgc></titles></titleset>
  <titleset><titles><pgc><vob file="@WORK@/title2.mpg" /></pgc></titles></titleset>
</dvdauthor>
XML

disc dvd-menus <<XML
<dvdauthor dest="@DISC@">
  <vmgm><menus><pgc><vob file="@WORK@/title1.mpg" /><post>jump title 1;</post></pgc></menus></vmgm>
  <titleset>
    <menus><pgc><vob file="@WORK@/title1.mpg" /><post>jump title 1;</post></pgc></menus>
    <titles><pgc><vob file="@WORK@/title1.mpg" /></pgc></titles>
  </titleset>
</dvdauthor>
XML
