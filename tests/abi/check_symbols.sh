#!/bin/sh
# The shared library exports exactly zqGetSSReaderInterface and imports no
# allocation and no file or console I/O.
set -eu
lib="$1"
nm=${NM:-nm}

exported=$($nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}' | sed 's/@.*//' | sort -u)
if [ "$exported" != "zqGetSSReaderInterface" ]; then
    echo "FAIL: $lib exports:"; echo "$exported"; exit 1
fi

imported=$($nm -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
forbidden='^(malloc|calloc|realloc|free|reallocarray|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|strdup|strndup|_Znwj|_Znwm|_Znaj|_Znam|_ZdlPv|_ZdaPv|_ZdlPv.*|_ZdaPv.*|_Znw.*|_Zna.*|fopen|fopen64|fdopen|freopen|fclose|fread|fwrite|fgets|fputs|fputc|fgetc|getc|putc|puts|putchar|getchar|printf|fprintf|vprintf|vfprintf|dprintf|perror|open|open64|openat|creat|read|write|close|pread|pwrite|lseek|lseek64|mmap|mmap64|stat|fstat|lstat|opendir|readdir|scanf|fscanf|vscanf|vfscanf|__printf_chk|__fprintf_chk|__vfprintf_chk|__vprintf_chk|__read_chk|__fread_chk|__fgets_chk|__cxa_allocate_exception|__cxa_throw|_Unwind_Resume|__gxx_personality_v0|__dynamic_cast|_ZTI.*|_ZTV.*|dlopen|syslog|system|popen|exit|abort)$'
bad=$(printf '%s\n' "$imported" | grep -E "$forbidden" || true)
if [ -n "$bad" ]; then
    echo "FAIL: $lib imports:"; echo "$bad"; exit 1
fi
echo "exports: $exported"
echo "imports: $(printf '%s ' $imported)"
echo "1 passed, 0 failed"
