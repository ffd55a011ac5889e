// The library's entry point. Nothing is initialised at load time: this is an
// ordinary exported function that no loader calls here.
#include "QZWin32.h"

extern "C" QZPXV_API BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
