#!/bin/sh
# Makes disc images with CUE sheets as rippers write them, with Debian's
# ffmpeg, metaflac and iconv, beside reference PCM of each image from the
# same ffmpeg; the APE image is TagLib's own sample.
#   disc_fixtures.sh OUT TAGLIB_SAMPLES
# OUT/music/ is the music folder: one folder per case. OUT/images.txt lists
# "folder/image" for each image a sheet cuts, OUT/<folder>.pcm its reference.
set -eu
out=$1
samples=$2
mkdir -p "$out"
cd "$out"
[ -f .made ] && exit 0
rm -rf music
mkdir -p music
ff() { ffmpeg -v error -nostdin -y "$@"; }
# 24.6 s of noise over a tone: every sample differs from its neighbours, so a
# slice one frame off shows.
ff -f lavfi -i "aevalsrc=0.3*sin(2*PI*330*t)+0.2*(random(0)-0.5)|0.3*sin(2*PI*550*t)+0.2*(random(1)-0.5):s=44100:d=24.6" \
  -c:a pcm_s16le image.wav

# A sheet as EAC writes it, naming the WAV it ripped; track 2 has a pregap,
# track 3 starts on no whole second.
sheet() { # TITLE1 TITLE2 TITLE3 ALBUM PERFORMER FILE
  printf 'REM GENRE "Pop"\r\nREM DATE 1983\r\nREM DISCID 2A0B4C03\r\nREM COMMENT "ExactAudioCopy v1.6"\r\n'
  printf 'PERFORMER "%s"\r\nTITLE "%s"\r\nFILE "%s" WAVE\r\n' "$5" "$4" "$6"
  printf '  TRACK 01 AUDIO\r\n    TITLE "%s"\r\n    PERFORMER "%s"\r\n    INDEX 01 00:00:00\r\n' "$1" "$5"
  printf '  TRACK 02 AUDIO\r\n    TITLE "%s"\r\n    PERFORMER "%s"\r\n    REM REPLAYGAIN_TRACK_GAIN -3.10 dB\r\n' "$2" "$5"
  printf '    INDEX 00 00:09:50\r\n    INDEX 01 00:10:00\r\n'
  printf '  TRACK 03 AUDIO\r\n    TITLE "%s"\r\n    PERFORMER "%s"\r\n    INDEX 01 00:17:33\r\n' "$3" "$5"
}

# GBK, naming a .wav that was compressed to .flac afterwards.
mkdir music/gbk
ff -i image.wav -c:a flac music/gbk/CDImage.flac
sheet "月亮代表我的心" "甜蜜蜜" "小城故事" "邓丽君精选" "邓丽君" "CDImage.wav" |
  iconv -f UTF-8 -t GBK > music/gbk/CDImage.cue
# Big5, the WAV itself, the FILE name in another case.
mkdir music/big5
cp image.wav music/big5/Disc.wav
sheet "月亮代表我的心" "甜蜜蜜" "小城故事" "鄧麗君精選" "鄧麗君" "DISC.WAV" |
  iconv -f UTF-8 -t BIG5 > music/big5/Disc.cue
# Shift_JIS.
mkdir music/sjis
ff -i image.wav -c:a flac music/sjis/Album.flac
sheet "さくら" "川の流れのように" "北の宿から" "日本の歌" "美空ひばり" "Album.flac" |
  iconv -f UTF-8 -t SHIFT_JIS > music/sjis/Album.cue
# A short sheet in GBK: one track, one title, too little text for the
# general detector.
mkdir music/short
ff -i image.wav -t 5 -c:a flac music/short/Single.flac
printf 'TITLE "%s"\r\nFILE "Single.wav" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE "%s"\r\n    INDEX 01 00:00:00\r\n' \
  "甜蜜蜜" "甜蜜蜜" | iconv -f UTF-8 -t GBK > music/short/Single.cue
# UTF-8 with a byte-order mark.
mkdir music/bom
ff -i image.wav -c:a flac music/bom/Image.flac
{ printf '\357\273\277'; sheet "Première" "Deuxième" "Troisième" "Chansons" "Édith" "Image.flac"; } \
  > music/bom/Image.cue
# The sheet in the image's own tags, written by metaflac; no .cue beside it.
mkdir music/embedded
ff -i image.wav -c:a flac music/embedded/Live.flac
sheet "One" "Two" "Three" "Embedded" "Band" "Live.wav" > embedded.cue
metaflac --set-tag-from-file=CUESHEET=embedded.cue music/embedded/Live.flac
# A CUESHEET metadata block (no titles), imported by metaflac; no text sheet.
mkdir music/block
ff -i image.wav -c:a flac music/block/Rip.flac
printf 'FILE "Rip.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:09:50\n    INDEX 01 00:10:00\n  TRACK 03 AUDIO\n    INDEX 01 00:17:33\n' \
  > block.cue
metaflac --import-cuesheet-from=block.cue music/block/Rip.flac
# One file per track, the gap at the start of the second file.
mkdir music/files
ff -i image.wav -t 10 music/files/01.wav
ff -i image.wav -ss 10 music/files/02.wav
printf 'TITLE "Two Files"\nFILE "01.wav" WAVE\n  TRACK 01 AUDIO\n    TITLE "First"\n    INDEX 01 00:00:00\n' \
  > music/files/Two.cue
printf 'FILE "02.wav" WAVE\n  TRACK 02 AUDIO\n    TITLE "Second"\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n' \
  >> music/files/Two.cue
# TagLib's APE sample (3.55 s), named by the sheet as the WAV it was made of.
mkdir music/ape
cp "$samples/mac-399.ape" music/ape/CDImage.ape
printf 'FILE "CDImage.wav" WAVE\n  TRACK 01 AUDIO\n    TITLE "A"\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE "B"\n    INDEX 01 00:01:37\n  TRACK 03 AUDIO\n    TITLE "C"\n    INDEX 01 00:02:74\n' \
  > music/ape/CDImage.cue
# Sheets that must not be used: one names a file outside its folder, one a
# file that is not there, one has indexes past the end; their images stay files.
mkdir music/unused
ff -i image.wav -t 3 -c:a flac music/unused/Outside.flac
printf 'FILE "../gbk/CDImage.flac" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' > music/unused/Outside.cue
printf 'FILE "Missing.flac" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' > music/unused/Missing.cue
ff -i image.wav -t 3 -c:a flac music/unused/Short.flac
printf 'FILE "Short.flac" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:05:00\n' > music/unused/Short.cue

: > images.txt
for image in gbk/CDImage.flac big5/Disc.wav sjis/Album.flac bom/Image.flac embedded/Live.flac block/Rip.flac \
             files/01.wav files/02.wav ape/CDImage.ape; do
  ff -i "music/$image" -f s16le "$(echo "$image" | tr / _).pcm"
  echo "$image" >> images.txt
done
touch .made
