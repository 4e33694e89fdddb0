/* mingw-w64 has no syslog: libntfs-3g's syslog output is simply not built. */
#ifndef KORVALEN_NTFS3G_SYSLOG_H
#define KORVALEN_NTFS3G_SYSLOG_H
#endif
