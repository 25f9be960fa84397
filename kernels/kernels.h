// hashbench kernels: ten timed functions of a byte range, and the CRC table
// builder.
//
// Every kernel reads the bytes [p, p + length) and nothing else (the CRC kernel
// also reads the CRC tables, XXH_256 also reads and writes its 32-byte digest).
// `p` may have any alignment; multi-byte loads are little-endian. No kernel
// keeps state between calls or allocates memory.
#ifndef HASHBENCH_KERNELS_H_
#define HASHBENCH_KERNELS_H_

#include <cstdint>

// A kernel of the standard form: a byte range in, a 32-bit result out.
using Kernel = std::uint32_t (*)(const char* p, std::uint32_t length);
// XXH_256's form: a 64-bit length, and a 32-byte digest written in place.
using DigestKernel = void (*)(const char* p, std::uint64_t length,
                              void* digest);

// Memory-read loops: plain 32-bit loads, 16 (or 2 x 16) bytes a step, nothing
// hashed. BURST_Read_8DWORDSi returns 0 and reads nothing below 16 bytes.
std::uint32_t BURST_Read_4DWORDS(const char* p, std::uint32_t length);
std::uint32_t BURST_Read_8DWORDSi(const char* p, std::uint32_t length);

// FNV-1a style hashes: two lanes, three lanes (TRIAD), front-and-back streams
// (ii), and the 128-bit vector forms of the three-lane interleaved scheme
// (SSE2 on x86-64, NEON on aarch64).
std::uint32_t FNV1A_Talvane(const char* p, std::uint32_t length);
std::uint32_t FNV1A_Delmarth(const char* p, std::uint32_t length);
std::uint32_t FNV1A_CorvennaTRIAD(const char* p, std::uint32_t length);
std::uint32_t FNV1A_CorvennaTRIADii(const char* p, std::uint32_t length);
std::uint32_t FNV1A_CorvennaTRIADiiXMM(const char* p, std::uint32_t length);
std::uint32_t FNV1A_Suvelle(const char* p, std::uint32_t length);

// Reflected CRC-32 over the polynomial 0x20044009 (init and xorout all ones),
// eight bytes a step through eight tables. build_crc_tables() must have run
// once before.
std::uint32_t CRC32_SlicingBy8K2(const char* p, std::uint32_t length);

// Four-lane 64-bit multiply-and-rotate hash. Copies the input's last bytes (up
// to 32) over the start of `digest`, then adds the four lanes to its four
// little-endian 64-bit words. `digest` is 32 bytes, keeps its content between
// calls, and must not overlap the input.
void XXH_256(const char* p, std::uint64_t length, void* digest);

// Fills crc_tables; idempotent.
void build_crc_tables();

// The CRC tables T0 to T7: crc_tables[k] is Tk. Zero until build_crc_tables()
// runs.
extern std::uint32_t crc_tables[8][256];

#endif  // HASHBENCH_KERNELS_H_
