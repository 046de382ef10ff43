# The measured seconds of the CTest entries that take longest, as their COST: CTest starts the
# costliest first (testing/entry_order/CMakeLists.txt). Written by scripts/entry_seconds.py from
# build/dev/Testing/Temporary/CTestCostData.txt of a whole run; write it again when the slowest
# entries change.
