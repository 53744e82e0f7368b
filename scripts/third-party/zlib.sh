# zlib, static, for FFmpeg's PNG decoder (the covers' thumbnails) on both
# targets. Debian's source has no makefile for MinGW, and the library is a
# handful of C files: they are compiled as they are, position-independent
# for the Linux build's PIE executable.
package=zlib
build_library() {
  objects=""
  for unit in adler32 crc32 deflate infback inffast inflate inftrees trees zutil compress \
    uncompr gzclose gzlib gzread gzwrite; do
    "$cc" -O2 -fPIC -D_LARGEFILE64_SOURCE=1 -I"$1" -c "$1/$unit.c" -o "$unit.o"
    objects="$objects $unit.o"
  done
  mkdir -p "$2/lib" "$2/include"
  # shellcheck disable=SC2086
  "$(echo "$cc" | sed 's/gcc[^/]*$/ar/')" rcs "$2/lib/libz.a" $objects
  cp "$1/zlib.h" "$1/zconf.h" "$2/include/"
}
