"""The tools' one list of the kernels, in the program's order, and the four blocks of
a saved run: what every tool and test takes the kernels and blocks from."""

# The run's order: kernels within a block, and blocks. This is the one Python list of the
# kernels, each with what its step does to the data (a read loop fetches, a hash hashes):
# every tool and test takes it from here, and a test holds it to the C++ table
# (kernels/kernel_table.h).
KERNEL_TABLE = (
    ("BURST_Read_4DWORDS", "fetches"),
    ("BURST_Read_8DWORDSi", "fetches"),
    ("XXH_256", "hashes"),
    ("FNV1A_Suvelle", "hashes"),
    ("FNV1A_CorvennaTRIADiiXMM", "hashes"),
    ("FNV1A_CorvennaTRIADii", "hashes"),
    ("FNV1A_CorvennaTRIAD", "hashes"),
    ("FNV1A_Talvane", "hashes"),
    ("FNV1A_Delmarth", "hashes"),
    ("CRC32_SlicingBy8K2", "hashes"),
)
KERNELS = tuple(name for name, _ in KERNEL_TABLE)
FETCHING = tuple(name for name, action in KERNEL_TABLE if action == "fetches")
RUN_BLOCKS = ("64MB", "2MB", "128KB", "16KB")
# Smallest first on the charts: L1, L2, last-level cache, memory.
CHART_BLOCKS = ("16KB", "128KB", "2MB", "64MB")
BLOCK_LABELS = {"16KB": "16 KB", "128KB": "128 KB", "2MB": "2 MB", "64MB": "64 MB"}
