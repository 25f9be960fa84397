// What hashbench_cores writes its rows as: --format, and the writer it picks.
#ifndef HASHBENCH_CORES_FORMAT_H_
#define HASHBENCH_CORES_FORMAT_H_

enum class Format { kTable, kCsv, kJson };

#endif  // HASHBENCH_CORES_FORMAT_H_
