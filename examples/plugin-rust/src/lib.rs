//! A hashbench kernel plug-in in Rust: `#[repr(C)]` mirrors of the two structs
//! of <hashbench/plugin.h>, one kernel (rust64, in hash.rs) and the one
//! exported symbol, `hashbench_plugin_entry`.
//!
//! No panic may unwind into the host: every kernel runs inside
//! `catch_unwind`, and a panic becomes a line on standard error and
//! `std::process::abort()`, which hashbench_check reports as a crash.

use std::ffi::c_void;
use std::io::Write;
use std::mem::size_of;
use std::os::raw::{c_char, c_int};

mod hash;

/// `hashbench_hash_fn`.
pub type HashFn =
    unsafe extern "C" fn(data: *const c_void, length: usize, seed: u64, out: *mut c_void);

/// `hashbench_kernel`.
#[repr(C)]
pub struct Kernel {
    pub name: *const c_char,
    pub hash: Option<HashFn>,
    pub out_bytes: u32,
    pub flags: u32,
    pub alignment: u32,
    pub overread: u32,
}

/// `hashbench_plugin`.
#[repr(C)]
pub struct Plugin {
    pub abi_version: u32,
    pub struct_size: u32,
    pub kernel_size: u32,
    pub reserved: u32,
    pub name: *const c_char,
    pub version: *const c_char,
    pub provenance: *const c_char,
    pub init: Option<unsafe extern "C" fn() -> c_int>,
    pub kernel_count: usize,
    pub kernels: *const Kernel,
}

// The descriptors are statics that point at other statics and are never
// written: sharing them between threads is sound.
unsafe impl Sync for Kernel {}
unsafe impl Sync for Plugin {}

pub const HASHBENCH_PLUGIN_ABI: u32 = 1;
pub const HASHBENCH_SEEDED: u32 = 1;

/// Runs a kernel's body; a panic in it ends the process instead of crossing
/// the interface.
fn guarded<F: FnOnce() + std::panic::UnwindSafe>(kernel: &str, body: F) {
    if std::panic::catch_unwind(body).is_err() {
        let _ = writeln!(
            std::io::stderr(),
            "rust_plugin: kernel {} panicked; aborting",
            kernel
        );
        std::process::abort();
    }
}

/// The input as a slice. The host never passes a null `data`, at length 0
/// either; an empty slice is made without it all the same.
///
/// # Safety
/// `data` points at `length` readable bytes when `length` is not 0.
unsafe fn input<'a>(data: *const c_void, length: usize) -> &'a [u8] {
    if length == 0 {
        &[]
    } else {
        std::slice::from_raw_parts(data.cast::<u8>(), length)
    }
}

/// Writes a 64-bit result in the machine's byte order, as the header's
/// adapters do: the 8 bytes of `out` and nothing else.
///
/// # Safety
/// `out` points at 8 writable bytes.
unsafe fn store(out: *mut c_void, h: u64) {
    let bytes = h.to_ne_bytes();
    std::ptr::copy_nonoverlapping(bytes.as_ptr(), out.cast::<u8>(), bytes.len());
}

// The kernels: the host keeps the interface's contract (data readable for
// length bytes, out writable for out_bytes), which is what the unsafe blocks
// rely on.
extern "C" fn rust64_kernel(data: *const c_void, length: usize, seed: u64, out: *mut c_void) {
    guarded("rust64", || unsafe {
        store(out, hash::rust64(input(data, length), seed));
    });
}

/// A kernel that panics at length 5, built only with the `planted-panic`
/// feature: the tests see its panic end the process as a crash.
#[cfg(feature = "planted-panic")]
extern "C" fn panics_at_5_kernel(
    data: *const c_void,
    length: usize,
    seed: u64,
    out: *mut c_void,
) {
    guarded("panics_at_5", || unsafe {
        let bytes = input(data, length);
        if bytes.len() == 5 {
            panic!("planted: length 5");
        }
        store(out, hash::rust64(bytes, seed));
    });
}

const fn kernel(name: &'static [u8], hash: HashFn) -> Kernel {
    Kernel {
        name: name.as_ptr().cast::<c_char>(),
        hash: Some(hash),
        out_bytes: 8,
        flags: HASHBENCH_SEEDED,
        alignment: 1,
        overread: 0,
    }
}

#[cfg(not(feature = "planted-panic"))]
static KERNELS: [Kernel; 1] = [kernel(b"rust64\0", rust64_kernel)];
#[cfg(feature = "planted-panic")]
static KERNELS: [Kernel; 2] = [
    kernel(b"rust64\0", rust64_kernel),
    kernel(b"panics_at_5\0", panics_at_5_kernel),
];

/// What the build script wrote: compiler, version, flags and the sources'
/// SHA-256, in the header's format.
const PROVENANCE: &str = concat!(env!("HASHBENCH_PROVENANCE"), "\0");

static PLUGIN: Plugin = Plugin {
    abi_version: HASHBENCH_PLUGIN_ABI,
    struct_size: size_of::<Plugin>() as u32,
    kernel_size: size_of::<Kernel>() as u32,
    reserved: 0,
    name: b"rust\0".as_ptr().cast::<c_char>(),
    version: concat!(env!("CARGO_PKG_VERSION"), "\0").as_ptr().cast::<c_char>(),
    provenance: PROVENANCE.as_ptr().cast::<c_char>(),
    init: None,
    kernel_count: KERNELS.len(),
    kernels: KERNELS.as_ptr(),
};

#[no_mangle]
pub extern "C" fn hashbench_plugin_entry() -> *const Plugin {
    &PLUGIN
}

#[cfg(test)]
#[path = "../sha256.rs"]
mod sha256;

#[cfg(test)]
mod tests;
