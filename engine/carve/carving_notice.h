#pragma once
// The one message box the carving job shows (a refused disk). The engine has no windows: the
// Windows layer installs a handler that shows a message box without owner; without one the text
// only goes to the log.
using carving_notice_handler = void (*)(const char* text, const char* caption);

void set_carving_notice_handler(carving_notice_handler handler);
void show_carving_notice(const char* text, const char* caption);
