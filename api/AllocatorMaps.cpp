/*
 * Defines the four process-wide allocator maps and the plain callbacks handed to the core. Each
 * callback passes its byte count to its own map's Allocate, which draws the block and notes it
 * under the calling thread's entry.
 */
#include "api/AllocatorMaps.h"

namespace Nv::Ostrel {

ThreadAllocatorMap<unsigned char> gThumbnailAllocatorMap;
ThreadAllocatorMap<unsigned char> gConvertAllocatorMap;
ThreadAllocatorMap<unsigned char> gDecodeAllocatorMap;
ThreadAllocatorMap<char> gXmpAllocatorMap;

unsigned char* globalThumbAllocator(unsigned bytes)
{
    return gThumbnailAllocatorMap.Allocate(bytes);
}

unsigned char* globalConvertAllocator(unsigned bytes)
{
    return gConvertAllocatorMap.Allocate(bytes);
}

unsigned char* globalDecodeAllocator(unsigned bytes)
{
    return gDecodeAllocatorMap.Allocate(bytes);
}

char* globalXmpAllocator(unsigned bytes)
{
    return gXmpAllocatorMap.Allocate(bytes);
}

} // namespace Nv::Ostrel
