// The unit that makes a layer's precompiled header for its test programs
// (zzz_add_tests, cmake/ZzzLayers.cmake): it has no code of its own.
