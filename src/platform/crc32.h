#pragma once
// The reflected CRC-32 of polynomial 0xEDB88320. Callers start from
// 0xFFFFFFFF and compare the complement of the result.
#include <cstddef>
#include <cstdint>

extern uint32_t crcTable[256];
void InitCrcTable();
uint32_t Crc32Update(uint32_t crc, const void* data, size_t n);
