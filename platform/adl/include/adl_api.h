#pragma once
// The display library's functions the GPU statistics use, as they are called by name after loading
// the library at run time. Every function answers ADL_OK (0) on success.
#include <cstdint>

#define ADL_OK 0
#define ADL_ERR (-1)
#define ADL_ERR_NOT_INIT (-2)
#define ADL_ERR_INVALID_PARAM (-3)
#define ADL_ERR_INVALID_ADL_IDX (-5)
#define ADL_ERR_NOT_SUPPORTED (-8)

// The memory callback the library allocates with.
typedef void* (*ADL_MAIN_MALLOC_CALLBACK)(int size);

// The activity record: ten 32-bit integers, 40 bytes; iSize is set to 40 by the caller.
struct ADLPMActivity {
  int32_t iSize;
  int32_t iEngineClock;
  int32_t iMemoryClock;
  int32_t iVddc;
  int32_t iActivityPercent;
  int32_t iCurrentPerformanceLevel;
  int32_t iCurrentBusSpeed;
  int32_t iCurrentBusLanes;
  int32_t iMaximumBusLanes;
  int32_t iReserved;
};
static_assert(sizeof(ADLPMActivity) == 40, "the record is 40 bytes");

typedef int (*ADL_MAIN_CONTROL_CREATE)(ADL_MAIN_MALLOC_CALLBACK alloc, int enumConnectedAdapters);
typedef int (*ADL_MAIN_CONTROL_DESTROY)();
typedef int (*ADL_ADAPTER_NUMBEROFADAPTERS_GET)(int* count);
typedef int (*ADL_OVERDRIVE5_CURRENTACTIVITY_GET)(int adapterIndex, ADLPMActivity* activity);
