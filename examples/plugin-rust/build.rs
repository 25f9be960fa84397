//! Writes the plug-in's provenance in <hashbench/plugin.h>'s format,
//!
//!   rustc 1.63.0, flags -C opt-level=3 ..., sha256 src/lib.rs <hex>, ...
//!
//! for lib.rs to put in its descriptor, and, when HASHBENCH_INCLUDE names the
//! folder that holds hashbench/plugin.h, reads the layout the header states
//! (its HASHBENCH_*_SIZE and *_OFFSET constants) for the tests to hold the
//! mirrors to. Without HASHBENCH_INCLUDE the crate builds all the same.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

#[path = "sha256.rs"]
mod sha256;

/// The sources whose sums the provenance records, in this order.
const SOURCES: [&str; 2] = ["src/lib.rs", "src/hash.rs"];

fn rustc_version() -> Option<String> {
    let rustc = env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    let output = Command::new(rustc).arg("--version").output().ok()?;
    let text = String::from_utf8(output.stdout).ok()?;
    // "rustc 1.63.0 (4b91a6ea7 2022-08-08)"
    let mut words = text.split_whitespace();
    match (words.next(), words.next()) {
        (Some("rustc"), Some(version)) => Some(version.to_string()),
        _ => None,
    }
}

/// The flags that shape the code: the profile's, as cargo hands them to build
/// scripts, then RUSTFLAGS.
fn flags() -> Vec<String> {
    let mut flags = Vec::new();
    if let Ok(level) = env::var("OPT_LEVEL") {
        flags.push(format!("-C opt-level={}", level));
    }
    if let Ok(panic) = env::var("CARGO_CFG_PANIC") {
        flags.push(format!("-C panic={}", panic));
    }
    if env::var_os("CARGO_CFG_DEBUG_ASSERTIONS").is_some() {
        flags.push("-C debug-assertions".to_string());
    }
    if let Ok(target) = env::var("TARGET") {
        flags.push(format!("--target {}", target));
    }
    if let Ok(encoded) = env::var("CARGO_ENCODED_RUSTFLAGS") {
        for flag in encoded.split('\u{1f}').filter(|f| !f.is_empty()) {
            // The format's flags hold no space.
            flags.push(flag.replace(' ', "_"));
        }
    }
    flags
}

fn provenance(manifest: &Path) -> String {
    let mut sums = Vec::new();
    for source in SOURCES {
        let bytes = fs::read(manifest.join(source))
            .unwrap_or_else(|e| panic!("reading {}: {}", source, e));
        sums.push(format!("{} {}", source, sha256::hex(&sha256::sha256(&bytes))));
    }
    match rustc_version() {
        Some(version) => format!(
            "rustc {}, flags {}, sha256 {}",
            version,
            flags().join(" "),
            sums.join(", ")
        ),
        // Outside the format, so shown as plain text.
        None => format!("rustc of unknown version, sha256 {}", sums.join(", ")),
    }
}

/// The header's layout constants as Rust source: Some(&[(name, value), ...]),
/// or None without HASHBENCH_INCLUDE.
fn header_layout() -> String {
    println!("cargo:rerun-if-env-changed=HASHBENCH_INCLUDE");
    let folder = match env::var_os("HASHBENCH_INCLUDE") {
        Some(folder) if !folder.is_empty() => PathBuf::from(folder),
        _ => return "pub const HEADER_LAYOUT: Option<&[(&str, usize)]> = None;\n".to_string(),
    };
    let header = folder.join("hashbench").join("plugin.h");
    println!("cargo:rerun-if-changed={}", header.display());
    let text = fs::read_to_string(&header).unwrap_or_else(|e| {
        panic!("HASHBENCH_INCLUDE: no {} ({})", header.display(), e)
    });
    let mut entries = String::new();
    for line in text.lines() {
        let mut words = line.split_whitespace();
        if let (Some("#define"), Some(name), Some(value), None) =
            (words.next(), words.next(), words.next(), words.next())
        {
            let layout = name.starts_with("HASHBENCH_")
                && (name.ends_with("_SIZE") || name.ends_with("_OFFSET"));
            if let (true, Ok(value)) = (layout, value.parse::<usize>()) {
                entries.push_str(&format!("    (\"{}\", {}),\n", name, value));
            }
        }
    }
    format!(
        "pub const HEADER_LAYOUT: Option<&[(&str, usize)]> = Some(&[\n{}]);\n",
        entries
    )
}

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    for source in SOURCES.iter().chain(["build.rs", "sha256.rs"].iter()) {
        println!("cargo:rerun-if-changed={}", source);
    }
    println!("cargo:rustc-env=HASHBENCH_PROVENANCE={}", provenance(&manifest));

    let out = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    fs::write(out.join("header_layout.rs"), header_layout()).expect("writing header_layout.rs");
}
