# What the failure detail and the trace make of a device's bytes.
uprovia_fuzz(fuzz_read_back read_back_fuzz.cpp)
