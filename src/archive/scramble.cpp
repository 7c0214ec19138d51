#include "archive/scramble.h"

#include <cstdio>
#include <cstdlib>

uint32_t read_whole_file(const char* path, uint8_t** buffer)
{
    FILE* file = std::fopen(path, "rb");
    if (!file) return 0;
    *buffer = nullptr;
    uint32_t size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        // The size is held in 32 bits; a file that does not fit is not read.
        if (end > 0 && static_cast<unsigned long>(end) <= 0xFFFFFFFFul && std::fseek(file, 0, SEEK_SET) == 0) {
            auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(end)));
            if (data && std::fread(data, 1, static_cast<size_t>(end), file) == static_cast<size_t>(end)) {
                *buffer = data;
                size = static_cast<uint32_t>(end);
            } else {
                std::free(data);
            }
        }
    }
    std::fclose(file);
    return size;
}

void descramble(uint8_t* buffer, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i) buffer[i] ^= scramble_key(i);
}
