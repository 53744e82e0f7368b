# SQLite, static, for the exe (Linux links Debian's libsqlite3-dev). Debian's
# source is SQLite's own tree, not the single-file amalgamation: its makefile
# makes sqlite3.c with tclsh and tools built for this machine, and that one
# file is then compiled with the target's compiler. Thread-safe (the library's
# readers and its scan share the library), with its memory accounting on (the
# service's soft heap limit needs it, as Debian's build has it), and without
# loading code at run time.
package=sqlite3
build_library() {
  "$1/configure" --disable-tcl --disable-readline --disable-load-extension >/dev/null
  make -j "$jobs" sqlite3.c sqlite3.h >/dev/null
  "$cc" -O2 -c sqlite3.c -o sqlite3.o \
    -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=0 \
    -DSQLITE_DQS=0 -DSQLITE_OMIT_DEPRECATED=1 -DSQLITE_USE_ALLOCA=1 \
    -DSQLITE_WIN32_NO_ANSI=1
  mkdir -p "$2/lib" "$2/include"
  "$(echo "$cc" | sed 's/gcc[^/]*$/ar/')" rcs "$2/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h "$2/include/"
}
