#pragma once
// Start-up of the native layer: the case tables, the heap with its reserve and the trace locks.

// 0, or -1 when the heap or the trace locks cannot be made.
int nvx_init();
