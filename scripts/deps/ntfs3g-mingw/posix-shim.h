/*
 * Forced into every libntfs-3g source file (-include) when it is built with
 * mingw-w64. The library assumes a POSIX system; mingw-w64 lacks the bits
 * below. Calls with no Windows meaning fail, so the library takes its error
 * paths instead of pretending to be a Unix user or process.
 */
#ifndef KORVALEN_NTFS3G_POSIX_SHIM_H
#define KORVALEN_NTFS3G_POSIX_SHIM_H

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

typedef int uid_t;
typedef int gid_t;

/* File types and mode bits with their usual POSIX values. */
#ifndef S_IFLNK
#define S_IFLNK 0120000
#endif
#ifndef S_IFSOCK
#define S_IFSOCK 0140000
#endif
#ifndef S_ISUID
#define S_ISUID 04000
#endif
#ifndef S_ISGID
#define S_ISGID 02000
#endif
#ifndef S_ISVTX
#define S_ISVTX 01000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m) & S_IFMT) == S_IFLNK)
#endif

/* Device numbers, split the Linux way (used only for reparse/special files). */
#ifndef major
#define major(dev) ((int)(((unsigned int)(dev) >> 8) & 0xfff))
#define minor(dev) ((int)(((unsigned int)(dev) & 0xff) | (((unsigned int)(dev) >> 12) & 0xfff00)))
#define makedev(maj, min) ((((unsigned int)(maj) & 0xfff) << 8) | ((unsigned int)(min) & 0xff) \
		| (((unsigned int)(min) & 0xfff00) << 12))
#endif

static inline long random(void) { return rand(); }
static inline void srandom(unsigned int seed) { srand(seed); }

/* No Unix identity: never root, so root-only paths refuse with EPERM. */
static inline uid_t getuid(void) { return (uid_t)-1; }
static inline gid_t getgid(void) { return (gid_t)-1; }
static inline int fork(void) { errno = ENOSYS; return -1; }
static inline int setsid(void) { errno = ENOSYS; return -1; }

#endif
