#pragma once
// The two grid erosions: every cell updated once per iteration from the previous iteration's state, moving
// height with the flow and keeping what each cell lost beyond earlier deposits and what it gained. Given a
// layer type they hand that to the material columns at the end. One runs on the processor, one on the
// graphics card (shader "calc_erosion.sh"); neither marks the map for re-upload.

// Processor version.
void hm_erode_flow(unsigned iterations, int layerType);
// Graphics-card version; false (logged, heights unchanged) when the device cannot run it.
bool hm_erode_gpu(unsigned iterations, int layerType, unsigned drainIterations);
// What both hand to the material columns: hundredths removed where eroded, added as layerType where
// deposited. eroded and deposited are per cell, in height units.
void hm_apply_erosion_materials(const float* eroded, const float* deposited, int stride, int layerType);
