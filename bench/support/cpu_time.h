#pragma once
// Processor time, user and system, of every thread: the figure that a busy machine hardly changes.

// This process's seconds so far.
double process_cpu_seconds();
// Of those, the seconds in user mode: a step's own work apart from the kernel's.
double process_user_seconds();
#ifndef _WIN32
// The seconds of the child processes waited for so far.
double children_cpu_seconds();
#endif
