//! The mirrors against the header's layout, the descriptor, the kernel through
//! its pointer, the SHA-256 of the build script and the provenance it wrote.

use super::*;
use std::ffi::CStr;
use std::mem::{align_of, MaybeUninit};
use std::ptr::addr_of;

include!(concat!(env!("OUT_DIR"), "/header_layout.rs"));

/// The layout <hashbench/plugin.h> states, the same on its three targets.
const STATED: [(&str, usize); 18] = [
    ("HASHBENCH_KERNEL_SIZE", 32),
    ("HASHBENCH_KERNEL_NAME_OFFSET", 0),
    ("HASHBENCH_KERNEL_HASH_OFFSET", 8),
    ("HASHBENCH_KERNEL_OUT_BYTES_OFFSET", 16),
    ("HASHBENCH_KERNEL_FLAGS_OFFSET", 20),
    ("HASHBENCH_KERNEL_ALIGNMENT_OFFSET", 24),
    ("HASHBENCH_KERNEL_OVERREAD_OFFSET", 28),
    ("HASHBENCH_PLUGIN_SIZE", 64),
    ("HASHBENCH_PLUGIN_ABI_VERSION_OFFSET", 0),
    ("HASHBENCH_PLUGIN_STRUCT_SIZE_OFFSET", 4),
    ("HASHBENCH_PLUGIN_KERNEL_SIZE_OFFSET", 8),
    ("HASHBENCH_PLUGIN_RESERVED_OFFSET", 12),
    ("HASHBENCH_PLUGIN_NAME_OFFSET", 16),
    ("HASHBENCH_PLUGIN_VERSION_OFFSET", 24),
    ("HASHBENCH_PLUGIN_PROVENANCE_OFFSET", 32),
    ("HASHBENCH_PLUGIN_INIT_OFFSET", 40),
    ("HASHBENCH_PLUGIN_KERNEL_COUNT_OFFSET", 48),
    ("HASHBENCH_PLUGIN_KERNELS_OFFSET", 56),
];

/// The mirrors' sizes and offsets, by the header's names for them. Rust 1.63
/// has no offset_of!: each offset is a field's address, taken without a
/// reference through addr_of!, less the start of an uninitialised value.
fn mirror_layout() -> Vec<(&'static str, usize)> {
    let kernel = MaybeUninit::<Kernel>::uninit();
    let k = kernel.as_ptr();
    let plugin = MaybeUninit::<Plugin>::uninit();
    let p = plugin.as_ptr();
    let at = |field: *const u8, start: *const u8| field as usize - start as usize;
    let (kb, pb) = (k.cast::<u8>(), p.cast::<u8>());
    // Safety: addr_of! only computes addresses within the values.
    unsafe {
        vec![
            ("HASHBENCH_KERNEL_SIZE", size_of::<Kernel>()),
            ("HASHBENCH_KERNEL_NAME_OFFSET", at(addr_of!((*k).name).cast(), kb)),
            ("HASHBENCH_KERNEL_HASH_OFFSET", at(addr_of!((*k).hash).cast(), kb)),
            ("HASHBENCH_KERNEL_OUT_BYTES_OFFSET", at(addr_of!((*k).out_bytes).cast(), kb)),
            ("HASHBENCH_KERNEL_FLAGS_OFFSET", at(addr_of!((*k).flags).cast(), kb)),
            ("HASHBENCH_KERNEL_ALIGNMENT_OFFSET", at(addr_of!((*k).alignment).cast(), kb)),
            ("HASHBENCH_KERNEL_OVERREAD_OFFSET", at(addr_of!((*k).overread).cast(), kb)),
            ("HASHBENCH_PLUGIN_SIZE", size_of::<Plugin>()),
            ("HASHBENCH_PLUGIN_ABI_VERSION_OFFSET", at(addr_of!((*p).abi_version).cast(), pb)),
            ("HASHBENCH_PLUGIN_STRUCT_SIZE_OFFSET", at(addr_of!((*p).struct_size).cast(), pb)),
            ("HASHBENCH_PLUGIN_KERNEL_SIZE_OFFSET", at(addr_of!((*p).kernel_size).cast(), pb)),
            ("HASHBENCH_PLUGIN_RESERVED_OFFSET", at(addr_of!((*p).reserved).cast(), pb)),
            ("HASHBENCH_PLUGIN_NAME_OFFSET", at(addr_of!((*p).name).cast(), pb)),
            ("HASHBENCH_PLUGIN_VERSION_OFFSET", at(addr_of!((*p).version).cast(), pb)),
            ("HASHBENCH_PLUGIN_PROVENANCE_OFFSET", at(addr_of!((*p).provenance).cast(), pb)),
            ("HASHBENCH_PLUGIN_INIT_OFFSET", at(addr_of!((*p).init).cast(), pb)),
            ("HASHBENCH_PLUGIN_KERNEL_COUNT_OFFSET", at(addr_of!((*p).kernel_count).cast(), pb)),
            ("HASHBENCH_PLUGIN_KERNELS_OFFSET", at(addr_of!((*p).kernels).cast(), pb)),
        ]
    }
}

#[test]
fn the_mirrors_have_the_stated_layout() {
    assert_eq!(mirror_layout(), STATED.to_vec());
    assert_eq!(align_of::<Kernel>(), 8);
    assert_eq!(align_of::<Plugin>(), 8);
    // A null function pointer is None, in the pointer's 8 bytes.
    assert_eq!(size_of::<Option<HashFn>>(), 8);
}

