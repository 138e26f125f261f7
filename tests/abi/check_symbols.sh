#!/bin/sh
# The shared library exports exactly zqGetSSReaderInterface, in version node
# ZQREAD_1.0, has SONAME libzqread.so.1, needs no library but the C library
# (and libm), and imports no allocation and no file or console I/O.
set -eu
lib="$1"
nm=${NM:-nm}
readelf=${READELF:-readelf}

soname=$($readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != "libzqread.so.1" ]; then
    echo "FAIL: $lib has SONAME '$soname', not libzqread.so.1"; exit 1
fi

# A sanitizer build also needs the sanitizers' runtimes (ZQ_SANITIZER_RUNTIMES=1).
needed=$($readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort |
         { if [ "${ZQ_SANITIZER_RUNTIMES:-0}" = 1 ]; then grep -vE '^lib(asan|ubsan)\.so'; else cat; fi; } |
         tr '\n' ' ')
case "$needed" in
    "libc.so.6 " | "libc.so.6 libm.so.6 ") ;;
    *) echo "FAIL: $lib needs: $needed(only libc.so.6 and libm.so.6 are allowed)"; exit 1 ;;
esac

exported=$($nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}' | sort -u)
if [ "$exported" != "zqGetSSReaderInterface@@ZQREAD_1.0" ]; then
    echo "FAIL: $lib exports:"; echo "$exported"; exit 1
fi

imported=$($nm -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
forbidden='^(malloc|calloc|realloc|free|reallocarray|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|strdup|strndup|_Znwj|_Znwm|_Znaj|_Znam|_ZdlPv|_ZdaPv|_ZdlPv.*|_ZdaPv.*|_Znw.*|_Zna.*|fopen|fopen64|fdopen|freopen|fclose|fread|fwrite|fgets|fputs|fputc|fgetc|getc|putc|puts|putchar|getchar|printf|fprintf|vprintf|vfprintf|dprintf|perror|open|open64|openat|creat|read|write|close|pread|pwrite|lseek|lseek64|mmap|mmap64|stat|fstat|lstat|opendir|readdir|scanf|fscanf|vscanf|vfscanf|__printf_chk|__fprintf_chk|__vfprintf_chk|__vprintf_chk|__read_chk|__fread_chk|__fgets_chk|__cxa_allocate_exception|__cxa_throw|_Unwind_Resume|__gxx_personality_v0|__dynamic_cast|_ZTI.*|_ZTV.*|dlopen|syslog|system|popen|exit|abort|newlocale|uselocale|setlocale)$'
bad=$(printf '%s\n' "$imported" | grep -E "$forbidden" || true)
if [ -n "$bad" ]; then
    echo "FAIL: $lib imports:"; echo "$bad"; exit 1
fi
echo "soname: $soname"
echo "needed: $needed"
echo "exports: $exported"
echo "imports: $(printf '%s ' $imported)"
echo "1 passed, 0 failed"
