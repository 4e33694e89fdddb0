#pragma once
// Processor time, user and system, of every thread: the figure that a busy machine hardly changes.

// This process's seconds so far.
double process_cpu_seconds();
#ifndef _WIN32
// The seconds of the child processes waited for so far.
double children_cpu_seconds();
#endif
