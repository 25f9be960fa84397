// The loader's common half: the argument, the file, and every rule a
// descriptor must keep. The platform half is library.h and library_file.h.
#include "loader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "builtin.h"
#include "library.h"
#include "library_file.h"

namespace {

// Strings in a descriptor are read up to this many bytes.
constexpr std::size_t kStringBound = 4096;
// Counted without the terminator; the text of name_fault repeats this number, so the two change
// together.
constexpr std::size_t kNameMax = 63;
// More kernels than this is taken for a broken count.
constexpr std::size_t kKernelMax = 4096;
// Flag values 1 and 2, so the mask is 3: flags of 5 would be refused with 4 as the unknown part.
constexpr std::uint32_t kKnownFlags = HASHBENCH_SEEDED | HASHBENCH_READ_LOOP;

// The version-1 sizes, which later versions only grow.
constexpr std::uint32_t kPluginSizeV1 = sizeof(hashbench_plugin);
// A lower bound only. A larger kernel_size is accepted and used as the stride through the array.
constexpr std::uint32_t kKernelSizeV1 = sizeof(hashbench_kernel);

// Reads a string of at most kStringBound bytes; false if it has no end there.
bool bounded(const char* s, std::string& out) {
  // A null string counts as empty. That lets a plug-in leave out its version or provenance, while
  // a null name still fails later in name_fault.
  if (s == nullptr) {
    out.clear();
    return true;
  }
  // The terminator must lie within the bound, so the longest string that passes has 4095
  // characters.
  const void* const end = std::memchr(s, '\0', kStringBound);
  if (end == nullptr) return false;
  out.assign(s, static_cast<const char*>(end));
  return true;
}

// Empty if `name` is a valid name, else what is wrong with it.
std::string name_fault(std::string_view name) {
  // The returned text continues a sentence that the caller starts with the name, as in "the name
  // 'a b' has a character outside ...".
  if (name.empty()) return "is empty";
  if (name.size() > kNameMax) return "is longer than 63 bytes";
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    (c >= '0' && c <= '9') || c == '_' || c == '.' ||
                    c == '+' || c == '-';
    if (!ok) return "has a character outside [A-Za-z0-9_.+-]";
  }
  return {};
}

// Kernels without a path are the built-in ones and hold no label. Looking at kernels is enough to
// find every label taken, because a plug-in with no kernels is never accepted.
bool used_label(const std::vector<LoadedKernel>& kernels,
                const std::string& label) {
  return std::any_of(kernels.begin(), kernels.end(),
                     [&](const LoadedKernel& k) {
                       return !k.path.empty() && k.label == label;
                     });
}

// Gives plugin_os::in_library the shape of a ModuleTest; the context that accept_plugin hands back
// is the library handle from load_plugin.
bool in_module(const void* library, const void* function) {
  return plugin_os::in_library(library, function);
}

}  // namespace

