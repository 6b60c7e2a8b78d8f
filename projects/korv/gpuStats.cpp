/*
 * Looks up the display library at run time, so the program also starts on machines without it.
 * gpu_stats_init keeps the module and the activity function in two globals; a start that fails
 * part way unloads and clears both. gpu_get_activity depends on them, and after gpu_stats_close it
 * returns false until a new start succeeds.
 */
#include "korv/gpuStats.h"

#include "adl_api.h"
#include "korv/log.h"
#include "win32.h"

namespace {

HMODULE adl_module = nullptr;
ADL_OVERDRIVE5_CURRENTACTIVITY_GET adl_activity = nullptr;

template <typename Fn>
Fn resolve(const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(adl_module, name));
}

void unload() {
  FreeLibrary(adl_module);
  adl_module = nullptr;
  adl_activity = nullptr;
}

}  // namespace

void* adl_alloc(int size) { return ::operator new((size_t)size); }

bool gpu_stats_init() {
  if (adl_module) return true;
  adl_module = LoadLibraryA("atiadlxx.dll");
  if (!adl_module) adl_module = LoadLibraryA("atiadlxy.dll");
  if (!adl_module) return false;
  auto create = resolve<ADL_MAIN_CONTROL_CREATE>("ADL_Main_Control_Create");
  auto destroy = resolve<ADL_MAIN_CONTROL_DESTROY>("ADL_Main_Control_Destroy");
  auto adapters = resolve<ADL_ADAPTER_NUMBEROFADAPTERS_GET>("ADL_Adapter_NumberOfAdapters_Get");
  adl_activity = resolve<ADL_OVERDRIVE5_CURRENTACTIVITY_GET>("ADL_Overdrive5_CurrentActivity_Get");
  if (create && destroy && adapters && adl_activity) {
    if (create(adl_alloc, 1) == ADL_OK) return true;
    log_line("ADL_Main_Control_Create failed!");
  }
  unload();
  return false;
}

bool gpu_get_activity(int* percent) {
  if (!adl_module || !adl_activity) return false;
  // The library expects iSize to hold the structure's size before the call.
  ADLPMActivity activity = {};
  activity.iSize = sizeof activity;
  // The reading is for adapter index 0 only.
  if (adl_activity(0, &activity) != ADL_OK) return false;
  if (percent) *percent = activity.iActivityPercent;
  return true;
}

void gpu_stats_close() {
  if (!adl_module) return;
  // Must run before unload, since the function's code lives in the module.
  if (auto destroy = resolve<ADL_MAIN_CONTROL_DESTROY>("ADL_Main_Control_Destroy")) destroy();
  unload();
}
