#pragma once
// Bytecode for the seven standard filters. The decoder recognises a
// standard program by its length and CRC-32 and then runs its native
// transform; our programs are written for the filter machine from scratch
// (they perform the transform when interpreted) and are completed with
// free bits after their last reachable instruction so that length and
// CRC-32 come out as the decoder expects.
#include <cstdint>
#include <vector>

#include "vekpack/filter_assembler.h"

// The recognisable bytecode of kind 1..7, built once per process. Empty
// when no completion was found (never for the shipped programs).
const std::vector<uint8_t>& StandardFilterCode(int kind);

// The program of a kind before completion, and the positions (bit numbers
// from the start of the bytecode) of further bits that may take any value.
// Variants differ in register choice and instruction order.
bool StandardFilterProgram(int kind, int variant, filter_asm::BitSink* bits, std::vector<size_t>* freeBits);

// Sets the free bits (and the check byte) so that the code is `length`
// bytes long with the given CRC-32 and a valid check byte.
bool CompleteFilterCode(filter_asm::BitSink bits, std::vector<size_t> freeBits, uint32_t length, uint32_t crc,
                        std::vector<uint8_t>* code);
