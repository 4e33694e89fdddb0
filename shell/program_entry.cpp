// Program entry of Korvalen.exe. The main window and module host are not part of the program
// yet; until then it starts, exports the recovery functions and ends at once.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
