/*
 * Brings the defragmenter's services up and down and handles exhausted memory. Startup initialises
 * wx and the engine, installs the memory handlers, starts the statistics worker, checks the user's
 * rights and then creates the stop event and the job control that depends on it. Shutdown takes
 * this down again and also runs from the destructor.
 */
#include "defrag/module/jobs/app.h"

#include <wx/app.h>
#include <wx/init.h>

#include <cstdlib>
#include <new>

#include "defrag/module/jobs/job_control.h"
#include "defrag/module/jobs/module_seams.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr wchar_t kTitle[] = L"Korvalen";

// operator new calls its handler again and again until the allocation succeeds, so returning means
// "retry" and throwing means "give up".
void OnNewFailure() {
  if (OnOutOfMemory(0) == 0) throw std::bad_alloc();
}

// The C runtime's own handler, which its malloc calls once the new mode is 1. msvcrt exports
// both under their C++ names only, so they are looked up.
#ifdef _WIN64
constexpr char kSetNewHandlerName[] = "?_set_new_handler@@YAP6AH_K@ZP6AH0@Z@Z";
#else
// size_t is part of the decorated name, so the 32-bit export is spelled differently from the
// 64-bit one.
constexpr char kSetNewHandlerName[] = "?_set_new_handler@@YAP6AHI@ZP6AHI@Z@Z";
#endif
void InstallRuntimeHandler() {
  const HMODULE runtime = ::GetModuleHandleW(L"msvcrt.dll");
  if (runtime == nullptr) return;
  using SetHandler = void* (*)(int (*)(size_t));
  using SetMode = int (*)(int);
  const auto set_handler = reinterpret_cast<SetHandler>(
      reinterpret_cast<void*>(::GetProcAddress(runtime, kSetNewHandlerName)));
  const auto set_mode =
      reinterpret_cast<SetMode>(reinterpret_cast<void*>(::GetProcAddress(runtime, "?_set_new_mode@@YAHH@Z")));
  if (set_handler != nullptr) set_handler(OnOutOfMemory);
  if (set_mode != nullptr) set_mode(1);
}

}  // namespace

App::~App() { Shutdown(); }

bool App::Startup(HWND progress_window, HWND dialog_window) {
  if (started_) return true;
  // The workers are wx threads: the window thread is wx's main thread.
  if (!wx_initialized_) wx_initialized_ = wxInitialize();
  // A failure here returns with started_ still false; wx stays initialised until Shutdown, and a
  // further attempt does not initialise it twice.
  if (defrag_engine_calls().initialize() < 0) {
    DebugText(L"Initialization failed!");
    return false;
  }
  // The engine, operator new and the C runtime's malloc each have a handler of their own; all
  // three end in the same question.
  nvx_out_of_memory_handler = OnOutOfMemory;
  std::set_new_handler(OnNewFailure);
  InstallRuntimeHandler();
  stat_ = StartWorker<StatThread>();
  DefragModuleHooks& hooks = defrag_module_hooks();
  // The statistics worker is already running when the later checks fail, so every such exit has to
  // end it.
  auto give_up = [&](const wchar_t* text) {
    hooks.message_box(nullptr, text, kTitle, MB_ICONERROR);
    DeleteWorker(stat_);
    flush_dbg_log(0);
    return false;
  };
  if (!hooks.is_administrator()) return give_up(L"Administrative rights are needed to run the program!");
  // The event must exist before JobControlState, whose workers poll it and whose destructor
  // signals and closes it.
  WorkerStopEvent = hooks.create_stop_event();
  if (WorkerStopEvent == nullptr) return give_up(L"Cannot create synchronization event!");
  state_ = std::make_unique<JobControlState>(progress_window);
  state_->dialog_window = dialog_window;
  defrag_engine_calls().set_callbacks(OnEngineProgress, QueryEngineStop);
  started_ = true;
  return true;
}

int App::Shutdown() {
  DeleteWorker(stat_);
  flush_dbg_log(0);
  // Destroying the state ends its workers. This must come before wxUninitialize, because they are
  // wx threads.
  state_.reset();
  started_ = false;
  if (wx_initialized_) {
    wxUninitialize();
    wx_initialized_ = false;
  }
  return 0;
}

int OnOutOfMemory(size_t) {
  const int answer = defrag_module_hooks().message_box(
      nullptr,
      L"Try to release some memory by closing\r\n, other applications and click Retry then \r\n or click "
      L"Cancel to terminate the program.",
      kTitle, MB_RETRYCANCEL | MB_ICONERROR);
  // Any answer but Cancel counts as a retry, even the 0 of a message box that could not be shown.
  if (answer == IDCANCEL) {
    flush_dbg_log(DBG_FLUSH_OUT_OF_MEMORY);
    std::exit(3);
  }
  return 1;
}

bool IsAdministratorsMember() {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                  0, 0, 0, 0, &administrators)) {
    DebugText(L"cannot create the security identifier");
    return false;
  }
  BOOL member = FALSE;
  // A null token means the caller's effective one. Under UAC an administrator who has not elevated
  // is therefore reported as no member.
  if (!::CheckTokenMembership(nullptr, administrators, &member)) {
    DebugText(L"cannot check token membership");
    ::FreeSid(administrators);
    return false;
  }
  if (!member) DebugText(L"the user is not a member of administrators group");
  ::FreeSid(administrators);
  return member != FALSE;
}
