// Plug-in libraries: shared objects opened by a file name inside one
// folder, their symbols looked up and the libraries closed again.
//
// Invariants:
//  - A library is opened by an absolute path made of the folder and a plain
//    file name only: never by a bare name the loader would search for in
//    the library path or the current folder.
//  - Symbols are bound at once (RTLD_NOW) and kept local (RTLD_LOCAL), so a
//    library with an unresolved symbol fails to open rather than later, and
//    two libraries exporting the same entry names never meet.
#pragma once

#include <string>

// The folder plug-ins are loaded from: "plugins/" beside the program, with
// a trailing '/'.
std::string plugin_folder();

// Opens `file_name` (a plain name such as "kvread.so": no '/', not empty,
// not "." or "..") in `folder` (absolute). Returns the handle, or nullptr
// with `error` saying why (also when the file is simply missing).
void* open_plugin_library(const std::string& folder, const std::string& file_name, std::string& error);

// The address of `symbol` in the library, or nullptr when it exports none.
void* find_library_symbol(void* handle, const char* symbol);

// Closes a library opened by open_plugin_library; nothing for nullptr.
void close_plugin_library(void* handle);
