// Line of sight, fog of war and lighting over grids held in byte arrays.
//
// A map descriptor names the array (context and array id), the grid size in cells and a
// clipping rectangle that limits the work. VisMap, FovMap and RevealMap cells are 32 bits, a
// LightMap cell is one byte; cells are stored row by row. Radii are in 1/256 cells. An invalid
// map makes a call do nothing (the reason is logged).
//
// Read by scripts through bridge.script.getFFIHeader() (see kvn_array.h).
#pragma once

#include <stdint.h>

#ifndef KVNC_API
#define KVNC_API __attribute__((visibility("default")))
#endif

extern "C"
{
    typedef struct VisMapDescriptor
    {
        int32_t context;
        int32_t array;
        int32_t width;
        int32_t height;
        int32_t clipX;
        int32_t clipY;
        int32_t clipWidth;
        int32_t clipHeight;
    } VisMapDescriptor;

    KVNC_API void kvnC_accel_vision_fovClear(const VisMapDescriptor* fovMap, uint32_t mask);
    KVNC_API void kvnC_accel_vision_fovAddCircle(const VisMapDescriptor* fovMap, uint32_t mask, int32_t centerX,
                                                 int32_t centerY, int32_t radius);
    KVNC_API void kvnC_accel_vision_fovAddRaycast(const VisMapDescriptor* visMap, const VisMapDescriptor* fovMap,
                                                  uint32_t mask, int32_t originX, int32_t originY);
    KVNC_API void kvnC_accel_vision_fovReveal(const VisMapDescriptor* visMap, const VisMapDescriptor* fovMap,
                                              const VisMapDescriptor* revealMap);
    KVNC_API void kvnC_accel_vision_shadowClear(const VisMapDescriptor* visMap);
    KVNC_API void kvnC_accel_vision_shadowAddCircle(const VisMapDescriptor* visMap, int32_t centerX, int32_t centerY,
                                                    int32_t radius);
    KVNC_API void kvnC_accel_vision_shadowInvert(const VisMapDescriptor* visMap);
    KVNC_API void kvnC_accel_vision_perspectiveClear(const VisMapDescriptor* visMap);
    KVNC_API void kvnC_accel_vision_perspectiveFill(const VisMapDescriptor* visMap);
    KVNC_API void kvnC_accel_vision_perspectiveAddCircle(const VisMapDescriptor* visMap, int32_t centerX,
                                                         int32_t centerY, int32_t radius);
    KVNC_API void kvnC_accel_vision_lightApplyRadial(const VisMapDescriptor* visMap, int32_t centerX, int32_t centerY,
                                                     int32_t innerRadius, int32_t outerRadius, int32_t amount);
    KVNC_API void kvnC_accel_vision_updateLightMap(const VisMapDescriptor* visMap, const VisMapDescriptor* fovMap,
                                                   const VisMapDescriptor* revealMap,
                                                   const VisMapDescriptor* lightMap, float blend);
}
