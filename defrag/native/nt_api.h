/*
 * Pulls in the Windows headers in an order that lets them coexist and adds declarations for ntdll
 * calls, a few records and argument constants. Nothing here holds state or defines more than two
 * small handle helpers, so code that uses the calls must link against ntdll. WIN32_NO_STATUS is
 * set only around windows.h: that header would otherwise define some STATUS_ codes itself, and
 * ntstatus.h would then redefine them.
 */
#pragma once
// The ntdll interface of the native layer: the system headers' declarations plus the few
// published native calls and records that mingw-w64's user-mode headers leave out.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
#include <ntstatus.h>
#include <winternl.h>
#include <winioctl.h>

// Process information classes the layer queries or sets.
constexpr PROCESSINFOCLASS kProcessDefaultHardErrorMode = static_cast<PROCESSINFOCLASS>(12);
// The query with this class fills the query half of the union below.
constexpr PROCESSINFOCLASS kProcessDeviceMap = static_cast<PROCESSINFOCLASS>(23);

// Answer of the process device map query: a bit per drive letter and its drive type.
union nt_process_device_map {
  // Both halves share the same memory, so only the one that fits the direction of the call is
  // meaningful.
  struct {
    HANDLE directory;
  } set;
  struct {
    // Bit 0 stands for A:, so a map of 0x5 means that A: and C: exist, and the type of C: is in
    // drive_type[2].
    ULONG drive_map;
    UCHAR drive_type[32];
  } query;
};

// One row of a registry query table (RtlQueryRegistryValues).
typedef NTSTATUS(NTAPI* nt_query_registry_routine)(PWSTR value_name, ULONG value_type, PVOID value_data,
                                                   ULONG value_length, PVOID context, PVOID entry_context);
// A table ends with a row whose query_routine and name are both null, so callers allocate one
// zeroed row more than they fill.
struct nt_query_registry_table {
  nt_query_registry_routine query_routine;
  ULONG flags;
  PWSTR name;
  PVOID entry_context;
  // The three default fields apply when the value is missing; a default_type of REG_NONE (0) turns
  // the default off.
  ULONG default_type;
  PVOID default_data;
  ULONG default_length;
};
constexpr ULONG kRtlRegistryControl = 2;        // relative to ...\CurrentControlSet\Control
constexpr ULONG kRtlQueryRegistryRequired = 4;  // fail when the value is missing

// Layout of the native TIME_FIELDS record.
struct nt_time_fields {
  SHORT year, month, day, hour, minute, second, milliseconds, weekday;
};

typedef NTSTATUS(NTAPI* nt_user_thread_start)(PVOID parameter);

