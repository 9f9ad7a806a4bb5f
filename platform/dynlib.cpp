// The plug-in library service on dlopen (see dynlib.h).
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/files.h"

namespace {

bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::string plugin_folder() { return program_folder() + "plugins/"; }

void* open_plugin_library(const std::string& folder, const std::string& file_name, std::string& error) {
  error.clear();
  if (!is_plain_file_name(file_name)) {
    error = "not a plain library name: " + file_name;
    return nullptr;
  }
  if (folder.empty() || folder.front() != '/') {
    error = "the plug-in folder is not an absolute path: " + folder;
    return nullptr;
  }
  const std::string path = folder.back() == '/' ? folder + file_name : folder + "/" + file_name;
  // A missing file is no fault: most plug-in names are simply not there.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": no such library";
    return nullptr;
  }
  // The path holds a '/', so the loader opens exactly this file.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : path + ": cannot be loaded";
  }
  return handle;
}

void* find_library_symbol(void* handle, const char* symbol) {
  if (handle == nullptr || symbol == nullptr) return nullptr;
  dlerror();
  return dlsym(handle, symbol);
}

void close_plugin_library(void* handle) {
  if (handle != nullptr) dlclose(handle);
}
