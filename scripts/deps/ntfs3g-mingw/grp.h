/* mingw-w64 has no group database: every lookup finds nothing. */
#ifndef KORVALEN_NTFS3G_GRP_H
#define KORVALEN_NTFS3G_GRP_H

#include <stddef.h>

struct group {
	char *gr_name;
	gid_t gr_gid;
	char **gr_mem;
};

static inline struct group *getgrnam(const char *name) { (void)name; return NULL; }
static inline struct group *getgrgid(gid_t gid) { (void)gid; return NULL; }

#endif
