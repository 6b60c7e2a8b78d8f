// Test access to the Direct3D 9 stand-in: what it sent to OpenGL, and faults it can be told to produce.
// Program code never includes this header.
#pragma once

#include <cstdint>

#include "d3d9.h"

struct D3D9Stats {
    uint64_t draws;            // glDraw* calls
    uint64_t primitives;       // primitives drawn (times instances)
    uint64_t bufferUploads;    // glBufferSubData of vertex, index and constant data
    uint64_t textureUploads;   // glTexSubImage / glCompressedTexSubImage of texture levels
    uint64_t constantUploads;  // register-file ranges sent to the constant blocks
    uint64_t stateChanges;     // fixed-function GL state calls (blend, depth, stencil, cull, masks, samplers)
    uint64_t programBinds;     // glUseProgram
    uint64_t programLinks;     // programs linked for a vertex/pixel shader pair
    uint64_t textureBinds;     // glBindTexture
    uint64_t framebufferBinds; // glBindFramebuffer
    uint64_t attributeSetups;  // vertex layouts (re)specified
    uint64_t clears;
    uint64_t presents;
};

// Counters since the process started or since d3d9_reset_stats.
const D3D9Stats& d3d9_stats();
void d3d9_reset_stats();

enum class D3D9Fault {
    CREATE,  // the next Create* of a resource, declaration, shader or query answers D3DERR_OUTOFVIDEOMEMORY
    LOCK,    // the next Lock/LockRect answers D3DERR_INVALIDCALL
    RESET,   // the next Reset answers D3DERR_DEVICELOST (the device then needs a reset)
    DRAW,    // the next Draw* answers D3DERR_INVALIDCALL
};
// Makes the next `count` calls of that kind fail.
void d3d9_fail_next(D3D9Fault fault, int count = 1);

// Simulates losing the device: TestCooperativeLevel answers D3DERR_DEVICELOST, Present and query GetData
// answer D3DERR_DEVICELOST. When the loss ends, TestCooperativeLevel answers D3DERR_DEVICENOTRESET until a
// successful Reset.
void d3d9_set_device_lost(bool lost);

// While set, event queries answer S_FALSE (the GPU "has not finished").
void d3d9_set_queries_busy(bool busy);

// Ends every fault and simulation above.
void d3d9_clear_faults();

// Live objects the device counts for Reset: default-pool resources the application still holds.
int d3d9_live_default_resources();