extern "C" {
// C linkage keeps these names undecorated, so that they match the ntdll exports at link time.
NTSYSAPI NTSTATUS NTAPI NtReadFile(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                   PLARGE_INTEGER, PULONG);
NTSYSAPI NTSTATUS NTAPI NtWriteFile(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                    PLARGE_INTEGER, PULONG);
NTSYSAPI NTSTATUS NTAPI NtFlushBuffersFile(HANDLE, PIO_STATUS_BLOCK);
// The first BOOLEAN asks for a single entry per call; the last one restarts the scan from the
// beginning of the directory.
NTSYSAPI NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                             FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
NTSYSAPI NTSTATUS NTAPI NtDeleteFile(POBJECT_ATTRIBUTES);
NTSYSAPI NTSTATUS NTAPI NtOpenSymbolicLinkObject(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
NTSYSAPI NTSTATUS NTAPI NtQuerySymbolicLinkObject(HANDLE, PUNICODE_STRING, PULONG);
// The interval counts 100-nanosecond units and a negative one is relative to now: -10000 waits for
// one millisecond.
NTSYSAPI NTSTATUS NTAPI NtDelayExecution(BOOLEAN, PLARGE_INTEGER);
NTSYSAPI NTSTATUS NTAPI NtTerminateThread(HANDLE, NTSTATUS);
NTSYSAPI NTSTATUS NTAPI NtTerminateProcess(HANDLE, NTSTATUS);
NTSYSAPI NTSTATUS NTAPI NtCreateMutant(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, BOOLEAN);
NTSYSAPI NTSTATUS NTAPI NtOpenMutant(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
// The final BOOLEAN is the initial state: TRUE creates the event already signalled.
NTSYSAPI NTSTATUS NTAPI NtCreateEvent(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, ULONG event_type, BOOLEAN);
NTSYSAPI NTSTATUS NTAPI NtOpenEvent(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
NTSYSAPI NTSTATUS NTAPI NtSetEvent(HANDLE, PLONG);
NTSYSAPI NTSTATUS NTAPI NtOpenSection(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
// The base address and the view size are both read and written: a size of 0 asks for the whole
// section, and the rounded size comes back.
NTSYSAPI NTSTATUS NTAPI NtMapViewOfSection(HANDLE, HANDLE, PVOID*, ULONG_PTR, SIZE_T, PLARGE_INTEGER, PSIZE_T,
                                           ULONG inherit, ULONG, ULONG);
NTSYSAPI NTSTATUS NTAPI NtUnmapViewOfSection(HANDLE, PVOID);
NTSYSAPI NTSTATUS NTAPI NtDisplayString(PUNICODE_STRING);
NTSYSAPI NTSTATUS NTAPI NtQueryPerformanceCounter(PLARGE_INTEGER, PLARGE_INTEGER);
NTSYSAPI NTSTATUS NTAPI RtlCreateUserThread(HANDLE, PVOID, BOOLEAN, ULONG, SIZE_T, SIZE_T, nt_user_thread_start,
                                            PVOID, PHANDLE, CLIENT_ID*);
NTSYSAPI NTSTATUS NTAPI RtlAdjustPrivilege(ULONG, BOOLEAN, BOOLEAN, PBOOLEAN);
NTSYSAPI NTSTATUS NTAPI RtlQueryEnvironmentVariable_U(PWSTR, PUNICODE_STRING, PUNICODE_STRING);
NTSYSAPI NTSTATUS NTAPI RtlGetVersion(RTL_OSVERSIONINFOW*);
// Failure is reported as a size with all bits set, not as 0.
NTSYSAPI SIZE_T NTAPI RtlSizeHeap(PVOID, ULONG, PVOID);
// The value belongs to the calling thread and later calls can overwrite it, so read it directly
// after the failure.
NTSYSAPI NTSTATUS NTAPI RtlGetLastNtStatus(void);
NTSYSAPI ULONG NTAPI RtlGetLastWin32Error(void);
NTSYSAPI NTSTATUS NTAPI RtlSystemTimeToLocalTime(PLARGE_INTEGER, PLARGE_INTEGER);
NTSYSAPI VOID NTAPI RtlTimeToTimeFields(PLARGE_INTEGER, nt_time_fields*);
NTSYSAPI NTSTATUS NTAPI RtlQueryRegistryValues(ULONG, PCWSTR, nt_query_registry_table*, PVOID, PVOID);
NTSYSAPI NTSTATUS NTAPI RtlFindMessage(PVOID, ULONG, ULONG, ULONG, MESSAGE_RESOURCE_ENTRY**);
NTSYSAPI NTSTATUS NTAPI LdrGetDllHandle(PWSTR, PULONG, PUNICODE_STRING, PVOID*);
// Both sizes and the returned count are in bytes, not characters, and no terminating zero is
// added.
NTSYSAPI NTSTATUS NTAPI RtlMultiByteToUnicodeN(PWCH, ULONG, PULONG, const CHAR*, ULONG);
}

constexpr ULONG kNtHeapGrowable = 0x2;
constexpr ACCESS_MASK kSymbolicLinkQuery = 0x1;
constexpr ULONG kFileWriteToEndOfFile = 0xFFFFFFFF;  // with a high part of -1: append

// This is a pseudo handle, a constant that needs no closing.
inline HANDLE nt_current_process() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
// It means whichever thread uses it, so it cannot be passed on to let another thread refer to this
// one.
inline HANDLE nt_current_thread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }
constexpr ULONG kNtEventSynchronization = 1;  // auto-reset
