#pragma once
// Whether the boot-time defragmenter is registered in the BootExecute registry value.

struct boot_command {
  boot_command* next;
  boot_command* prev;
  wchar_t* command;
};

// 1 registered, 0 not registered, -1 the registry value could not be read.
int nvx_boot_command_registered();
int get_boot_exec_list(boot_command** list);
// 1 the boot-time defragmenter's command, 0 another one, -1 no memory.
int cmd_compare(const wchar_t* command);
