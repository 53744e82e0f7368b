#!/bin/sh
# Seeds for thumbnail_fuzz, made at build time from the thumbnail tests'
# images (tests/fixtures/make-images: every kind, whole, cut short and
# oversized), each behind one byte that asks for a 300-pixel box.
#   thumbnail_seeds.sh OUT MAKE_IMAGES
set -eu
out=$1
make_images=$2
rm -rf "$out" "$out.work"
mkdir -p "$out"
sh "$make_images" "$out.work"
for file in "$out.work"/*; do
  { printf 'C'; cat "$file"; } > "$out/$(basename "$file")"
done
rm -rf "$out.work"
