#!/bin/sh
# Makes a music folder of the album and artist cases a collection holds, with
# Debian's ffmpeg, metaflac, vorbiscomment, id3v2 and mid3v2:
#   OUT/music/<case>/...
# Each file is a tenth of a second of tone; only the tags and folders matter.
#   catalog_fixtures.sh OUT
set -eu
out=$1
script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
mkdir -p "$out"
cd "$out"
# Made again when this script is newer than what it made.
[ -f .made ] && [ .made -nt "$script" ] && exit 0
rm -rf music
mkdir -p music
ff() { ffmpeg -v error -nostdin -y "$@"; }
ff -f lavfi -i "sine=frequency=440:duration=0.1" -c:a flac tone.flac
ff -f lavfi -i "sine=frequency=440:duration=0.1" -c:a libmp3lame -b:a 64k tone.mp3
ff -f lavfi -i "sine=frequency=440:duration=0.1" -c:a libvorbis tone.ogg

flac() { # PATH TAG=VALUE...
  mkdir -p "music/$(dirname "$1")"
  cp tone.flac "music/$1"
  file="music/$1"
  shift
  for tag in "$@"; do metaflac --set-tag="$tag" "$file"; done
}
mp3() { # PATH ARTIST ALBUM TITLE TRACK [DISC]
  mkdir -p "music/$(dirname "$1")"
  cp tone.mp3 "music/$1"
  id3v2 -a "$2" -A "$3" -t "$4" -T "$5" ${6:+--TPOS "$6"} "music/$1" >/dev/null
}

# Two discs in one folder, told apart by their disc numbers.
flac "Band/Double/01.flac" TITLE=Opening ARTIST=Band ALBUM=Double ALBUMARTIST=Band DISCNUMBER=1 TRACKNUMBER=1 GENRE=Rock
flac "Band/Double/02.flac" TITLE=Closing ARTIST=Band ALBUM=Double ALBUMARTIST=Band DISCNUMBER=2 TRACKNUMBER=1
# Two discs in folders of their own, without an album artist.
mp3 "Solo/Split/CD1/01.mp3" Solo Split "Side A" 1
mp3 "Solo/Split/CD2/01.mp3" Solo Split "Side B" 1
# A compilation marked as one.
flac "Now/01.flac" TITLE=Hit ARTIST=Alpha ALBUM="Now Hits" COMPILATION=1 TRACKNUMBER=1
flac "Now/02.flac" TITLE=Miss ARTIST=Alpha ALBUM="Now Hits" COMPILATION=1 TRACKNUMBER=2
# The same name by two album artists.
flac "Hits/queen.flac" TITLE="We Will" ARTIST=Queen ALBUM="Greatest Hits" ALBUMARTIST=Queen
flac "Hits/abba.flac" TITLE=Waterloo ARTIST=ABBA ALBUM="Greatest Hits" ALBUMARTIST=ABBA
# No album artist, and the artists differ.
mp3 "Mixtape/1.mp3" "Simon & Garfunkel" Mixtape "The Boxer" 1
mp3 "Mixtape/2.mp3" "The Beatles" Mixtape "Let It Be" 2
# Several artists in one tag: repeated Vorbis comments, and separators.
mkdir -p music/Duets
cp tone.ogg music/Duets/1.ogg
vorbiscomment -w -t "TITLE=Duet" -t "ARTIST=Artist One" -t "ARTIST=Artist Two" \
  -t "ALBUM=Duets" -t "ALBUMARTIST=Artist One" music/Duets/1.ogg
# An ID3v2.4 list of two artists (mid3v2 writes the values apart, as v2.4 has
# them; -e reads the \x00 between them).
cp tone.mp3 music/Duets/3.mp3
mid3v2 -e -a 'Artist One\x00Mala' -A Duets -t Together -T 3 --TPE2 "Artist One" music/Duets/3.mp3
# Chinese in ID3v2.4 (UTF-8), which ffmpeg writes.
ff -i tone.mp3 -c copy -id3v2_version 4 -metadata title=千里之外 -metadata artist="周杰伦、费玉清" \
  -metadata album=Duets -metadata album_artist="Artist One" -metadata track=2 music/Duets/2.mp3
# Chinese names, traditional and simplified, for the index and search.
flac "Teresa/01.flac" TITLE=月亮代表我的心 ARTIST=鄧麗君 ALBUM=淡淡幽情 ALBUMARTIST=鄧麗君 TRACKNUMBER=1 DATE=1983 GENRE=Mandopop
flac "Teresa/02.flac" TITLE=小城故事 ARTIST=邓丽君 ALBUM=淡淡幽情 ALBUMARTIST=邓丽君 TRACKNUMBER=2 DATE=1983
flac "Eason/01.flac" TITLE=十年 ARTIST=陈奕迅 ALBUM=黑白灰 TRACKNUMBER=1 DATE=2003 GENRE=Mandopop
flac "Jay/01.flac" TITLE=晴天 ARTIST=周杰伦 ALBUM=叶惠美 TRACKNUMBER=1 DATE=2003
# Covers for the thumbnails: a large square JPEG, a wide PNG, and a PNG whose
# pixels would fill a gigabyte-class buffer (a decompression bomb).
ff -f lavfi -i testsrc=s=1500x1500 -frames:v 1 -q:v 3 music/Band/Double/cover.jpg
ff -f lavfi -i testsrc=s=600x200 -frames:v 1 music/Solo/Split/CD1/cover.png
ff -f lavfi -i color=c=black:s=5000x5000 -frames:v 1 music/Mixtape/folder.png
touch .made
