/* mingw-w64 has no user database: every lookup finds nothing. */
#ifndef KORVALEN_NTFS3G_PWD_H
#define KORVALEN_NTFS3G_PWD_H

#include <stddef.h>

struct passwd {
	char *pw_name;
	uid_t pw_uid;
	gid_t pw_gid;
};

static inline struct passwd *getpwnam(const char *name) { (void)name; return NULL; }
static inline struct passwd *getpwuid(uid_t uid) { (void)uid; return NULL; }

#endif
