//! rust64: a seeded 64-bit hash, eight bytes a step.
//!
//! The state starts from the seed and the length. Each step xors a
//! little-endian word into it, multiplies by an odd constant and folds the
//! high half down (x ^ x >> 31): for a fixed state a bijection of the word,
//! for a fixed word one of the state, so a change to any one word, or to the
//! seed, always reaches the end. The last 1 to 7 bytes are one more word,
//! zero-padded (the length, in the state, tells the padding from zeros). A
//! final xorshift-multiply avalanche, itself a bijection, spreads every state
//! bit over all 64 result bits.
//!
//! `const fn`, so a test vector can be checked at compile time.

const K1: u64 = 0xA7DC_01F0_3F2B_1AC9;
const K2: u64 = 0xAB8E_998A_7C0B_0ECD;
const K3: u64 = 0x1CF7_400C_9E76_648B;
const START: u64 = 0x01E9_24FA_C1B4_1F53;

const fn step(state: u64, word: u64) -> u64 {
    let x = (state ^ word).wrapping_mul(K1);
    x ^ (x >> 31)
}

/// The little-endian word of bytes[at..at + n], n <= 8, zero-padded.
const fn word(bytes: &[u8], at: usize, n: usize) -> u64 {
    let mut w = 0u64;
    let mut i = 0;
    while i < n {
        w |= (bytes[at + i] as u64) << (8 * i);
        i += 1;
    }
    w
}

pub const fn rust64(bytes: &[u8], seed: u64) -> u64 {
    let length = bytes.len();
    let mut h = seed ^ START ^ (length as u64).wrapping_mul(K2);
    let mut at = 0;
    while length - at >= 8 {
        h = step(h, word(bytes, at, 8));
        at += 8;
    }
    if at < length {
        h = step(h, word(bytes, at, length - at));
    }
    h ^= h >> 33;
    h = h.wrapping_mul(K2);
    h ^= h >> 29;
    h = h.wrapping_mul(K3);
    h ^ (h >> 32)
}

#[cfg(test)]
mod tests {
    use super::rust64;

    // Two results worked out apart from this code (by a transcription of the
    // steps above into Python's big integers), held at compile time: a change
    // to the function stops the tests' build.
    const _: () = assert!(rust64(b"hashbench", 7) == 0x2434_8F18_FE4F_01F1);
    const _: () = assert!(rust64(b"", 0) == 0x25C9_3579_7D27_2418);

    #[test]
    fn every_bit_of_the_input_changes_the_result() {
        for length in 1..=80usize {
            let input: Vec<u8> = (0..length).map(|i| (i * 37 + length) as u8).collect();
            let h = rust64(&input, 0);
            for bit in 0..8 * length {
                let mut flipped = input.clone();
                flipped[bit / 8] ^= 1 << (bit % 8);
                assert_ne!(rust64(&flipped, 0), h, "length {} bit {}", length, bit);
            }
        }
    }

    #[test]
    fn every_seed_bit_changes_the_result() {
        for length in [0usize, 1, 7, 8, 9, 64] {
            let input = vec![0x5Au8; length];
            let h = rust64(&input, 0);
            for bit in 0..64 {
                assert_ne!(rust64(&input, 1 << bit), h, "length {} seed bit {}", length, bit);
            }
            assert_ne!(rust64(&input, (1 << 63) + 1), h);
        }
    }

    #[test]
    fn an_appended_zero_changes_the_result() {
        let zeros = [0u8; 300];
        for length in 0..256 {
            assert_ne!(rust64(&zeros[..length], 0), rust64(&zeros[..length + 1], 0), "length {}", length);
        }
    }

    #[test]
    fn the_words_are_read_little_endian() {
        // One word of bytes 1..8 is the word 0x0807060504030201 xored into the
        // state: the same as hashing those bytes.
        let bytes = [1u8, 2, 3, 4, 5, 6, 7, 8];
        assert_eq!(super::word(&bytes, 0, 8), 0x0807_0605_0403_0201);
        assert_eq!(super::word(&bytes, 5, 3), 0x0008_0706);
    }
}
