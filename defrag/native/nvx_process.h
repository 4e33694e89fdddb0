#pragma once
// Process-wide services of the native layer: environment, image path, version, privileges,
// the hard-error mode.
#include <cstdint>

wchar_t* nvx_getenv(const wchar_t* name);
wchar_t* nvx_get_module_filename();
// Windows version number: major x 10 + minor (61 for 6.1).
int nvx_os_version();
// privilege: the LUID low part, e.g. 17 SeBackupPrivilege, 28 SeManageVolumePrivilege.
int nvx_enable_privilege(uint32_t privilege);
// mode 0: no hard-error message boxes; 1: the default.
int nvx_set_system_error_mode(uint32_t mode);
uint32_t nvx_process_id();