#[test]
fn the_mirrors_have_the_layout_of_the_header_read_by_the_build() {
    let header = match HEADER_LAYOUT {
        Some(header) => header,
        None => {
            eprintln!("HASHBENCH_INCLUDE was not set: the header's own numbers not read");
            return;
        }
    };
    for (name, value) in mirror_layout() {
        let stated = header.iter().find(|(n, _)| *n == name).map(|(_, v)| *v);
        assert_eq!(stated, Some(value), "{} in the header", name);
    }
}

unsafe fn text(p: *const c_char) -> &'static str {
    CStr::from_ptr(p).to_str().expect("UTF-8")
}

#[test]
fn the_entry_describes_the_plugin() {
    let plugin = unsafe { &*hashbench_plugin_entry() };
    assert_eq!(plugin.abi_version, 1);
    assert_eq!(plugin.struct_size, 64);
    assert_eq!(plugin.kernel_size, 32);
    assert_eq!(plugin.reserved, 0);
    assert!(plugin.init.is_none());
    unsafe {
        assert_eq!(text(plugin.name), "rust");
        assert_eq!(text(plugin.version), env!("CARGO_PKG_VERSION"));
        assert_eq!(text(plugin.provenance), env!("HASHBENCH_PROVENANCE"));
    }
    let kernels = unsafe { std::slice::from_raw_parts(plugin.kernels, plugin.kernel_count) };
    assert_eq!(kernels.len(), KERNELS.len());
    let k = &kernels[0];
    assert_eq!(unsafe { text(k.name) }, "rust64");
    assert_eq!((k.out_bytes, k.flags, k.alignment, k.overread), (8, HASHBENCH_SEEDED, 1, 0));
    assert!(k.hash.is_some());
}

/// Calls the kernel through its descriptor with `out` holding `pattern`.
fn call(input: &[u8], seed: u64, pattern: u8) -> [u8; 64] {
    #[repr(align(16))]
    struct Out([u8; 64]);
    let mut out = Out([pattern; 64]);
    let f = KERNELS[0].hash.expect("a function");
    let data = if input.is_empty() { std::ptr::NonNull::<u8>::dangling().as_ptr() } else { input.as_ptr() as *mut u8 };
    unsafe { f(data.cast(), input.len(), seed, out.0.as_mut_ptr().cast()) };
    out.0
}

#[test]
fn the_kernel_writes_its_result_and_nothing_else() {
    for length in [0usize, 1, 7, 8, 9, 100] {
        let input: Vec<u8> = (0..length).map(|i| (i * 13) as u8).collect();
        for seed in [0u64, 1, u64::MAX] {
            let expected = hash::rust64(&input, seed).to_ne_bytes();
            for pattern in [0x00u8, 0xFF] {
                let out = call(&input, seed, pattern);
                assert_eq!(&out[..8], &expected[..], "length {} seed {}", length, seed);
                assert!(out[8..].iter().all(|&b| b == pattern), "wrote past its 8 bytes");
            }
        }
    }
}

#[test]
fn a_null_pointer_at_length_0_is_not_read() {
    let mut out = [0u8; 8];
    let f = KERNELS[0].hash.expect("a function");
    unsafe { f(std::ptr::null(), 0, 5, out.as_mut_ptr().cast()) };
    assert_eq!(out, hash::rust64(&[], 5).to_ne_bytes());
}

#[test]
fn sha256_gives_the_standards_vectors() {
    let cases: [(&[u8], &str); 3] = [
        (b"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
        (b"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
        (
            b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
        ),
    ];
    for (message, digest) in cases {
        assert_eq!(sha256::hex(&sha256::sha256(message)), digest);
    }
}

#[test]
fn sha256_agrees_with_sha256sum_around_the_block_edges() {
    use std::process::{Command, Stdio};
    for length in [55usize, 56, 57, 63, 64, 65, 119, 120, 128, 1000] {
        let message: Vec<u8> = (0..length).map(|i| (i * 7 + 3) as u8).collect();
        let child = Command::new("sha256sum").stdin(Stdio::piped()).stdout(Stdio::piped()).spawn();
        let mut child = match child {
            Ok(child) => child,
            Err(_) => {
                eprintln!("no sha256sum: compared with the standard's vectors only");
                return;
            }
        };
        child.stdin.take().expect("stdin").write_all(&message).expect("writing");
        let output = child.wait_with_output().expect("sha256sum");
        let printed = String::from_utf8(output.stdout).expect("UTF-8");
        let theirs = printed.split_whitespace().next().expect("a sum");
        assert_eq!(sha256::hex(&sha256::sha256(&message)), theirs, "length {}", length);
    }
}

#[test]
fn the_provenance_follows_the_headers_format() {
    let provenance = env!("HASHBENCH_PROVENANCE");
    assert!(provenance.starts_with("rustc 1."), "{}", provenance);
    let flags_at = provenance.find(", flags ").expect("flags");
    let sums_at = provenance.rfind(", sha256 ").expect("sums");
    let version = &provenance["rustc ".len()..flags_at];
    assert!(!version.contains(' ') && !version.contains(','), "{}", version);
    let flags = &provenance[flags_at + ", flags ".len()..sums_at];
    assert!(flags.contains("-C opt-level="), "{}", flags);
    // The sums are those of the sources as they are now.
    let manifest = std::path::Path::new(env!("CARGO_MANIFEST_DIR"));
    let expected: Vec<String> = ["src/lib.rs", "src/hash.rs"]
        .iter()
        .map(|source| {
            let bytes = std::fs::read(manifest.join(source)).expect("source");
            format!("{} {}", source, sha256::hex(&sha256::sha256(&bytes)))
        })
        .collect();
    assert_eq!(&provenance[sums_at + ", sha256 ".len()..], expected.join(", "));
}
