// The machine check in hashbench_cores's preamble: one line per fact of the
// machine's state that moves the figures (the load average against the CPUs,
// the frequency governor, boost, isolated CPUs, the chosen CPUs' SMT
// siblings, a hypervisor), each with a hint where it costs figures and
// saying so where the fact cannot be read. Pure functions of the files'
// texts (machine_files.h) and the load sample, so that a test can hand them
// any machine.
#ifndef HASHBENCH_CORES_MACHINE_CHECK_H_
#define HASHBENCH_CORES_MACHINE_CHECK_H_

#include <optional>
#include <string>
#include <vector>

#include "busy_cpus.h"
#include "machine_files.h"
#include "topology.h"

// A CPU list as /sys writes it ("0-3,8,10-11"); nothing if it is not one.
std::optional<std::vector<int>> parse_cpu_list(const std::string& text);

std::string load_line(const MachineFiles& files);
std::string governor_line(const MachineFiles& files);
std::string boost_line(const MachineFiles& files);
// `used`: the CPUs the threads take.
std::string isolated_line(const MachineFiles& files,
                          const std::vector<Pu>& used);
// The SMT siblings of the CPUs in `used` among `pus`, that the threads do
// not take themselves, and how busy the sample found them.
std::string siblings_line(const LoadSample& sample, const std::vector<Pu>& pus,
                          const std::vector<Pu>& used);
std::string hypervisor_line(const MachineFiles& files);

// All of them, in that order.
std::vector<std::string> machine_check_lines(const MachineFiles& files,
                                             const LoadSample& sample,
                                             const std::vector<Pu>& pus,
                                             const std::vector<Pu>& used);

#endif  // HASHBENCH_CORES_MACHINE_CHECK_H_
