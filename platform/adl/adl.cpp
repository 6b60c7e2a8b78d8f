// The display library of this platform: a card's activity is the busy percentage the kernel's DRM
// driver exposes (device/gpu_busy_percent). Without such a card the library refuses to load, as a
// machine without the vendor's library has none, and the programs show no GPU activity.
#include <dirent.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adl_api.h"
#include "win32.h"

#define ADL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool started = false;
std::vector<std::string> busy_files;  // one per adapter

std::string drm_dir() {
  // A test points this at a fake tree; the programs read the kernel's.
  const char* dir = getenv("QUENMOOR_DRM_DIR");
  return dir && *dir ? dir : "/sys/class/drm";
}

bool read_percent(const std::string& path, int* percent) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return false;
  int v = -1;
  bool ok = fscanf(f, "%d", &v) == 1 && v >= 0 && v <= 100;
  fclose(f);
  if (ok) *percent = v;
  return ok;
}

// Cards are "cardN" (not their connectors, "cardN-HDMI-A-1"), in name order.
std::vector<std::string> find_busy_files() {
  std::vector<std::string> names, files;
  std::string dir = drm_dir();
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strncmp(e->d_name, "card", 4) == 0 && e->d_name[4] && !strchr(e->d_name, '-')) names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string path = dir + "/" + n + "/device/gpu_busy_percent";
    int percent;
    if (read_percent(path, &percent)) files.push_back(path);
  }
  return files;
}

}  // namespace

ADL_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  return reason != DLL_PROCESS_ATTACH || !find_busy_files().empty();
}

ADL_EXPORT int ADL_Main_Control_Create(ADL_MAIN_MALLOC_CALLBACK alloc, int) {
  if (!alloc) return ADL_ERR_INVALID_PARAM;
  busy_files = find_busy_files();
  started = !busy_files.empty();
  return started ? ADL_OK : ADL_ERR_NOT_SUPPORTED;
}

ADL_EXPORT int ADL_Main_Control_Destroy() {
  started = false;
  busy_files.clear();
  return ADL_OK;
}

ADL_EXPORT int ADL_Adapter_NumberOfAdapters_Get(int* count) {
  if (!started) return ADL_ERR_NOT_INIT;
  if (!count) return ADL_ERR_INVALID_PARAM;
  *count = (int)busy_files.size();
  return ADL_OK;
}

ADL_EXPORT int ADL_Overdrive5_CurrentActivity_Get(int adapterIndex, ADLPMActivity* activity) {
  if (!started) return ADL_ERR_NOT_INIT;
  if (adapterIndex < 0 || adapterIndex >= (int)busy_files.size()) return ADL_ERR_INVALID_ADL_IDX;
  if (!activity || activity->iSize != (int32_t)sizeof(ADLPMActivity)) return ADL_ERR_INVALID_PARAM;
  int percent;
  if (!read_percent(busy_files[(size_t)adapterIndex], &percent)) return ADL_ERR;
  activity->iActivityPercent = percent;
  return ADL_OK;
}
