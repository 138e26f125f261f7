// The WebAssembly build has no file system (-sFILESYSTEM=0): the module is
// handed its document's bytes and streams its outputs to the page. Whatever
// asks for a file is told there is none (-44, ENOENT; -8, EBADF, for a
// descriptor; -59, ENOTTY), as a system without such a file would say,
// instead of the stubs' silent success; what goes to standard output or
// standard error is dropped. (The functions are copied into the loader by
// their text, so each holds its numbers itself.)
/* global mergeInto, LibraryManager, HEAP32 */
mergeInto(LibraryManager.library, {
    __syscall_open: function () { return -44; },
    __syscall_openat: function () { return -44; },
    __syscall_stat64: function () { return -44; },
    __syscall_lstat64: function () { return -44; },
    __syscall_fstat64: function () { return -8; },
    __syscall_fstatat64: function () { return -44; },
    __syscall_newfstatat: function () { return -44; },
    __syscall_getcwd: function () { return -44; },
    __syscall_readlink: function () { return -44; },
    __syscall_unlink: function () { return -44; },
    __syscall_unlinkat: function () { return -44; },
    __syscall_rename: function () { return -44; },
    __syscall_renameat: function () { return -44; },
    __syscall_ioctl: function () { return -59; },
    __syscall_fcntl64: function () { return -8; },
    __syscall_dup: function () { return -8; },
    fd_close: function () { return 0; },
    // The WASI calls answer an errno of their own: 8, EBADF.
    fd_read: function () { return 8; },
    fd_pread: function () { return 8; },
    fd_seek: function () { return 8; },
    fd_write: function (fd, iov, iovcnt, pnum) {
        if (fd !== 1 && fd !== 2) return 8;
        var written = 0;
        for (var i = 0; i < iovcnt; i++) written += HEAP32[(iov + i * 8 + 4) >> 2];
        HEAP32[pnum >> 2] = written;
        return 0;
    },
});