// One flat list of rules, read top to bottom: split, it would read worse.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool accept_plugin(const hashbench_plugin* plugin, const std::string& file,
                   const std::string& label_given, bool bare_names,
                   ModuleTest in_own_module, const void* context,
                   std::vector<LoadedKernel>& kernels, std::string& error) {
  const auto refuse = [&](const std::string& what) {
    error = file + ": " + what;
    return false;
  };
  if (plugin == nullptr) return refuse("hashbench_plugin_entry returned null");
  // The version comes first because the meaning of the other fields depends on it. The two size
  // checks follow before any later field is used, so a struct shorter than version 1 is not read
  // past its end.
  if (plugin->abi_version != HASHBENCH_PLUGIN_ABI)
    return refuse("ABI version " + std::to_string(plugin->abi_version) +
                  ", this program reads " +
                  std::to_string(HASHBENCH_PLUGIN_ABI));
  if (plugin->struct_size < kPluginSizeV1)
    return refuse("struct_size " + std::to_string(plugin->struct_size) +
                  " is smaller than version 1's " +
                  std::to_string(kPluginSizeV1));
  if (plugin->kernel_size < kKernelSizeV1)
    return refuse("kernel_size " + std::to_string(plugin->kernel_size) +
                  " is smaller than version 1's " +
                  std::to_string(kKernelSizeV1));
  std::string name, version, provenance;
  if (!bounded(plugin->name, name))
    return refuse("the plug-in's name has no end within 4 KB");
  if (!bounded(plugin->version, version))
    return refuse("the version has no end within 4 KB");
  if (!bounded(plugin->provenance, provenance))
    return refuse("the provenance has no end within 4 KB");
  if (const std::string fault = name_fault(name); !fault.empty())
    return refuse("the plug-in's name '" + name + "' " + fault);
  // Both sources have passed name_fault: the plug-in's name just above, a given label in
  // load_plugin. Neither can hold a ':', so LABEL:NAME has one reading.
  const std::string label = label_given.empty() ? name : label_given;
  if (!bare_names && used_label(kernels, label))
    return refuse("the label '" + label + "' is given twice");
  if (plugin->kernel_count == 0 || plugin->kernels == nullptr)
    return refuse("it has no kernels");
  if (plugin->kernel_count > kKernelMax)
    return refuse("kernel_count " + std::to_string(plugin->kernel_count) +
                  " is more than " + std::to_string(kKernelMax));

  // Kernels gather here first, so a refusal at a late kernel leaves the caller's list untouched.
  std::vector<LoadedKernel> found;
  const auto* bytes = reinterpret_cast<const unsigned char*>(plugin->kernels);
  for (std::size_t i = 0; i < plugin->kernel_count; ++i) {
    hashbench_kernel k;
    // The step is the plug-in's kernel_size, not this program's, and only the version-1 fields are
    // copied. With 40-byte entries, kernel 2 starts at byte 80 and its first 32 bytes are taken;
    // indexing the array directly would read from byte 64.
    std::memcpy(&k, bytes + i * plugin->kernel_size, sizeof k);
    std::string kname;
    const std::string which = "kernel " + std::to_string(i);
    if (!bounded(k.name, kname))
      return refuse(which + ": its name has no end within 4 KB");
    if (const std::string fault = name_fault(kname); !fault.empty()) {
      std::string why = which + ": the name '";
      why += kname;
      why += "' ";
      why += fault;
      return refuse(why);
    }
    std::string at = which;
    at += " (" + kname + "): ";
    // Compares only with the kernels already taken from this plug-in. The same name in another
    // plug-in is allowed, since the label tells them apart.
    if (std::any_of(found.begin(), found.end(), [&](const LoadedKernel& other) {
          return other.name == kname;
        }))
      return refuse(at + "the name is repeated");
    if (k.hash == nullptr) return refuse(at + "the function is null");
    if ((k.flags & ~kKnownFlags) != 0)
      return refuse(at + "unknown flag bits " +
                    std::to_string(k.flags & ~kKnownFlags));
    if (k.out_bytes < 1 || k.out_bytes > 64)
      return refuse(at + "out_bytes " + std::to_string(k.out_bytes) +
                    " is not 1 to 64");
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 48 & 47 is 32 and
    // is refused. Zero would pass that bit test, so the lower bound has to catch it.
    if (k.alignment < 1 || k.alignment > 64 ||
        (k.alignment & (k.alignment - 1)) != 0)
      return refuse(at + "alignment " + std::to_string(k.alignment) +
                    " is not a power of two from 1 to 64");
    if (k.overread > 4096)
      return refuse(at + "overread " + std::to_string(k.overread) +
                    " is more than 4096");
    // The built-in kernels pass a null test, as they belong to no opened library.
    if (in_own_module != nullptr &&
        !in_own_module(context, reinterpret_cast<const void*>(k.hash)))
      return refuse(at + "the function lies outside the plug-in");
    LoadedKernel loaded;
    loaded.label = bare_names ? std::string() : label;
    loaded.name = kname;
    // Label "mine" and kernel "my_hash" give "mine:my_hash".
    loaded.full_name = bare_names ? kname : label + ':';
    if (!bare_names) loaded.full_name += kname;
    loaded.kernel = k;
    loaded.kernel.name = nullptr;  // the copy in `name` is the one to use
    loaded.plugin_name = name;
    loaded.plugin_version = version;
    loaded.provenance = provenance;
    // The empty path is also what makes used_label skip built-in kernels.
    loaded.path = bare_names ? std::string() : file;
    found.push_back(std::move(loaded));
  }
  // Runs after every check, so a plug-in with a bad descriptor never gets its init called, and
  // before the insert, so a failing init adds no kernels.
  if (plugin->init != nullptr && plugin->init() != 0)
    return refuse("its init failed");
  kernels.insert(kernels.end(), found.begin(), found.end());
  return true;
}

bool load_plugin(const std::string& argument,
                 std::vector<LoadedKernel>& kernels, std::string& error) {
  // LABEL=PATH when what comes before the first '=' is a valid name.
  std::string label, file = argument;
  if (const auto eq = argument.find('='); eq != std::string::npos) {
    const std::string before = argument.substr(0, eq);
    if (name_fault(before).empty()) {
      label = before;
      file = argument.substr(eq + 1);
    } else if (before.find_first_of("/\\") == std::string::npos) {
      error = argument + ": the label '" + before + "' " + name_fault(before);
      return false;
    }
  }
  if (file.empty()) {
    error = argument + ": no file given";
    return false;
  }
  if (!label.empty() && used_label(kernels, label)) {
    error = file + ": the label '" + label + "' is given twice";
    return false;
  }
  // A bare file name is a file in the current directory, never a search of the
  // system's library path: every path is made absolute.
  std::error_code ec;
  const std::filesystem::path path =
      std::filesystem::absolute(std::filesystem::path(file), ec);
  if (ec) {
    error = file + ": no such file";
    return false;
  }
  // What the system's loader would be given is checked first: a file cut
  // short can crash it.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(status)) {
    error = file + ": is a folder";
    return false;
  }
  if (!std::filesystem::exists(status)) {
    error = file + ": no such file";
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = file + ": is not a regular file";
    return false;
  }
  if (const std::string fault = plugin_os::library_file_fault(path);
      !fault.empty()) {
    error = file + ": " + fault;
    return false;
  }
  // A crash of the system's loader that the headers did not foresee ends a
  // child, not the program.
  if (const std::string crash = plugin_os::trial_open_fault(path);
      !crash.empty()) {
    error = file + ": " + crash;
    return false;
  }
  std::string why;
  const void* const library = plugin_os::open_library(path, why);
  if (library == nullptr) {
    error = file + ": cannot be loaded: " + why;
    return false;
  }
  const auto entry = reinterpret_cast<hashbench_plugin_entry_fn>(
      plugin_os::find_function(library, "hashbench_plugin_entry"));
  if (entry == nullptr) {
    error = file + ": it has no hashbench_plugin_entry";
    return false;
  }
  return accept_plugin(entry(), file, label, false, in_module, library, kernels,
                       error);
}

// The bare_names argument leaves label and path empty and skips the label check. Success also
// means that the built-in init has run, which builds the CRC tables.
bool add_builtin_kernels(std::vector<LoadedKernel>& kernels,
                         std::string& error) {
  return accept_plugin(builtin_plugin(), "built-in kernels", "", true, nullptr,
                       nullptr, kernels, error);
}
