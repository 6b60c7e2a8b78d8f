#pragma once
// Test hooks of the Win32 layer: in-process modules for LoadLibraryA.
#include "win32.h"

// Resolves a function name of an in-process module; null when the module lacks it.
typedef void* (*Win32ModuleResolver)(const char* function);

// LoadLibraryA(name) (compared ignoring case) then answers this module instead of a file; a null
// resolver removes the registration.
void win32_register_module(const char* name, Win32ModuleResolver resolver);
// While withheld, LoadLibraryA(name) fails as for a missing file, even when the file exists.
void win32_withhold_module(const char* name, bool withheld);
// How many LoadLibraryA calls for the name have not yet been matched by FreeLibrary.
int win32_module_refs(const char* name);

// The next GetOverlappedResult on a watched directory fails (ERROR_OPERATION_ABORTED) as a failed
// read would; the changes it would have delivered stay queued.
void win32_fail_next_directory_read();
