/*
 * Delivers a job's message to the installed receiver if there is one, otherwise through
 * SendMessageA on Windows; other hosts answer 0.
 */
#include "engine/disk/base/job_messages.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
std::atomic<job_message_receiver> installed_receiver{nullptr};
}

void set_job_message_receiver(job_message_receiver receiver) { installed_receiver = receiver; }

std::intptr_t send_job_message(job_window window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  // Tested before the receiver, so a null window sends nothing even when one is installed.
  if (window == nullptr) return 0;
  if (job_message_receiver receiver = installed_receiver.load()) return receiver(window, message, wparam, lparam);
#ifdef _WIN32
  return SendMessageA(static_cast<HWND>(window), message, wparam, lparam);
#else
  return 0;
#endif
}
