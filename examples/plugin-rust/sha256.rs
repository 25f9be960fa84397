//! SHA-256 (FIPS 180-4), for the provenance's sums: std has none, and the
//! crate takes no dependencies. Used by build.rs and tested by the crate's
//! tests. The round constants and the initial state are computed, not
//! copied: the first 32 bits of the fractional parts of the cube roots of the
//! first 64 primes and of the square roots of the first 8.

/// The first `n` primes.
fn primes(n: usize) -> Vec<u64> {
    let mut found = Vec::with_capacity(n);
    let mut candidate = 2u64;
    while found.len() < n {
        if found.iter().all(|p| candidate % p != 0) {
            found.push(candidate);
        }
        candidate += 1;
    }
    found
}

/// The largest x with x^k <= value, by bisection (k is 2 or 3).
fn integer_root(value: u128, k: u32) -> u128 {
    let (mut low, mut high) = (0u128, 1u128 << 40);
    while low < high {
        let middle = low + (high - low + 1) / 2;
        if middle.pow(k) <= value {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    low
}

/// The 32 bits after the point of p^(1/k): floor(p^(1/k) * 2^32) mod 2^32.
fn fraction_bits(p: u64, k: u32) -> u32 {
    (integer_root(u128::from(p) << (32 * k), k) & 0xFFFF_FFFF) as u32
}

pub fn sha256(message: &[u8]) -> [u8; 32] {
    let k: Vec<u32> = primes(64).iter().map(|&p| fraction_bits(p, 3)).collect();
    let mut state: Vec<u32> = primes(8).iter().map(|&p| fraction_bits(p, 2)).collect();

    let mut padded = message.to_vec();
    padded.push(0x80);
    while padded.len() % 64 != 56 {
        padded.push(0);
    }
    padded.extend_from_slice(&((message.len() as u64) * 8).to_be_bytes());

    for block in padded.chunks(64) {
        let mut w = [0u32; 64];
        for (i, word) in block.chunks(4).enumerate() {
            w[i] = u32::from_be_bytes([word[0], word[1], word[2], word[3]]);
        }
        for i in 16..64 {
            let s0 = w[i - 15].rotate_right(7) ^ w[i - 15].rotate_right(18) ^ (w[i - 15] >> 3);
            let s1 = w[i - 2].rotate_right(17) ^ w[i - 2].rotate_right(19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16]
                .wrapping_add(s0)
                .wrapping_add(w[i - 7])
                .wrapping_add(s1);
        }
        let mut v = [0u32; 8];
        v.copy_from_slice(&state);
        for i in 0..64 {
            let [a, b, c, d, e, f, g, h] = v;
            let s1 = e.rotate_right(6) ^ e.rotate_right(11) ^ e.rotate_right(25);
            let choice = (e & f) ^ (!e & g);
            let t1 = h
                .wrapping_add(s1)
                .wrapping_add(choice)
                .wrapping_add(k[i])
                .wrapping_add(w[i]);
            let s0 = a.rotate_right(2) ^ a.rotate_right(13) ^ a.rotate_right(22);
            let majority = (a & b) ^ (a & c) ^ (b & c);
            let t2 = s0.wrapping_add(majority);
            v = [t1.wrapping_add(t2), a, b, c, d.wrapping_add(t1), e, f, g];
        }
        for (s, x) in state.iter_mut().zip(v.iter()) {
            *s = s.wrapping_add(*x);
        }
    }

    let mut digest = [0u8; 32];
    for (i, s) in state.iter().enumerate() {
        digest[4 * i..4 * i + 4].copy_from_slice(&s.to_be_bytes());
    }
    digest
}

/// Lowercase hex, as sha256sum and CMake's file(SHA256) write it.
pub fn hex(digest: &[u8]) -> String {
    digest.iter().map(|b| format!("{:02x}", b)).collect()
}
